// Splitting an argument text into words, for hosts that hand the process one
// text. The rules: space and tab separate words; a double quote opens or
// closes a quoted stretch, in which they do not, and is itself dropped;
// backslash-quote is a literal double quote everywhere; every other byte,
// backslashes included, is copied as it is.
#include <cstdint>
#include <cstring>

#include "platform/runtime.h"

namespace {

bool IsSeparator(char ch) { return ch == ' ' || ch == '\t'; }

// Runs the rules over pszText. Counts the words and the bytes they need
// (terminators included); when argv and pchOut are given, also stores each
// word into pchOut and its start into argv[1..].
void Scan(const char *pszText, size_t *pcWords, size_t *pcbChars, char **argv, char *pchOut) {
    size_t cWords = 0;
    size_t cbChars = 0;
    const char *p = pszText;
    for (;;) {
        while (IsSeparator(*p)) ++p;
        if (*p == '\0') break;
        ++cWords;
        if (argv) argv[cWords] = pchOut + cbChars;
        bool fQuoted = false;
        while (*p != '\0' && (fQuoted || !IsSeparator(*p))) {
            if (p[0] == '\\' && p[1] == '"') {
                if (pchOut) pchOut[cbChars] = '"';
                ++cbChars;
                p += 2;
            } else if (*p == '"') {
                fQuoted = !fQuoted;
                ++p;
            } else {
                if (pchOut) pchOut[cbChars] = *p;
                ++cbChars;
                ++p;
            }
        }
        if (pchOut) pchOut[cbChars] = '\0';
        ++cbChars;
    }
    *pcWords = cWords;
    *pcbChars = cbChars;
}

}  // namespace

int RtSplitArgText(const char *pszText, char ***pargv) {
    if (pargv == nullptr) return -1;
    *pargv = nullptr;
    if (pszText == nullptr) pszText = "";

    size_t cWords, cbChars;
    Scan(pszText, &cWords, &cbChars, nullptr, nullptr);
    // A word takes at least one byte of text, so the count fits an int
    // whenever the text's length does.
    if (cWords > static_cast<size_t>(INT32_MAX) - 2) return -1;

    // One block: entry 0, the words' pointers, the null entry, then the words.
    size_t cbVector = (cWords + 2) * sizeof(char *);
    char *pBlock = static_cast<char *>(RtMalloc(cbVector + cbChars));
    if (pBlock == nullptr) return -1;
    char **argv = reinterpret_cast<char **>(pBlock);
    argv[0] = nullptr;
    Scan(pszText, &cWords, &cbChars, argv, pBlock + cbVector);
    argv[cWords + 1] = nullptr;
    *pargv = argv;
    return static_cast<int>(cWords + 1);
}

void RtFreeArgs(char **argv) { RtFree(argv); }
