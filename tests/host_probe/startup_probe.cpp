// Prints the argument vector main receives, one entry a line, then whether
// the host kernel answers path queries (the null kernel answers none).
// With PATHMOOR_PROBE_FDS set, it first writes to the file so named what
// descriptors 0 to 2 are open on as main starts, one a line ("closed" for
// none): the file is opened after they are read.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/doscalls.h"

int main(int argc, char *argv[]) {
    if (const char *report = std::getenv("PATHMOOR_PROBE_FDS")) {
        std::string lines;
        for (int fd = 0; fd <= 2; ++fd) {
            char target[4096];
            ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
            lines += n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string("closed");
            lines += '\n';
        }
        if (FILE *f = std::fopen(report, "we")) {
            std::fputs(lines.c_str(), f);
            std::fclose(f);
        }
    }
    std::printf("argc=%d\n", argc);
    for (int i = 0; i < argc; ++i) std::printf("argv[%d]=%s\n", i, argv[i]);
    std::printf("argv[argc]=%s\n", argv[argc] == nullptr ? "null" : "set");
    FILESTATUS3 fs;
    std::printf("query=%lu\n", static_cast<unsigned long>(DosQueryPathInfo("/", FIL_STANDARD, &fs, sizeof fs)));
    return 0;
}
