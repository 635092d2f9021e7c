// Pathmoor's entry: the route choice.
#include "platform/doscalls.h"

int main(int argc, char *argv[]) {
    (void)argc;
    (void)argv;
    return 0;
}
