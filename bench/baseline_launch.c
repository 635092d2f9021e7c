/* The least a launch can do, as a yardstick for `pathmoor DIR`: stat the
 * path, change to its directory, start the terminal once and wait for it.
 * Usage: baseline_launch PATH TERMINAL */
#define _GNU_SOURCE
#include <libgen.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: baseline_launch PATH TERMINAL\n", stderr);
        return 2;
    }
    char path[4096];
    snprintf(path, sizeof path, "%s", argv[1]);
    struct stat st;
    if (stat(path, &st) != 0) return 1;
    const char *dir = S_ISDIR(st.st_mode) ? path : dirname(path);
    if (chdir(dir) != 0) return 1;
    char title[4200];
    snprintf(title, sizeof title, "Command Prompt - %s", dir);
    char *child[] = {argv[2], "-T", title, NULL};
    pid_t pid;
    if (posix_spawn(&pid, argv[2], NULL, NULL, child, environ) != 0) return 1;
    int status;
    waitpid(pid, &status, 0);
    return 0;
}
