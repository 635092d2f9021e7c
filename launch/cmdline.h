// The command-line conventions of today's desktops that Pathmoor answers
// apart from its route choice: --help, -h and --version as the only argument
// word, and "--" to mark the next word as the path whatever it looks like.
#pragma once

#include "platform/os2def.h"

// The information options, each answered on standard output.
enum INFOOPTION { INFO_NONE, INFO_HELP, INFO_VERSION };

// What the argument words ask for: an information option, or the path of
// the argument route.
struct CMDLINE {
    // INFO_HELP for --help or -h, INFO_VERSION for --version, each only as
    // the only argument word; INFO_NONE for anything else.
    INFOOPTION info;
    // With INFO_NONE: the word after a leading "--" when another word
    // follows it, else the first word; null when there is no argument word.
    PCSZ pszPath;
};

// Reads the argument words, once. Writes nothing.
CMDLINE ParseCommandLine(int argc, char *argv[]);

// Writes the usage or the version to standard output and returns the
// program's exit status: 0, or 1 when standard output cannot be written.
int AnswerInfoOption(INFOOPTION info);
