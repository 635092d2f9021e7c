// Prints the argument vector main receives, one entry a line, then whether
// the host kernel answers path queries (the null kernel answers none).
#include <cstdio>

#include "platform/doscalls.h"

int main(int argc, char *argv[]) {
    std::printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
    std::printf("argv[argc]=%s\n", argv[argc] == nullptr ? "null" : "set");
    FILESTATUS3 fs;
    std::printf("query=%lu\n", static_cast<unsigned long>(DosQueryPathInfo("/", FIL_STANDARD, &fs, sizeof fs)));
    return 0;
}
