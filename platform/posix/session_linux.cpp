// The session manager on Linux; see session_linux.h.
#include "posix/session_linux.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "platform/text.h"
#include "posix/codeset.h"
#include "posix/kernel_posix.h"
#include "posix/start_watch.h"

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

// Where a session starts: the kernel's current directory, which it may hold
// by name alone while the process rests in "/", or by descriptor; else, with
// a kernel that is not this host's, the one it names, else the process's own.
posix::PosixKernel::SessionFolder StartFolder() {
    if (posix::PosixKernel *kernel = posix::InstalledPosixKernel()) return kernel->FolderForSession();
    posix::PosixKernel::SessionFolder folder;
    std::vector<char> buf(CCHMAXPATH);
    ULONG cb = static_cast<ULONG>(buf.size());
    folder.name = Kernel().QueryCurrentDir(0, reinterpret_cast<PBYTE>(buf.data()), &cb) == NO_ERROR
                      ? std::string(buf.data())
                      : posix::ProcessDirectory();
    return folder;
}

// Closes a descriptor when it goes out of scope.
struct ClosedAtEnd {
    int fd;
    ~ClosedAtEnd() {
        if (fd >= 0) ::close(fd);
    }
};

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

APIRET StartInTmux(const std::string &title, const std::string &dir, const std::string &enter, int enterFd) {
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
    argv.push_back(TmuxLiteral(LocaleToUtf8(title)));
    int status = 0;
    int err = RunAndWait(argv, SessionEnvironment(dir, SessionShell()), kTmuxTimeoutMs, &status, enter, enterFd);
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

APIRET LinuxSession::StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) {
    if (pidSession) *pidSession = 0;
    if (ppid) *ppid = 0;
    std::string title = sd.PgmTitle ? sd.PgmTitle : "";
    posix::PosixKernel::SessionFolder folder = StartFolder();
    ClosedAtEnd heldFd{folder.fd};
    // A remembered folder that can no longer be entered is no terminal's
    // failure: the session opens in the user's home (or "/"), and says so.
    if (!folder.left.empty())
        ReportFailure("cannot enter the folder " + folder.left + " (" + folder.why + "); the command window opens in " +
                      folder.name + " instead");
    // Held by descriptor, the folder has no name a terminal could use: it
    // is entered through the descriptor and inherited, and PWD is left out.
    const std::string dir = folder.fd >= 0 ? std::string() : folder.name;
    // The kernel may hold its current directory by name alone: the terminal
    // is then started in it, as it would otherwise inherit it.
    const std::string enter = folder.fd < 0 && dir != posix::ProcessDirectory() ? dir : std::string();

    if (GetEnv("DISPLAY").empty() && GetEnv("WAYLAND_DISPLAY").empty()) {
        if (!GetEnv("TMUX").empty()) return StartInTmux(title, dir, enter, folder.fd);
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
            if (NamesShell(choice)) {
                if (!passwdShell) passwdShell = PasswdShell();
                if (shell != *passwdShell && IsPlainPath(shell)) request.shell = shell;
            }
            int status = 0;
            int err =
                SpawnChecked(BuildChoiceArgv(choice, request), env, kStartGraceMs, &pid, &status, enter, folder.fd);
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
