#include "posix/kernel_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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

bool SameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// An absolute name with its "." and empty steps left out and each ".."
// taking the step before it back, as a shell's logical cd reads it; "" for
// a name that is not absolute.
std::string CleanName(std::string_view name) {
    if (name.empty() || name[0] != '/') return {};
    std::vector<std::string_view> steps;
    size_t at = 0;
    while (at < name.size()) {
        size_t end = name.find('/', at);
        if (end == std::string_view::npos) end = name.size();
        std::string_view step = name.substr(at, end - at);
        if (step == "..") {
            if (!steps.empty()) steps.pop_back();
        } else if (!step.empty() && step != ".") {
            steps.push_back(step);
        }
        at = end + 1;
    }
    if (steps.empty()) return "/";
    std::string out;
    for (std::string_view step : steps) {
        out += '/';
        out += step;
    }
    return out;
}

// Whether this process can reach the folder st by name: the name fits the
// calls that take one, and names that very folder (a "..", taken
// logically, may name another).
bool NameReaches(const std::string &name, const struct stat &st) {
    if (name.empty() || name[0] != '/' || name.size() >= PATH_MAX) return false;
    struct stat there;
    return ::stat(name.c_str(), &there) == 0 && SameFile(there, st);
}

// The process's own folder under the name its caller's shell knows it by
// ($PWD, when that is clean and names it), else getcwd's.
std::string OwnDirName() {
    const char *pwd = std::getenv("PWD");
    struct stat here;
    if (pwd != nullptr && CleanName(pwd) == pwd && ::stat(".", &here) == 0 && NameReaches(pwd, here)) return pwd;
    return ProcessDirectory();
}

// Why the folder name cannot be entered, or "" when it can.
std::string EntryProblem(const std::string &name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return std::strerror(ENOTDIR);
    if (::faccessat(AT_FDCWD, name.c_str(), X_OK, AT_EACCESS) != 0) return std::strerror(errno);
    return {};
}

// Why the folder held by fd cannot be entered, or "" when it can. The
// process rests in "/" while the kernel holds a descriptor, and goes back.
std::string EntryProblem(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::strerror(errno);
    if (st.st_nlink == 0) return std::strerror(ENOENT);
    if (::fchdir(fd) != 0) return std::strerror(errno);
    (void)!::chdir("/");
    return {};
}

}  // namespace

PosixKernel *InstalledPosixKernel() { return dynamic_cast<PosixKernel *>(&Kernel()); }

PosixKernel::~PosixKernel() {
    if (fd_ >= 0) ::close(fd_);
}

void PosixKernel::ForgetLocked() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    current_.clear();
}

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
    int base = AT_FDCWD;
    if (path[0] != '/') {
        std::lock_guard lock(mutex_);
        if (fd_ >= 0) {
            base = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
            if (base < 0) return ApiretFromErrno(errno);
        } else if (!current_.empty()) {
            joined = current_ + "/" + path;
        }
    }
    struct statx stx;
    int rc = statx(base, joined.empty() ? path : joined.c_str(), AT_STATX_SYNC_AS_STAT,
                   STATX_BASIC_STATS | STATX_BTIME, &stx);
    int err = errno;
    if (base != AT_FDCWD) ::close(base);
    if (rc != 0) return ApiretFromErrno(err);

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

PosixKernel::SessionFolder PosixKernel::FolderLocked() const {
    SessionFolder folder;
    if (fd_ < 0 && current_.empty()) {
        folder.name = ProcessDirectory();
        return folder;
    }
    std::string problem = fd_ >= 0 ? EntryProblem(fd_) : EntryProblem(current_);
    if (problem.empty() && fd_ >= 0) {
        folder.fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 3);
        if (folder.fd < 0) problem = std::strerror(errno);
    }
    if (problem.empty()) {
        if (fd_ < 0) folder.name = current_;
        return folder;
    }
    // Removed, locked or out of reach: the user's home, else the root; the
    // caller says so.
    folder.left = current_;
    folder.why = problem;
    const char *home = std::getenv("HOME");
    folder.name = home != nullptr && home[0] == '/' && EntryProblem(home).empty() ? home : "/";
    return folder;
}

PosixKernel::SessionFolder PosixKernel::FolderForSession() {
    std::lock_guard lock(mutex_);
    return FolderLocked();
}

void PosixKernel::RestInRoot() {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 || !current_.empty()) return;
    struct stat here;
    if (::stat(".", &here) != 0) return;
    std::string name = OwnDirName();
    if (!NameReaches(name, here) || ::chdir("/") != 0) return;
    current_ = name;
}

APIRET PosixKernel::SetCurrentDir(PCSZ dir) {
    if (strnlen(dir, CCHMAXPATH) >= CCHMAXPATH) return ERROR_FILENAME_EXCED_RANGE;
    if (dir[0] == '\0') return NO_ERROR;
    std::lock_guard lock(mutex_);
    // A relative name starts from the current directory, which the
    // process itself may have left: through the held descriptor, else by
    // name. The name the folder is given keeps the caller's steps.
    int base = AT_FDCWD;
    std::string path = dir;
    std::string given;
    if (dir[0] == '/') {
        given = dir;
    } else if (fd_ >= 0) {
        base = fd_;
        if (!current_.empty()) given = current_ + "/" + dir;
    } else if (!current_.empty()) {
        path = current_ + "/" + dir;
        given = path;
    } else {
        std::string own = OwnDirName();
        if (!own.empty()) given = own + "/" + dir;
    }
    int fd = ::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A directory that is not there is a path not found, as for the
        // kernel the program was written for.
        int err = errno;
        if (err == ENOENT) return ERROR_PATH_NOT_FOUND;
        return ApiretFromErrno(err);
    }
    // Entered once, as a session will enter it: that checks the search
    // permission.
    struct stat st;
    if (::fstat(fd, &st) != 0 || ::fchdir(fd) != 0) {
        int err = errno;
        ::close(fd);
        return ApiretFromErrno(err);
    }
    std::string name = CleanName(given);
    bool byName = NameReaches(name, st);
    if (!byName) {
        name = ProcessDirectory();
        byName = NameReaches(name, st);
    }
    ForgetLocked();
    current_ = name;
    if (byName) {
        ::close(fd);
    } else {
        fd_ = fd;
    }
    // "/" is always there; should it fail, the process stays where it is.
    (void)!chdir("/");
    return NO_ERROR;
}

APIRET PosixKernel::QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) {
    if (disknum != 0) return ERROR_INVALID_DRIVE;
    std::string name;
    {
        std::lock_guard lock(mutex_);
        SessionFolder folder = FolderLocked();
        // Held by descriptor alone, the folder is still told by the name
        // it has, if any.
        if (folder.fd >= 0) {
            ::close(folder.fd);
            name = current_;
        } else {
            name = folder.name;
        }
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
