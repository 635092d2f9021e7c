/* A stand-in terminal for the install tests: it records the directory it
 * was started in, then exits. The record goes to the file named by
 * PATHMOOR_CWD_STUB_RECORD, written to a temporary name first and renamed,
 * so a reader never sees half a record. Its arguments are recorded too, one
 * per line after the directory, to show what the terminal was asked for. */
#define _POSIX_C_SOURCE 200809L
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char *argv[]) {
    const char *record = getenv("PATHMOOR_CWD_STUB_RECORD");
    if (record == NULL || *record == '\0') {
        fputs("cwd_stub: PATHMOOR_CWD_STUB_RECORD is not set\n", stderr);
        return 2;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == NULL) {
        perror("cwd_stub: getcwd");
        return 1;
    }
    char tmp[PATH_MAX];
    if (snprintf(tmp, sizeof tmp, "%s.%ld.tmp", record, (long)getpid()) >= (int)sizeof tmp) {
        fputs("cwd_stub: record path too long\n", stderr);
        return 1;
    }
    FILE *f = fopen(tmp, "w");
    if (f == NULL) {
        perror("cwd_stub: fopen");
        return 1;
    }
    fprintf(f, "%s\n", cwd);
    for (int i = 1; i < argc; ++i) fprintf(f, "%s\n", argv[i]);
    if (fclose(f) != 0 || rename(tmp, record) != 0) {
        perror("cwd_stub: write");
        unlink(tmp);
        return 1;
    }
    return 0;
}
