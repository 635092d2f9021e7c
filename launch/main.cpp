// Pathmoor's entry: the route choice. With a path as its first argument the
// program launches for it and ends; without one it opens the drop window.
#include "launch/launch.h"
#include "window/window.h"

int main(int argc, char *argv[]) {
    if (argc <= 1) return WindowMain();
    // Every word after the first is ignored.
    LaunchPath(argv[1]);
    return 0;
}
