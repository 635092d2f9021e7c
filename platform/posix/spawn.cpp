// Starting a session's program with posix_spawn; see spawn.h.
#include "posix/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstddef>
#include <cstring>

namespace pm {
namespace {

// Owns the char* vectors posix_spawn needs.
struct CVector {
    explicit CVector(const std::vector<std::string> &v) {
        ptrs.reserve(v.size() + 1);
        for (const auto &s : v) ptrs.push_back(const_cast<char *>(s.c_str()));
        ptrs.push_back(nullptr);
    }
    std::vector<char *> ptrs;
};

// Whether a socket leads to a named socket: one whose peer is bound to a
// path or an abstract name, as a log service listening for the session's
// programs (the journal's stream socket) is. The two ends of a socket pair
// have no names, and a peer of another family (a TCP connection) is a
// caller too.
bool LeadsToNamedSocket(int fd) {
    struct sockaddr_storage addr;
    socklen_t len = sizeof addr;
    if (::getpeername(fd, reinterpret_cast<struct sockaddr *>(&addr), &len) != 0) return false;
    if (addr.ss_family != AF_UNIX) return false;
    // An unnamed socket's address is its family alone; a path or an
    // abstract name (a zero byte, then the name) follows it.
    return len > offsetof(struct sockaddr_un, sun_path);
}

// Whether the child may have the caller's standard descriptor fd. A closed
// one cannot be passed on, and neither may a pipe or a socket pair: whoever
// reads the other end (`$(pathmoor DIR)`, `pathmoor DIR | cat`, a program
// that collects the output through a socket pair) waits for end-of-file,
// which would come only when the terminal closes. A terminal, a file or a
// socket that leads to a named socket (a desktop session's log) stays.
bool KeepForChild(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode)) return false;
    return !S_ISSOCK(st.st_mode) || LeadsToNamedSocket(fd);
}

}  // namespace

int Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &envp, pid_t *pid,
          const std::string &dir, int dirFd) {
    CVector cargv(argv), cenvp(envp);
    posix_spawnattr_t attr;
    posix_spawn_file_actions_t actions;
    if (int rc = ::posix_spawnattr_init(&attr); rc != 0) return rc;
    if (int rc = ::posix_spawn_file_actions_init(&actions); rc != 0) {
        ::posix_spawnattr_destroy(&attr);
        return rc;
    }
    // Every signal back to its default. sigfillset leaves out the C library's
    // two internal signals, which posix_spawn would then hand over ignored;
    // a set with every bit on names them too.
    sigset_t all, none;
    std::memset(&all, 0xff, sizeof all);
    sigemptyset(&none);
    int rc = ::posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (rc == 0) rc = ::posix_spawnattr_setsigdefault(&attr, &all);
    if (rc == 0) rc = ::posix_spawnattr_setsigmask(&attr, &none);
    for (int fd = 0; fd <= 2 && rc == 0; ++fd) {
        if (!KeepForChild(fd)) rc = ::posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    }
    // The held folder is entered before the descriptors above 2 are closed.
    if (rc == 0 && dirFd >= 0) rc = ::posix_spawn_file_actions_addfchdir_np(&actions, dirFd);
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0 && !dir.empty()) rc = ::posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (rc == 0) rc = ::posix_spawn(pid, argv[0].c_str(), &actions, &attr, cargv.ptrs.data(), cenvp.ptrs.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    return rc;
}

}  // namespace pm
