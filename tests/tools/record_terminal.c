/* A stand-in terminal emulator for tests: it records its working directory
 * and its arguments in the file named by $PATHMOOR_TERMINAL_LOG, one item a
 * line ("cwd=...", then "arg=..." for each argument), and ends. The record
 * is written beside the file and renamed into place, so a reader never sees
 * half of it. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const char *log = getenv("PATHMOOR_TERMINAL_LOG");
    if (log == NULL) return 1;
    char tmp[PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s.part", log) >= (int)sizeof tmp) return 1;
    FILE *f = fopen(tmp, "w");
    if (f == NULL) return 1;
    char cwd[PATH_MAX];
    fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) ? cwd : "");
    for (int i = 1; i < argc; ++i) fprintf(f, "arg=%s\n", argv[i]);
    if (fclose(f) != 0) return 1;
    return rename(tmp, log) == 0 ? 0 : 1;
}
