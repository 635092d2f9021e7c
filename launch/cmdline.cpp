// The information options and the end-of-options marker. They are an
// extension of the argument route: only exactly these words are taken, so any
// other first word, dashes and all, is still a path.
#include "launch/cmdline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The man page's words, cut short; it says the rest.
const char szUsage[] =
    "Usage: pathmoor [PATH]\n"
    "       pathmoor -- PATH\n"
    "       pathmoor --help | -h | --version\n"
    "\n"
    "Open a terminal window in the directory of a file or folder.\n"
    "\n"
    "With PATH, open a terminal for PATH without showing a window of its own,\n"
    "and exit: in PATH when it is a directory, else in the directory part of\n"
    "its name. Without PATH, show a small window: drop a file or folder on it\n"
    "and a terminal opens in that object's directory. The terminal's window is\n"
    "titled \"Command Prompt - \" and the directory.\n"
    "\n"
    "  --          take the next word as PATH, even when it begins with a dash\n"
    "  -h, --help  show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "The options count only as the only word; any other first word is PATH.\n"
    "The terminal is the one named by $TERMINAL, else the desktop's choice.\n"
    "See pathmoor(1).\n";

const char szVersion[] = "pathmoor " PATHMOOR_VERSION "\n";

// Writes the text and reports a failed write (a closed or full standard
// output) on standard error, so a script learns that it got nothing.
int WriteInfo(const char *pszText) {
    errno = 0;
    bool ok = std::fputs(pszText, stdout) >= 0;
    ok = std::fflush(stdout) == 0 && ok;
    if (ok && !std::ferror(stdout)) return 0;
    int err = errno;
    std::fprintf(stderr, "pathmoor: cannot write to standard output: %s\n",
                 err != 0 ? std::strerror(err) : "write error");
    return 1;
}

}  // namespace

CMDLINE ParseCommandLine(int argc, char *argv[]) {
    if (argc < 2) return {INFO_NONE, nullptr};
    if (argc == 2) {
        const char *pszWord = argv[1];
        if (std::strcmp(pszWord, "--help") == 0 || std::strcmp(pszWord, "-h") == 0) return {INFO_HELP, nullptr};
        if (std::strcmp(pszWord, "--version") == 0) return {INFO_VERSION, nullptr};
    }
    if (argc >= 3 && std::strcmp(argv[1], "--") == 0) return {INFO_NONE, argv[2]};
    return {INFO_NONE, argv[1]};
}

int AnswerInfoOption(INFOOPTION info) { return WriteInfo(info == INFO_VERSION ? szVersion : szUsage); }
