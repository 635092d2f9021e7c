#include "posix/kernel_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dragmgr.h"
#include "posix/errors.h"
#include "posix/places.h"

namespace pm::posix {
namespace {

USHORT PackDate(int year, int month, int day) {
    return static_cast<USHORT>(day | (month << 5) | ((year - 1980) << 9));
}

USHORT PackTime(int hours, int minutes, int seconds) {
    return static_cast<USHORT>((seconds / 2) | (minutes << 5) | (hours << 11));
}

ULONG ClampToUlong(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<ULONG>(v); }

// A name whose last component starts with a dot is hidden by convention.
bool IsHiddenName(const char *path) {
    size_t n = std::strlen(path);
    while (n > 1 && path[n - 1] == '/') --n;
    size_t start = n;
    while (start > 0 && path[start - 1] != '/') --start;
    const char *name = path + start;
    size_t len = n - start;
    if (len == 0 || name[0] != '.') return false;
    return !(len == 1 || (len == 2 && name[1] == '.'));
}

}  // namespace

void PackDateTime(long long seconds, FDATE &date, FTIME &time) {
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (localtime_r(&t, &tm) == nullptr || tm.tm_year + 1900 < 1980) {
        date.packed = PackDate(1980, 1, 1);
        time.packed = PackTime(0, 0, 0);
        return;
    }
    if (tm.tm_year + 1900 > 2107) {
        date.packed = PackDate(2107, 12, 31);
        time.packed = PackTime(23, 59, 58);
        return;
    }
    // A leap second (tm_sec 60) would overflow the 5-bit field.
    int sec = tm.tm_sec > 59 ? 59 : tm.tm_sec;
    date.packed = PackDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    time.packed = PackTime(tm.tm_hour, tm.tm_min, sec);
}

APIRET PosixKernel::QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) {
    if (level != FIL_STANDARD) return ERROR_INVALID_LEVEL;
    if (cb < sizeof(FILESTATUS3)) return ERROR_BUFFER_OVERFLOW;
    if (path[0] == '\0') return ERROR_INVALID_NAME;
    if (strnlen(path, CCHMAXPATH) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
    // A dropped object of another machine arrives as "//host/path"; it is
    // never looked up as the local path POSIX would read it as. The same
    // text given by a caller is a local path.
    if (IsRemoteDropPath(path)) return ERROR_BAD_NETPATH;
    // So is a dropped place that has no local folder (its URI is its name).
    if (IsPlaceDropPath(path)) return ERROR_NOT_SUPPORTED;

    // A relative path starts from the current directory, which the process
    // itself may have left (SetCurrentDir).
    std::string joined;
    if (path[0] != '/') {
        std::lock_guard lock(mutex_);
        if (!current_.empty()) joined = current_ + "/" + path;
    }
    struct statx stx;
    if (statx(AT_FDCWD, joined.empty() ? path : joined.c_str(), AT_STATX_SYNC_AS_STAT,
              STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return ApiretFromErrno(errno);

    FILESTATUS3 fs{};
    // Not every file system keeps a birth time; the last change stands in.
    const auto &born = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    PackDateTime(born.tv_sec, fs.fdateCreation, fs.ftimeCreation);
    PackDateTime(stx.stx_atime.tv_sec, fs.fdateLastAccess, fs.ftimeLastAccess);
    PackDateTime(stx.stx_mtime.tv_sec, fs.fdateLastWrite, fs.ftimeLastWrite);
    const bool dir = S_ISDIR(stx.stx_mode);
    fs.cbFile = dir ? 0 : ClampToUlong(stx.stx_size);
    fs.cbFileAlloc = ClampToUlong(static_cast<unsigned long long>(stx.stx_blocks) * 512ull);
    fs.attrFile = FILE_NORMAL;
    if (dir) fs.attrFile |= FILE_DIRECTORY;
    if ((stx.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) fs.attrFile |= FILE_READONLY;
    if (IsHiddenName(path)) fs.attrFile |= FILE_HIDDEN;
    std::memcpy(buf, &fs, sizeof fs);
    return NO_ERROR;
}

APIRET PosixKernel::SetDefaultDisk(ULONG) { return ERROR_INVALID_DRIVE; }

std::string ProcessDirectory() {
    std::vector<char> buf(CCHMAXPATH);
    while (getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

std::string PosixKernel::CurrentNameLocked() const {
    struct stat st;
    if (!current_.empty() && stat(current_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return current_;
    return ProcessDirectory();
}

APIRET PosixKernel::SetCurrentDir(PCSZ dir) {
    if (strnlen(dir, CCHMAXPATH) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
    if (dir[0] == '\0') return NO_ERROR;
    std::lock_guard lock(mutex_);
    // A relative name starts from the current directory, which the
    // process itself may have left.
    std::string target = dir;
    if (target[0] != '/' && !current_.empty()) target = current_ + "/" + target;
    if (chdir(target.c_str()) != 0) {
        // A directory that is not there is a path not found, as for the
        // kernel the program was written for.
        int err = errno;
        if (err == ENOENT) return ERROR_PATH_NOT_FOUND;
        return ApiretFromErrno(err);
    }
    std::string name = ProcessDirectory();
    if (name.empty()) {
        current_.clear();
        return NO_ERROR;
    }
    current_ = name;
    // "/" is always there; should it fail, the process stays where it is.
    (void)!chdir("/");
    return NO_ERROR;
}

APIRET PosixKernel::QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) {
    if (disknum != 0) return ERROR_INVALID_DRIVE;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        name = CurrentNameLocked();
    }
    if (name.empty()) return ERROR_PATH_NOT_FOUND;
    if (name.size() + 1 > *pcb) {
        *pcb = static_cast<ULONG>(name.size() + 1);
        return ERROR_BUFFER_OVERFLOW;
    }
    std::memcpy(buf, name.c_str(), name.size() + 1);
    return NO_ERROR;
}

APIRET PosixKernel::Beep(ULONG, ULONG) {
    Display().Alarm(WA_WARNING);
    return NO_ERROR;
}

APIRET PosixKernel::QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) {
    if (hmod != NULLHANDLE) return ERROR_INVALID_HANDLE;
    char name[PATH_MAX + 1];
    ssize_t n = readlink("/proc/self/exe", name, sizeof name);
    if (n < 0) return ApiretFromErrno(errno);
    if (static_cast<size_t>(n) >= sizeof name) return ERROR_FILENAME_EXCED_RANGE;
    if (static_cast<size_t>(n) + 1 > cb) return ERROR_BUFFER_OVERFLOW;
    std::memcpy(buf, name, static_cast<size_t>(n));
    buf[n] = '\0';
    return NO_ERROR;
}

void PosixKernel::LookUpPlace(PCSZ uri, PlaceFound done, void *context) { posix::LookUpPlace(uri, done, context); }

}  // namespace pm::posix
