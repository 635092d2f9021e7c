/* A stand-in terminal emulator for tests. It records how it was started and
 * then exits, or sleeps first.
 *
 * PATHMOOR_STUB_RECORD names the record file; when it ends in '/', the record
 * goes to a file named by the stub's pid in that directory. The record is a
 * list of NUL-terminated "key=value" fields, written to a temporary file and
 * renamed into place, so a reader never sees half of it:
 *   argv=...   once per argument, argv[0] first
 *   cwd=...    the working directory
 *   pwd=...    $PWD, absent when unset
 *   env=...    once per environment entry
 *   fd=N       once per open descriptor
 *   fdstat=N:dev:ino  for descriptors 0 to 2, what each one is open on
 *   sigblk=... sigign=...  the masks from /proc/self/status
 *   pid=N sid=N pgid=N
 * PATHMOOR_STUB_SLEEP=seconds makes it sleep after recording;
 * PATHMOOR_STUB_EXIT=n makes it exit with status n. */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

extern char **environ;

static void field(FILE *f, const char *key, const char *value) {
    fputs(key, f);
    fputc('=', f);
    fputs(value, f);
    fputc('\0', f);
}

static void field_long(FILE *f, const char *key, long value) {
    char buf[32];
    snprintf(buf, sizeof buf, "%ld", value);
    field(f, key, buf);
}

static void record_fds(FILE *f, int skip) {
    DIR *d = opendir("/proc/self/fd");
    if (d == NULL) return;
    int self = dirfd(d);
    struct dirent *e;
    while ((e = readdir(d)) != NULL) {
        if (e->d_name[0] == '.') continue;
        int fd = atoi(e->d_name);
        if (fd == self || fd == skip) continue;
        field(f, "fd", e->d_name);
    }
    closedir(d);
}

static void record_std_fds(FILE *f) {
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st;
        if (fstat(fd, &st) != 0) continue;
        char buf[96];
        snprintf(buf, sizeof buf, "%d:%lu:%lu", fd, (unsigned long)st.st_dev, (unsigned long)st.st_ino);
        field(f, "fdstat", buf);
    }
}

static void record_masks(FILE *f) {
    FILE *s = fopen("/proc/self/status", "r");
    if (s == NULL) return;
    char line[256];
    while (fgets(line, sizeof line, s) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (strncmp(line, "SigBlk:", 7) == 0) field(f, "sigblk", line + 7 + strspn(line + 7, " \t"));
        if (strncmp(line, "SigIgn:", 7) == 0) field(f, "sigign", line + 7 + strspn(line + 7, " \t"));
    }
    fclose(s);
}

int main(int argc, char **argv) {
    const char *target = getenv("PATHMOOR_STUB_RECORD");
    if (target != NULL && *target != '\0') {
        char path[PATH_MAX];
        size_t n = strlen(target);
        if (target[n - 1] == '/')
            snprintf(path, sizeof path, "%s%ld", target, (long)getpid());
        else
            snprintf(path, sizeof path, "%s", target);
        char tmp[PATH_MAX + 32];
        snprintf(tmp, sizeof tmp, "%s.tmp%ld", path, (long)getpid());
        FILE *f = fopen(tmp, "we");
        if (f == NULL) return 120;
        for (int i = 0; i < argc; ++i) field(f, "argv", argv[i]);
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != NULL) field(f, "cwd", cwd);
        const char *pwd = getenv("PWD");
        if (pwd != NULL) field(f, "pwd", pwd);
        for (char **e = environ; *e != NULL; ++e) field(f, "env", *e);
        record_fds(f, fileno(f));
        record_std_fds(f);
        record_masks(f);
        field_long(f, "pid", (long)getpid());
        field_long(f, "sid", (long)getsid(0));
        field_long(f, "pgid", (long)getpgid(0));
        if (fclose(f) != 0 || rename(tmp, path) != 0) return 121;
    }
    const char *nap = getenv("PATHMOOR_STUB_SLEEP");
    if (nap != NULL && *nap != '\0') sleep((unsigned)atoi(nap));
    const char *code = getenv("PATHMOOR_STUB_EXIT");
    return code != NULL && *code != '\0' ? atoi(code) : 0;
}
