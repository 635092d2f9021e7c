// Pathmoor's entry: the route choice. With a path as its first argument the
// program launches for it and ends; without one it opens the drop window.
#include "launch/cmdline.h"
#include "launch/launch.h"
#include "window/window.h"

int main(int argc, char *argv[]) {
    // Before the route choice, and only when there are argument words, so
    // the window route never meets it: --help, -h or --version alone print
    // and end the program.
    int iResult = 0;
    if (argc > 1 && AnswerInfoOption(argc, argv, &iResult)) return iResult;

    if (argc <= 1) return WindowMain();
    // The path is the first word, or the word after a leading "--"; every
    // word after it is ignored.
    LaunchPath(argv[PathArgIndex(argc, argv)]);
    return 0;
}
