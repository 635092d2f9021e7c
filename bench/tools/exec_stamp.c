/* A stand-in terminal for benchmarks: it appends the moment it starts
 * (CLOCK_MONOTONIC, nanoseconds), its working directory and its process id
 * to the file named by $PATHMOOR_EXEC_STAMPS, as one line written at once,
 * and ends. It is linked statically, so the time from the exec to its first
 * instruction is as short as a program's can be. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const char *log = getenv("PATHMOOR_EXEC_STAMPS");
    if (log == NULL || *log == '\0') return 1;
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == NULL) cwd[0] = '\0';
    char line[PATH_MAX + 64];
    int n = snprintf(line, sizeof line, "%lld %ld %s\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                     (long)getpid(), cwd);
    if (n < 0 || n >= (int)sizeof line) return 1;
    int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    /* One write to a file opened for appending: lines never mix. */
    int ok = write(fd, line, (size_t)n) == n;
    return close(fd) == 0 && ok ? 0 : 1;
}
