// Pathmoor's entry: the route choice. With a path as its first argument the
// program launches for it and ends; without one it opens the drop window.
//
// The main thread runs on the stack the kernel gives a process's first
// thread (the stack size limit, 8 MB by default, grown as it is used); the
// program asks for no size of its own, since no call could make that stack
// smaller and a launch here needs more than the 48 KB the program was first
// sized for (the runtime gives the worker at least as much as a launch
// needs, whatever it is asked for).
#include "launch/cmdline.h"
#include "launch/launch.h"
#include "window/window.h"

int main(int argc, char *argv[]) {
    if (argc <= 1) return WindowMain();
    // Only with argument words, so the window route never meets them:
    // --help, -h or --version alone print and end the program; otherwise the
    // path is the first word, or the word after a leading "--", and every
    // word after it is ignored.
    CMDLINE cmd = ParseCommandLine(argc, argv);
    if (cmd.info != INFO_NONE) return AnswerInfoOption(cmd.info);
    LaunchPath(cmd.pszPath);
    return 0;
}
