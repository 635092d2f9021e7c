#include "posix/session_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/text.h"

namespace pm {
namespace {

// How long a tmux client may take to hand its command to the server.
constexpr int kTmuxTimeoutMs = 10000;

// How long a started terminal has to fail "at once". A terminal that cannot
// run here (a display it cannot open, a launcher with nothing to launch)
// ends within tens of milliseconds on an idle machine. One that works stays
// up, or its launcher hands the window to a server and exits 0; an exit 0
// ends the wait at once, so only a terminal that stays up costs the whole
// window (wall time, no work) before the start returns.
constexpr int kStartGraceMs = 200;

// Characters a shell path may hold to be passed to a terminal that names the
// program to run: some terminals split that text themselves.
bool IsPlainPath(std::string_view path) {
    if (path.empty() || path[0] != '/') return false;
    for (char c : path) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                  c == '.' || c == '_' || c == '-' || c == '+';
        if (!ok) return false;
    }
    return true;
}

std::string PasswdShell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<size_t>(size) : 16384);
    struct passwd pw;
    struct passwd *result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
        result->pw_shell != nullptr && result->pw_shell[0] == '/') {
        return result->pw_shell;
    }
    return {};
}

std::string CurrentDirectory() {
    std::vector<char> buf(4096);
    while (::getcwd(buf.data(), buf.size()) == nullptr) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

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

// Starts argv[0] with argv and envp in a new session, with default signal
// dispositions, an empty signal mask and only descriptors 0 to 2 open (one
// that KeepForChild refuses gets /dev/null). posix_spawn creates the child
// without copying the caller and reports a failed exec as its result, and
// it is safe in a process with threads. Returns 0 and the pid, or an errno.
int Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &envp, pid_t *pid) {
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
    if (rc == 0) rc = ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    if (rc == 0) rc = ::posix_spawn(pid, argv[0].c_str(), &actions, &attr, cargv.ptrs.data(), cenvp.ptrs.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attr);
    return rc;
}

void WaitReap(pid_t pid, int *status) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = st;
}

// Children whose reaper thread could not be started; the next start reaps
// those that have ended.
std::mutex unreaped_mutex;
std::vector<pid_t> unreaped;

void ReapLeftovers() {
    std::lock_guard<std::mutex> lock(unreaped_mutex);
    std::erase_if(unreaped, [](pid_t pid) {
        int st;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

void *ReaperThread(void *arg) {
    WaitReap(static_cast<pid_t>(reinterpret_cast<intptr_t>(arg)), nullptr);
    return nullptr;
}

// A session is independent of Pathmoor, but while Pathmoor runs the
// terminal is its child: a small detached thread waits for it, so its end
// never leaves a zombie however long the program runs.
void ReapWhenDone(pid_t pid) {
    pthread_attr_t attr;
    bool started = false;
    if (::pthread_attr_init(&attr) == 0) {
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attr, 64 * 1024);
        // The reaper takes no signal meant for the program's own threads.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t tid;
        started = ::pthread_create(&tid, &attr, ReaperThread, reinterpret_cast<void *>(static_cast<intptr_t>(pid))) == 0;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::pthread_attr_destroy(&attr);
    }
    if (!started) {
        std::lock_guard<std::mutex> lock(unreaped_mutex);
        unreaped.push_back(pid);
    }
}

// Runs argv as a direct child and waits for it, up to timeoutMs. Returns 0
// with its exit status in *status, or the errno of a failed start.
int RunAndWait(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int timeoutMs,
               int *status) {
    pid_t pid = 0;
    if (int err = Spawn(argv, envp, &pid); err != 0) return err;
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

void ReportFailure(const std::string &what) {
    std::string line = "pathmoor: " + EscapeForTerminal(what) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// tmux expands formats in the values of new-window's -c and -n, and a
// format's #(...) runs a shell command; "##" is its literal '#', so a
// directory named "#(rm -rf ~)" stays a name.
std::string TmuxLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '#') out += '#';
    }
    return out;
}

// Says which of the display variables are unset and which are set but
// empty: an empty one is a different mistake to look for.
std::string NoDisplayState() {
    const char *x = std::getenv("DISPLAY");
    const char *w = std::getenv("WAYLAND_DISPLAY");
    const char *xs = x == nullptr ? "unset" : "empty";
    const char *ws = w == nullptr ? "unset" : "empty";
    if (std::strcmp(xs, ws) == 0) return std::string("DISPLAY and WAYLAND_DISPLAY are ") + xs;
    return std::string("DISPLAY is ") + xs + " and WAYLAND_DISPLAY is " + ws;
}

// What to do when a start failed with err for lack of something every
// start needs, or empty for any other failure.
std::string ShortageHint(int err) {
    switch (err) {
    case E2BIG:
        return "the environment and arguments are too large for a new program: unset large environment variables";
    case EAGAIN:
        return "the limit on processes is reached: end some programs or raise the limit (ulimit -u)";
    case ENOMEM:
        return "there is not enough memory to start a program: end some programs";
    default:
        return {};
    }
}

// The user's shell for a session, saying on standard error when $SHELL
// names something that cannot run: a terminal told to run it would vanish
// at once, some reporting success.
std::string SessionShell() {
    std::string why;
    std::string shell = UserShell(&why);
    if (!why.empty()) ReportFailure(why + "; the session runs " + shell + " instead");
    return shell;
}

APIRET StartInTmux(const std::string &title, const std::string &dir) {
    std::string tmux = ResolveProgram("tmux");
    if (tmux.empty()) {
        ReportFailure(
            "cannot open a command window: there is no graphical display and tmux is not on PATH; "
            "run Pathmoor from a desktop session");
        return ERROR_SMG_NO_DISPLAY;
    }
    std::vector<std::string> argv{tmux, "new-window"};
    if (!dir.empty()) {
        argv.emplace_back("-c");
        argv.push_back(TmuxLiteral(dir));
    }
    argv.emplace_back("-n");
    argv.push_back(TmuxLiteral(LossyUtf8(title)));
    int status = 0;
    int err = RunAndWait(argv, SessionEnvironment(dir, SessionShell()), kTmuxTimeoutMs, &status);
    if (err != 0) {
        ReportFailure("cannot open a tmux window: " + tmux + ": " + std::strerror(err));
        return ERROR_SMG_START_FAILED;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string how = WIFEXITED(status) ? "exited with status " + std::to_string(WEXITSTATUS(status))
                                            : "was killed by signal " + std::to_string(WTERMSIG(status));
        ReportFailure("cannot open a tmux window: " + tmux + " new-window " + how +
                      "; check that the tmux server named by $TMUX is running");
        return ERROR_SMG_START_FAILED;
    }
    return NO_ERROR;
}

}  // namespace


std::string ShellProblem(const std::string &path) {
    if (path.empty() || path[0] != '/') return "not an absolute path";
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (::access(path.c_str(), X_OK) != 0) return std::strerror(errno);
    return {};
}

std::string UserShell(std::string *why) {
    if (why) why->clear();
    std::string shell = GetEnv("SHELL");
    if (!shell.empty()) {
        std::string problem = ShellProblem(shell);
        if (problem.empty()) return shell;
        if (why) *why = "$SHELL=" + shell + " cannot run (" + problem + ")";
    }
    shell = PasswdShell();
    return !shell.empty() && ShellProblem(shell).empty() ? shell : std::string("/bin/sh");
}

std::vector<std::string> SessionEnvironment(const std::string &pwd, const std::string &shell) {
    std::vector<std::string> env;
    for (char **e = environ; e != nullptr && *e != nullptr; ++e) {
        std::string_view entry(*e);
        std::string_view name = entry.substr(0, entry.find('='));
        if (name == "DESKTOP_STARTUP_ID" || name == "DESKTOP_AUTOSTART_ID" || name == "PWD" || name == "SHELL")
            continue;
        env.emplace_back(entry);
    }
    if (!pwd.empty()) env.push_back("PWD=" + pwd);
    if (!shell.empty()) env.push_back("SHELL=" + shell);
    return env;
}


int SpawnChecked(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int graceMs,
                 int *pidOut, int *statusOut) {
    if (pidOut) *pidOut = 0;
    if (statusOut) *statusOut = 0;
    if (argv.empty()) return EINVAL;
    ReapLeftovers();
    pid_t pid = 0;
    if (int err = Spawn(argv, envp, &pid); err != 0) return err;
    if (pidOut) *pidOut = pid;
    int status = 0;
    if (!WaitEnded(pid, graceMs, &status)) {
        ReapWhenDone(pid);
        return 0;
    }
    if (statusOut) *statusOut = status;
    return (WIFEXITED(status) && WEXITSTATUS(status) == 0) ? 0 : ECHILD;
}

std::string DescribeEnd(int status) {
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status)) + " at once";
    return "exited at once with status " + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : status);
}

APIRET LinuxSession::StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) {
    if (pidSession) *pidSession = 0;
    if (ppid) *ppid = 0;
    std::string title = sd.PgmTitle ? sd.PgmTitle : "";
    std::string dir = CurrentDirectory();

    if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) {
        if (!GetEnv("TMUX").empty()) return StartInTmux(title, dir);
        ReportFailure("cannot open a command window: there is no graphical display (" + NoDisplayState() +
                      ") and this is not inside tmux; run Pathmoor from a desktop session or inside tmux");
        return ERROR_SMG_NO_DISPLAY;
    }

    std::string shell = SessionShell();
    // Read only when a terminal that ignores $SHELL comes up: the password
    // database can be slow to ask.
    std::optional<std::string> passwdShell;
    std::vector<std::string> env = SessionEnvironment(dir, shell);
    std::vector<std::string> notes;
    std::vector<std::string> failures;
    // The first failure that says the system lacked something to start any
    // program with (errno): no other terminal would fare better.
    int shortage = 0;
    std::string chosen;
    int pid = 0;
    bool started = ForEachTerminal(
        [&](const TerminalChoice &choice) {
            TerminalRequest request{choice.program, title, dir, {}};
            // A terminal that ignores $SHELL is told the shell, when it is not
            // the one it would run anyway and its path is plain enough to
            // survive the terminal's own splitting.
            if (choice.info && choice.info->shell == ShellSource::Passwd) {
                if (!passwdShell) passwdShell = PasswdShell();
                if (shell != *passwdShell && IsPlainPath(shell)) request.shell = shell;
            }
            int status = 0;
            int err = SpawnChecked(BuildTerminalArgv(choice.info, request), env, kStartGraceMs, &pid, &status);
            if (err == 0) {
                chosen = choice.program;
                return true;
            }
            // A program that ran but ended at once with a failure cannot
            // run here (no display it can open, a launcher with nothing to
            // launch): the next one is tried.
            failures.push_back(choice.program + " (" + (err == ECHILD ? DescribeEnd(status) : std::strerror(err)) +
                               ")");
            if (shortage == 0 && !ShortageHint(err).empty()) shortage = err;
            return false;
        },
        &notes);
    if (started) {
        if (pidSession) *pidSession = static_cast<ULONG>(pid);
        if (ppid) *ppid = static_cast<PID>(pid);
        // The user chose the ones that failed (or the desktop did): one
        // line says which, and what opened instead.
        if (!failures.empty())
            ReportFailure("could not start " + Join(failures, ", ") + "; opened " + chosen + " instead");
        return NO_ERROR;
    }
    std::string what = "cannot open a command window: ";
    if (!failures.empty()) {
        what += "could not start " + Join(failures, ", ");
        // Where the system lacked room or processes, the sources that
        // offered nothing are beside the point.
        if (!notes.empty() && shortage == 0) what += "; " + Join(notes, "; ");
    } else {
        what += "no terminal emulator found (" + Join(notes, "; ") + ")";
    }
    // A terminal that is installed but could not be started for lack of
    // room or processes needs no other terminal: the line names the cause.
    what += shortage != 0 ? "; " + ShortageHint(shortage) : "; install a terminal emulator or set $TERMINAL to one";
    ReportFailure(what);
    return ERROR_SMG_START_FAILED;
}

}  // namespace pm
