/* The stand-in terminal emulator of the tests. It records how it was started
 * and then exits, or sleeps first.
 *
 * PATHMOOR_STUB_RECORD names the record file. When it ends in '/', it names
 * a folder instead, and each start leaves a record of its own there, named
 * STAMP-PID: STAMP is CLOCK_MONOTONIC in nanoseconds, taken first thing and
 * written as 20 digits, so the names sort in the order the stand-ins
 * started and never repeat even when process ids wrap and come round again.
 * A record is written to a temporary file (its name ends in ".tmp") and then
 * put in place whole: a single file by rename, a folder's record by link,
 * which refuses a name that is taken (a new stamp is tried then). A reader
 * never sees half a record, and lists a folder by the records' names.
 *
 * The record is a list of NUL-terminated "key=value" fields:
 *   argv=...   once per argument, argv[0] first
 *   cwd=...    the working directory (absent when getcwd cannot name it)
 *   cwdstat=dev:ino  what the working directory is, named or not
 *   pwd=...    $PWD, absent when unset
 *   env=...    once per environment entry
 *   fd=N       once per open descriptor
 *   fdstat=N:dev:ino  for descriptors 0 to 2, what each one is open on
 *   sigblk=... sigign=...  the masks from /proc/self/status
 *   pid=N sid=N pgid=N
 * tests/e2e/proctools.py reads it (read_stub_record, read_stub_records), and
 * a shell script can with tr '\0' '\n'.
 *
 * Without PATHMOOR_STUB_RECORD it records nothing.
 * PATHMOOR_STUB_SLEEP=seconds makes it sleep after recording;
 * PATHMOOR_STUB_EXIT=n makes it exit with status n (default 0). */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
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

static unsigned long long now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (unsigned long long)t.tv_sec * 1000000000ULL + (unsigned long long)t.tv_nsec;
}

static void write_record(FILE *f, int argc, char **argv) {
    for (int i = 0; i < argc; ++i) field(f, "argv", argv[i]);
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != NULL) field(f, "cwd", cwd);
    struct stat here;
    if (stat(".", &here) == 0) {
        char id[64];
        snprintf(id, sizeof id, "%lu:%lu", (unsigned long)here.st_dev, (unsigned long)here.st_ino);
        field(f, "cwdstat", id);
    }
    const char *pwd = getenv("PWD");
    if (pwd != NULL) field(f, "pwd", pwd);
    for (char **e = environ; *e != NULL; ++e) field(f, "env", *e);
    record_fds(f, fileno(f));
    record_std_fds(f);
    record_masks(f);
    field_long(f, "pid", (long)getpid());
    field_long(f, "sid", (long)getsid(0));
    field_long(f, "pgid", (long)getpgid(0));
}

/* Puts the finished record tmp in the folder under the first free name
 * STAMP-PID from stamp on. */
static int place_in_folder(const char *folder, const char *tmp, unsigned long long stamp) {
    for (int tries = 0; tries < 1000; ++tries) {
        char path[PATH_MAX];
        if (snprintf(path, sizeof path, "%s%020llu-%ld", folder, stamp, (long)getpid()) >= (int)sizeof path) break;
        if (link(tmp, path) == 0) {
            unlink(tmp);
            return 0;
        }
        if (errno != EEXIST) break;
        unsigned long long later = now_ns();
        stamp = later > stamp ? later : stamp + 1;
    }
    unlink(tmp);
    return -1;
}

int main(int argc, char **argv) {
    unsigned long long stamp = now_ns();
    const char *target = getenv("PATHMOOR_STUB_RECORD");
    if (target != NULL && *target != '\0') {
        size_t n = strlen(target);
        int folder = target[n - 1] == '/';
        char tmp[PATH_MAX];
        int len = folder ? snprintf(tmp, sizeof tmp, "%s%020llu-%ld.tmp", target, stamp, (long)getpid())
                         : snprintf(tmp, sizeof tmp, "%s.tmp%ld", target, (long)getpid());
        if (len < 0 || len >= (int)sizeof tmp) return 120;
        FILE *f = fopen(tmp, "we");
        if (f == NULL) return 120;
        write_record(f, argc, argv);
        if (fclose(f) != 0) return 121;
        if (folder ? place_in_folder(target, tmp, stamp) != 0 : rename(tmp, target) != 0) return 121;
    }
    const char *nap = getenv("PATHMOOR_STUB_SLEEP");
    if (nap != NULL && *nap != '\0') sleep((unsigned)atoi(nap));
    const char *code = getenv("PATHMOOR_STUB_EXIT");
    return code != NULL && *code != '\0' ? atoi(code) : 0;
}
