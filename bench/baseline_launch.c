/* The least a launch can do, as a yardstick for `pathmoor DIR`: what
 * Pathmoor does on success and no more. It checks that a display is set,
 * stats the path, changes to its directory (a file's, less the final '/'),
 * and starts the terminal once, titled, in a new session with default signal
 * handling and only descriptors 0 to 2, and does not wait for it.
 * With --watch it also watches the start as Pathmoor does (waits for the
 * terminal to end, for at most 200 ms), for a second comparison.
 * Usage: baseline_launch PATH TERMINAL [--watch] */
#define _GNU_SOURCE
#include <libgen.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc < 3) {
        fputs("usage: baseline_launch PATH TERMINAL [--watch]\n", stderr);
        return 2;
    }
    const char *display = getenv("DISPLAY");
    if (display == NULL || *display == '\0') return 1;
    char path[4096];
    snprintf(path, sizeof path, "%s", argv[1]);
    struct stat st;
    if (stat(path, &st) != 0) return 1;
    const char *dir = S_ISDIR(st.st_mode) ? path : dirname(path);
    if (chdir(dir) != 0) return 1;
    char title[4200];
    snprintf(title, sizeof title, "Command Prompt - %s", dir);
    char *child[] = {argv[2], "-T", title, NULL};

    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    sigset_t all, none;
    memset(&all, 0xff, sizeof all);
    sigemptyset(&none);
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[2], &actions, &attr, child, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return 1;
    if (argc > 3 && strcmp(argv[3], "--watch") == 0) {
        int fd = (int)syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) {
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 200) == 1) waitpid(pid, NULL, 0);
            close(fd);
        }
    }
    return 0;
}
