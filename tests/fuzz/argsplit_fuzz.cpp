// Fuzzes the splitting of an argument text. Besides never crashing, the
// words must round-trip: quoting each word and splitting the result again
// gives the same words, and a text without quotes splits exactly on its
// spaces and tabs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

std::vector<std::string> Split(const std::string &text) {
    char **argv = nullptr;
    int argc = RtSplitArgText(text.c_str(), &argv);
    Check(argc >= 1 && argv != nullptr);
    Check(argv[0] == nullptr && argv[argc] == nullptr);
    std::vector<std::string> words(argv + 1, argv + argc);
    RtFreeArgs(argv);
    return words;
}

bool IsSeparator(char c) { return c == ' ' || c == '\t'; }

// The quoted form that splits back into w: the whole word in one stretch,
// each quote as backslash-quote, and any trailing backslashes behind the
// closing quote, where they cannot turn it into a literal one.
std::string Quote(const std::string &w) {
    size_t body = w.size();
    while (body > 0 && w[body - 1] == '\\') --body;
    std::string out = "\"";
    for (size_t i = 0; i < body; ++i) {
        if (w[i] == '"') out += '\\';
        out += w[i];
    }
    out += '"';
    out.append(w.size() - body, '\\');
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The text is zero-terminated: it ends at the first zero byte.
    std::string text(reinterpret_cast<const char *>(data), size);
    text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));

    const std::vector<std::string> words = Split(text);

    if (text.find('"') == std::string::npos) {
        std::vector<std::string> plain;
        std::string cur;
        bool in = false;
        for (char c : text) {
            if (IsSeparator(c)) {
                if (in) plain.push_back(cur);
                cur.clear();
                in = false;
            } else {
                cur += c;
                in = true;
            }
        }
        if (in) plain.push_back(cur);
        Check(words == plain);
    }

    std::string quoted;
    bool plainWords = true;
    for (const auto &w : words) {
        if (!quoted.empty()) quoted += (quoted.size() % 2) ? ' ' : '\t';
        quoted += Quote(w);
        if (w.empty() || w.find_first_of(" \t\"") != std::string::npos) plainWords = false;
    }
    Check(Split(quoted) == words);

    // Words with nothing special in them split back from a plain join.
    if (plainWords) {
        std::string joined;
        for (const auto &w : words) joined += (joined.empty() ? "" : " ") + w;
        Check(Split(joined) == words);
    }
    return 0;
}
