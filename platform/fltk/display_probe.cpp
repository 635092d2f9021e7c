#include "fltk/display_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pm::posix {
namespace {

long NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int LeftMs(long deadline) {
    long left = deadline - NowMs();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits until fd is ready for events or the deadline passes; false on the
// deadline.
bool WaitFor(int fd, short events, long deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        int n = poll(&p, 1, LeftMs(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

// Connects without blocking past the deadline. A listening socket whose
// backlog is full (a server that stopped accepting long ago) refuses with
// EAGAIN at once; that is retried until the deadline like a slow connect.
DisplayAnswer ConnectBy(int family, const sockaddr *addr, socklen_t len, long deadline, int *fdOut) {
    *fdOut = -1;
    for (;;) {
        int fd = socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return DisplayAnswer::kNoServer;
        if (connect(fd, addr, len) == 0) {
            *fdOut = fd;
            return DisplayAnswer::kAnswers;
        }
        int err = errno;
        if (err == EINPROGRESS) {
            if (!WaitFor(fd, POLLOUT, deadline)) {
                close(fd);
                return DisplayAnswer::kSilent;
            }
            int soerr = 0;
            socklen_t sl = sizeof soerr;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soerr, &sl) != 0 || soerr != 0) {
                close(fd);
                return DisplayAnswer::kNoServer;
            }
            *fdOut = fd;
            return DisplayAnswer::kAnswers;
        }
        close(fd);
        if (err != EAGAIN && err != EINTR) return DisplayAnswer::kNoServer;
        if (LeftMs(deadline) == 0) return DisplayAnswer::kSilent;
        timespec pause{0, 50 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// Sends the X connection set-up (little-endian, protocol 11.0, no
// authorisation) and waits for the first byte of the reply. Any reply
// counts, a refusal too: the server is alive and Xlib will hear it at once.
DisplayAnswer AskSetup(int fd, long deadline) {
    static const unsigned char kSetup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    size_t sent = 0;
    while (sent < sizeof kSetup) {
        ssize_t n = send(fd, kSetup + sent, sizeof kSetup - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(fd, POLLOUT, deadline)) return DisplayAnswer::kSilent;
        } else {
            return DisplayAnswer::kNoServer;
        }
    }
    if (!WaitFor(fd, POLLIN, deadline)) return DisplayAnswer::kSilent;
    unsigned char byte = 0;
    ssize_t n;
    do {
        n = recv(fd, &byte, 1, 0);
    } while (n < 0 && errno == EINTR);
    // A server that hangs up without a word leaves Xlib nothing to wait for.
    return n == 1 ? DisplayAnswer::kAnswers : DisplayAnswer::kNoServer;
}

DisplayAnswer ProbeUnix(const std::string &path, bool abstract, long deadline) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;  // an abstract name starts with a zero byte
    if (path.size() + offset >= sizeof addr.sun_path) return DisplayAnswer::kNoServer;
    std::memcpy(addr.sun_path + offset, path.data(), path.size());
    socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    int fd = -1;
    DisplayAnswer a = ConnectBy(AF_UNIX, reinterpret_cast<const sockaddr *>(&addr), len, deadline, &fd);
    if (a != DisplayAnswer::kAnswers) return a;
    a = AskSetup(fd, deadline);
    close(fd);
    return a;
}

DisplayAnswer ProbeTcp(const std::string &host, unsigned number, long deadline) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    std::string port = std::to_string(6000 + number);
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0 || list == nullptr) return DisplayAnswer::kNoServer;
    DisplayAnswer result = DisplayAnswer::kNoServer;
    for (addrinfo *ai = list; ai != nullptr; ai = ai->ai_next) {
        int fd = -1;
        DisplayAnswer a = ConnectBy(ai->ai_family, ai->ai_addr, ai->ai_addrlen, deadline, &fd);
        if (a == DisplayAnswer::kAnswers) {
            a = AskSetup(fd, deadline);
            close(fd);
        }
        result = a;
        if (a != DisplayAnswer::kNoServer) break;  // answered, or the time is up
    }
    freeaddrinfo(list);
    return result;
}

}  // namespace

DisplayProbeResult ProbeDisplay(const std::string &name, int timeoutMs) {
    DisplayProbeResult r;
    long deadline = NowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    size_t colon = name.rfind(':');
    if (colon == std::string::npos) return r;
    std::string host = name.substr(0, colon);
    std::string rest = name.substr(colon + 1);
    // DECnet's "host::n" is no longer spoken; Xlib will say so itself.
    if (!host.empty() && host.back() == ':') return r;
    size_t digits = 0;
    while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
    if (digits == 0 || digits > 5 || (digits < rest.size() && rest[digits] != '.')) return r;
    unsigned number = static_cast<unsigned>(std::stoul(rest.substr(0, digits)));
    std::string protocol;
    if (!host.empty() && host[0] != '/') {
        size_t slash = host.find('/');
        if (slash != std::string::npos) {
            protocol = host.substr(0, slash);
            host = host.substr(slash + 1);
        }
    }
    if (!host.empty() && host[0] == '/') {
        // A full path to the server's socket.
        r.where = host;
        r.answer = ProbeUnix(host, false, deadline);
        return r;
    }
    if (protocol == "unix" || (protocol.empty() && (host.empty() || host == "unix"))) {
        // As Xlib does: the abstract socket first, then the file.
        std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
        r.where = path;
        r.answer = ProbeUnix(path, true, deadline);
        if (r.answer == DisplayAnswer::kNoServer) r.answer = ProbeUnix(path, false, deadline);
        return r;
    }
    if (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6") return r;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    r.where = host + " port " + std::to_string(6000 + number);
    r.answer = ProbeTcp(host, number, deadline);
    return r;
}

long FreeDescriptors(long *limit) {
    struct rlimit rl;
    long cap = 1L << 20;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < static_cast<rlim_t>(cap))
        cap = static_cast<long>(rl.rlim_cur);
    if (limit) *limit = cap;
    // Only descriptors under the limit take a number the process could
    // still be given; those a parent left open above it take none.
    long open = 0;
    if (DIR *dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent *e = readdir(dir)) {
            if (e->d_name[0] == '.') continue;
            char *end = nullptr;
            long fd = std::strtol(e->d_name, &end, 10);
            if (*end == '\0' && fd != own && fd < cap) ++open;
        }
        closedir(dir);
    } else if (errno == EMFILE || errno == ENFILE) {
        return 0;
    } else {
        // No /proc: every number under the limit is asked, up to a bound.
        for (long fd = 0; fd < cap && fd < 65536; ++fd) {
            if (fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
        }
    }
    return cap > open ? cap - open : 0;
}

}  // namespace pm::posix
