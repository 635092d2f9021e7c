// The command-line conventions of today's desktops that Pathmoor answers
// apart from its route choice: --help, -h and --version as the only argument
// word, and "--" to mark the next word as the path whatever it looks like.
#pragma once

#include "platform/os2def.h"

// When the only argument word is --help, -h or --version, writes the usage
// or the version to standard output, sets *piResult to the program's exit
// status (0, or 1 when standard output cannot be written) and returns TRUE.
// Anything else returns FALSE and goes to the route choice unchanged.
BOOL AnswerInfoOption(int argc, char *argv[], int *piResult);

// The index of the argument word that names the path on the argument route:
// 2 when the first word is "--" and another word follows it, else 1.
int PathArgIndex(int argc, char *argv[]);
