// Runs a program under test, as the host and session tests do: its own
// argument vector (argv[0] is the path run; no shell, no PATH lookup), its
// environment and working directory, each standard descriptor captured,
// inherited, closed or opened on a file, and a bound on how long it may
// take. The wait ends as soon as the program has exited and its captured
// output is at end of file; a program still running at the bound is killed
// and reaped.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char **environ;

namespace pm::testsupport {

// What one of the program's standard descriptors is.
struct Stdio {
    enum class Kind { Inherit, Capture, Close, Open };
    Kind kind = Kind::Capture;
    std::string path;  // Open: the file, opened before the change of directory
    int flags = 0;     // Open: open(2)'s flags; a file created is private (0600)

    static Stdio Inherited() { return {Kind::Inherit, {}, 0}; }
    // Standard input is never captured: Captured() there is /dev/null.
    static Stdio Captured() { return {Kind::Capture, {}, 0}; }
    static Stdio Closed() { return {Kind::Close, {}, 0}; }
    static Stdio File(std::string path, int flags) { return {Kind::Open, std::move(path), flags}; }
};

struct RunOptions {
    // NAME=value entries; unset: the test process's own environment.
    std::optional<std::vector<std::string>> env{};
    // The directory it starts in; empty: the test process's.
    std::string cwd{};
    Stdio in = Stdio::Inherited();
    Stdio out = Stdio::Captured();
    Stdio err = Stdio::Captured();
    // How long it may take to exit and close what it writes to.
    std::chrono::milliseconds limit = std::chrono::seconds(30);
};

struct ProgramResult {
    int spawnError = 0;     // errno of a start that failed, else 0
    int waitStatus = 0;     // as waitpid(2) reports it
    int status = -1;        // the exit status; -1 when it did not exit normally, did not start or hit the limit
    bool timedOut = false;  // still running, or its output still open, at the limit
    std::string out, err;   // what it wrote to a captured descriptor
};

inline ProgramResult RunProgram(const std::vector<std::string> &args, const RunOptions &options = {}) {
    ProgramResult result;
    if (args.empty()) {
        result.spawnError = EINVAL;
        return result;
    }
    const Stdio *stdio[3] = {&options.in, &options.out, &options.err};
    std::string *sinks[3] = {nullptr, &result.out, &result.err};
    int pipes[3][2] = {{-1, -1}, {-1, -1}, {-1, -1}};
    auto closeAll = [&] {
        for (auto &p : pipes) {
            for (int &fd : p) {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
        }
    };
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    for (int fd = 0; fd < 3; ++fd) {
        switch (stdio[fd]->kind) {
        case Stdio::Kind::Inherit:
            break;
        case Stdio::Kind::Capture:
            if (fd == 0) {
                posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
                break;
            }
            if (::pipe2(pipes[fd], O_CLOEXEC) != 0) {
                result.spawnError = errno;
                posix_spawn_file_actions_destroy(&fa);
                closeAll();
                return result;
            }
            posix_spawn_file_actions_adddup2(&fa, pipes[fd][1], fd);
            break;
        case Stdio::Kind::Close:
            posix_spawn_file_actions_addclose(&fa, fd);
            break;
        case Stdio::Kind::Open:
            posix_spawn_file_actions_addopen(&fa, fd, stdio[fd]->path.c_str(), stdio[fd]->flags, 0600);
            break;
        }
    }
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
    std::vector<char *> argv, envp;
    for (const auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (options.env) {
        for (const auto &e : *options.env) envp.push_back(const_cast<char *>(e.c_str()));
        envp.push_back(nullptr);
    }
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), options.env ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&fa);
    for (auto &p : pipes) {
        if (p[1] >= 0) ::close(p[1]);
        p[1] = -1;
    }
    if (rc != 0) {
        result.spawnError = rc;
        closeAll();
        return result;
    }

    // Waits for the output's end of file and for the exit together: a
    // descriptor for the process (pidfd) wakes the poll when it exits; where
    // there is none, the exit is looked for at short intervals.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    bool exited = false;
    auto reapIfDone = [&] {
        int ws = 0;
        pid_t got;
        while ((got = ::waitpid(pid, &ws, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (got == pid) {
            exited = true;
            result.waitStatus = ws;
        }
    };
    for (;;) {
        pollfd fds[3];
        int which[3];
        nfds_t n = 0;
        for (int fd = 1; fd < 3; ++fd) {
            if (pipes[fd][0] >= 0) {
                fds[n] = {pipes[fd][0], POLLIN, 0};
                which[n++] = fd;
            }
        }
        if (!exited && pidfd >= 0) {
            fds[n] = {pidfd, POLLIN, 0};
            which[n++] = -1;
        }
        if (n == 0 && exited) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timedOut = true;
            break;
        }
        int wait = static_cast<int>(!exited && pidfd < 0 ? std::min<long long>(left.count(), 10) : left.count());
        int ready = ::poll(fds, n, wait);
        if (ready < 0 && errno != EINTR) {
            result.timedOut = true;
            break;
        }
        for (nfds_t i = 0; ready > 0 && i < n; ++i) {
            if (fds[i].revents == 0 || which[i] < 0) continue;
            char buf[4096];
            ssize_t got = ::read(fds[i].fd, buf, sizeof buf);
            if (got > 0) {
                sinks[which[i]]->append(buf, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(pipes[which[i]][0]);
                pipes[which[i]][0] = -1;
            }
        }
        if (!exited) reapIfDone();
    }
    if (!exited) {
        ::kill(pid, SIGKILL);
        int ws = 0;
        while (::waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
        }
        result.waitStatus = ws;
    }
    if (pidfd >= 0) ::close(pidfd);
    closeAll();
    result.status = !result.timedOut && WIFEXITED(result.waitStatus) ? WEXITSTATUS(result.waitStatus) : -1;
    return result;
}

}  // namespace pm::testsupport
