// Starting a session's program and watching it; see start_watch.h.
#include "posix/start_watch.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "posix/reaper.h"
#include "posix/spawn.h"

namespace pm {
namespace {

// Waits up to ms for the child pid to end. True, with its status, when it
// ended (it is reaped then); false when it is still running. A pidfd wakes
// the wait the moment the child ends, so a child that exits at once costs
// only its own life; where pidfds are missing it polls in short steps.
bool WaitEnded(pid_t pid, int ms, int *status) {
    int pidfd = -1;
#ifdef SYS_pidfd_open
    pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // always close-on-exec
#endif
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool ended = false;
    for (;;) {
        int st = 0;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            *status = st;
            ended = true;
            break;
        }
        if (r < 0 && errno == ECHILD) {
            // Reaped by someone else (a parent's SIGCHLD set to be ignored
            // reaps at once): gone, and how it ended cannot be known.
            *status = 0;
            ended = true;
            break;
        }
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1000000L;
        long left = ms - elapsed;
        if (left <= 0) break;
        if (pidfd >= 0) {
            struct pollfd pfd{pidfd, POLLIN, 0};
            ::poll(&pfd, 1, static_cast<int>(left));
        } else {
            struct timespec ts{0, (left < 5 ? left : 5) * 1000000L};
            ::nanosleep(&ts, nullptr);
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return ended;
}

// Whether a program was ended by a signal that only someone else sends: a
// person or the session closing it, the system ending it. Such a program
// ran; it is no terminal that cannot run here (those exit with a failure
// or abort), and opening the next choice would give a second window. Under
// load the watch may look late and see an end that came after it.
bool EndedFromOutside(int status) {
    if (!WIFSIGNALED(status)) return false;
    switch (WTERMSIG(status)) {
    case SIGHUP:
    case SIGINT:
    case SIGKILL:
    case SIGTERM:
        return true;
    default:
        return false;
    }
}

}  // namespace

int RunAndWait(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int timeoutMs,
               int *status, const std::string &dir, int dirFd) {
    pid_t pid = 0;
    if (int err = Spawn(argv, envp, &pid, dir, dirFd); err != 0) return err;
    int st = 0;
    int err = 0;
    int waited = 0;
    int step = 1;
    for (;;) {
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (waited >= timeoutMs) {
            ::kill(pid, SIGKILL);
            WaitReap(pid, &st);
            err = ETIMEDOUT;
            break;
        }
        struct timespec ts{0, step * 1000000L};
        ::nanosleep(&ts, nullptr);
        waited += step;
        if (step < 20) step *= 2;
    }
    if (status) *status = st;
    return err;
}

int SpawnChecked(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int graceMs,
                 int *pidOut, int *statusOut, const std::string &dir, int dirFd) {
    if (pidOut) *pidOut = 0;
    if (statusOut) *statusOut = 0;
    if (argv.empty()) return EINVAL;
    ReapLeftovers();
    pid_t pid = 0;
    if (int err = Spawn(argv, envp, &pid, dir, dirFd); err != 0) return err;
    if (pidOut) *pidOut = pid;
    int status = 0;
    if (!WaitEnded(pid, graceMs, &status)) {
        ReapWhenDone(pid);
        return 0;
    }
    if (statusOut) *statusOut = status;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
    return EndedFromOutside(status) ? 0 : ECHILD;
}

std::string DescribeEnd(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " at once";
    return "exited at once with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

}  // namespace pm
