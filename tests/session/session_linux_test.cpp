// The start of a session on Linux through a stub terminal
// (session_linux.cpp): the user's shell, the state the terminal starts with,
// no shell between the program and the terminal, the failures and their one
// line on standard error, tmux without a display, and no child or descriptor
// left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support.h"

namespace {

using pmtest::PasswdShellForTest;
using pmtest::Sandbox;
using pmtest::StderrCapture;
namespace fs = std::filesystem;

// $SHELL is the shell only when it names an executable file by an absolute
// path; otherwise the password entry's shell is, and why is said.
TEST(SessionShell, UserShellFallsBackToThePasswordEntry) {
    Sandbox box;
    const std::string shell = box.Install("my shell");
    const std::string text = box.Write("shell.txt", "#!/bin/sh\n", 0644);
    struct Case {
        std::optional<std::string> value;  // $SHELL, or unset
        std::string expected;
        std::string why;
    } cases[] = {
        {shell, shell, ""},
        {std::nullopt, PasswdShellForTest(), ""},
        {"", PasswdShellForTest(), ""},
        // Relative: it would be looked up from the target directory.
        {"zsh", PasswdShellForTest(), "$SHELL=zsh cannot run (not an absolute path)"},
        {"/nonexistent/shell", PasswdShellForTest(),
         "$SHELL=/nonexistent/shell cannot run (No such file or directory)"},
        {box.bin(), PasswdShellForTest(), "$SHELL=" + box.bin() + " cannot run (not a regular file)"},
        {text, PasswdShellForTest(), "$SHELL=" + text + " cannot run (Permission denied)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value.value_or("(unset)"));
        if (c.value) {
            ::setenv("SHELL", c.value->c_str(), 1);
        } else {
            ::unsetenv("SHELL");
        }
        std::string why = "left over";
        EXPECT_EQ(pm::UserShell(&why), c.expected);
        EXPECT_EQ(why, c.why);
    }
}

// A $SHELL that cannot run is replaced for the terminal, and standard error
// says so: a terminal told to run it would vanish at once.
TEST(SessionShell, ShellThatCannotRunIsReplacedAndReported) {
    Sandbox box;
    box.Install("xterm");
    ::setenv("SHELL", "/nonexistent/shell", 1);
    StderrCapture err;
    ASSERT_EQ(box.Start(), NO_ERROR);
    EXPECT_EQ(err.Stop(), "pathmoor: $SHELL=/nonexistent/shell cannot run (No such file or directory); the session "
                          "runs " + PasswdShellForTest() + " instead\n");
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->env["SHELL"], PasswdShellForTest());
}

// The terminal starts clean whatever state the starting process is in: new
// session, default dispositions, empty mask, descriptors 0 to 2 only, PWD
// right, startup ids gone.
TEST(SessionHygiene, TerminalStartsWithACleanState) {
    Sandbox box;
    box.Install("xterm");
    ::setenv("DESKTOP_STARTUP_ID", "launcher-123", 1);
    ::setenv("DESKTOP_AUTOSTART_ID", "autostart-456", 1);
    ::setenv("PWD", "/somewhere/else", 1);
    ::setenv("PATHMOOR_TEST_KEEP", "kept", 1);
    struct sigaction ign{}, oldInt{}, oldTerm{};
    ign.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ign, &oldInt);
    struct sigaction handler{};
    handler.sa_handler = [](int) {};
    ::sigaction(SIGTERM, &handler, &oldTerm);
    sigset_t block, oldMask;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigaddset(&block, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &block, &oldMask);
    int leaked = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
    int leaked2 = ::dup2(leaked, 37);

    ULONG sid = 0;
    PID pid = 0;
    APIRET rc = box.Start(&sid, &pid);

    ::close(leaked);
    ::close(leaked2);
    ::pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);

    ASSERT_EQ(rc, NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->sid, rec->pid) << "the terminal leads a session of its own";
    EXPECT_NE(rec->sid, static_cast<long>(::getsid(0)));
    EXPECT_EQ(static_cast<long>(pid), rec->pid);
    EXPECT_EQ(static_cast<long>(sid), rec->sid);
    EXPECT_EQ(rec->sigblk, "0000000000000000");
    EXPECT_EQ(rec->sigign, "0000000000000000");
    EXPECT_EQ(std::set<int>(rec->fds.begin(), rec->fds.end()), (std::set<int>{0, 1, 2}));
    ASSERT_TRUE(rec->pwd);
    EXPECT_EQ(*rec->pwd, box.target());
    EXPECT_EQ(rec->cwd, box.target());
    EXPECT_EQ(rec->env.count("DESKTOP_STARTUP_ID"), 0u);
    EXPECT_EQ(rec->env.count("DESKTOP_AUTOSTART_ID"), 0u);
    EXPECT_EQ(rec->env["PATHMOOR_TEST_KEEP"], "kept");
    EXPECT_EQ(rec->env["SHELL"], "/bin/sh");
}

// A program started with its standard descriptors closed still gives the
// terminal all three, and the status pipe never takes their place.
TEST(SessionHygiene, ClosedStandardDescriptorsAreFilled) {
    Sandbox box;
    box.Install("xterm");
    int saved0 = ::dup(0), saved1 = ::dup(1);
    ::close(0);
    ::close(1);
    APIRET rc = box.Start();
    ::dup2(saved0, 0);
    ::dup2(saved1, 1);
    ::close(saved0);
    ::close(saved1);
    ASSERT_EQ(rc, NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(std::set<int>(rec->fds.begin(), rec->fds.end()), (std::set<int>{0, 1, 2}));
}

// A caller that reads Pathmoor's output through a pipe or a socket pair gets
// end-of-file as soon as Pathmoor is done: the terminal gets /dev/null in
// place of either, and keeps a terminal, a file or a socket that leads to a
// named one (a log service).
TEST(SessionHygiene, PipesAreNotPassedOn) {
    auto devino = [](int fd) {
        struct stat st;
        EXPECT_EQ(::fstat(fd, &st), 0);
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    struct stat nullSt;
    ASSERT_EQ(::stat("/dev/null", &nullSt), 0);
    const std::string devNull = std::to_string(nullSt.st_dev) + ":" + std::to_string(nullSt.st_ino);

    Sandbox box;
    box.Install("xterm");
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    int sock[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sock), 0);
    std::string file = box.root() + "/err.log";
    int fileFd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fileFd, 0);
    const std::string fileId = devino(fileFd), sockId = devino(sock[0]);

    int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
    ::dup2(sock[0], 0);
    ::dup2(pipeFds[1], 1);
    ::dup2(fileFd, 2);
    APIRET rc = box.Start();
    for (int fd = 0; fd <= 2; ++fd) {
        ::dup2(saved[fd], fd);
        ::close(saved[fd]);
    }
    ::close(pipeFds[1]);
    ::close(sock[0]);
    ::close(sock[1]);
    ::close(fileFd);
    ASSERT_EQ(rc, NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->stdFds[0], devNull);
    EXPECT_EQ(rec->stdFds[1], devNull);
    EXPECT_EQ(rec->stdFds[2], fileId);
    ::close(pipeFds[0]);
}

// A socket connected to a log service, listening on a path (the journal's
// stream socket) or on an abstract name, is handed on as it is.
TEST(SessionHygiene, SocketsToNamedSocketsArePassedOn) {
    auto devino = [](int fd) {
        struct stat st;
        EXPECT_EQ(::fstat(fd, &st), 0);
        return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    };
    Sandbox box;
    box.Install("xterm");
    // One client on a path, one on an abstract name (a zero byte first).
    const std::string names[] = {box.root() + "/log.sock", std::string(1, '\0') + "pathmoor-test-log-" + box.root()};
    int servers[2], clients[2];
    for (int i = 0; i < 2; ++i) {
        struct sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        ASSERT_LT(names[i].size(), sizeof addr.sun_path);
        std::memcpy(addr.sun_path, names[i].data(), names[i].size());
        socklen_t len = static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + names[i].size() +
                                               (names[i][0] == '\0' ? 0 : 1));
        servers[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        clients[i] = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(::bind(servers[i], reinterpret_cast<struct sockaddr *>(&addr), len), 0);
        ASSERT_EQ(::listen(servers[i], 1), 0);
        ASSERT_EQ(::connect(clients[i], reinterpret_cast<struct sockaddr *>(&addr), len), 0);
    }
    const std::string pathId = devino(clients[0]), abstractId = devino(clients[1]);
    int saved[2] = {::dup(1), ::dup(2)};
    ::dup2(clients[0], 1);
    ::dup2(clients[1], 2);
    APIRET rc = box.Start();
    ::dup2(saved[0], 1);
    ::dup2(saved[1], 2);
    for (int fd : {saved[0], saved[1], servers[0], servers[1], clients[0], clients[1]}) ::close(fd);
    ASSERT_EQ(rc, NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->stdFds[1], pathId);
    EXPECT_EQ(rec->stdFds[2], abstractId);
}

// Names that a shell would expand stay plain text all the way: no shell
// ever sees them.
TEST(SessionSafety, NoShellEverRuns) {
    for (const std::string name : {"$(touch marker)", "`touch marker`", "x; touch marker", "-rf $(touch marker)"}) {
        SCOPED_TRACE(name);
        Sandbox box(name);
        box.Install("xterm");
        ::setenv("TERMINAL", "xterm; touch marker", 1);
        ASSERT_EQ(box.Start(), NO_ERROR);
        auto rec = box.WaitRecord();
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->argv.back(), "Command Prompt - " + box.target());
        EXPECT_EQ(rec->cwd, box.target());
        EXPECT_FALSE(fs::exists(box.target() + "/marker"));
        EXPECT_FALSE(fs::exists(box.root() + "/marker"));
        EXPECT_FALSE(fs::exists("/marker"));
    }
}

// Failures: one line on standard error that says what was tried and what to
// do, with control characters escaped, and a non-zero code.
TEST(SessionFailure, NoTerminalFound) {
    Sandbox box;
    ::setenv("TERMINAL", "gone\x1b]0;owned\x07", 1);
    StderrCapture err;
    APIRET rc = box.Start();
    std::string text = err.Stop();
    EXPECT_EQ(rc, static_cast<APIRET>(ERROR_SMG_START_FAILED));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_NE(text.find("gone\\x1b]0;owned\\x07"), std::string::npos) << text;
    EXPECT_NE(text.find("set $TERMINAL"), std::string::npos) << text;
    EXPECT_NE(text.find("xterm"), std::string::npos) << text;
    EXPECT_NE(text.find("x-terminal-emulator"), std::string::npos) << text;
}

TEST(SessionFailure, TerminalThatCannotBeExecutedIsReportedAndTheNextIsTried) {
    Sandbox box;
    box.Write("bin/broken-term", "not a program", 0755);  // ENOEXEC
    ::setenv("TERMINAL", "broken-term", 1);
    {
        StderrCapture err;
        APIRET rc = box.Start();
        std::string text = err.Stop();
        EXPECT_EQ(rc, static_cast<APIRET>(ERROR_SMG_START_FAILED));
        EXPECT_NE(text.find(box.bin() + "/broken-term (Exec format error)"), std::string::npos) << text;
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    }
    box.Install("xterm");
    StderrCapture err;
    EXPECT_EQ(box.Start(), NO_ERROR);
    // The next one opened; one line still says what the chosen one did.
    EXPECT_EQ(err.Stop(), "pathmoor: could not start " + box.bin() + "/broken-term (Exec format error); opened " +
                              box.bin() + "/xterm instead\n");
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->argv[0], box.bin() + "/xterm");
}

// The records of every stub started, in the order they were started (the
// stub names its records so that they sort so).
std::vector<pmtest::Record> RecordsIn(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp") == std::string::npos) names.push_back(e.path().string());
    std::sort(names.begin(), names.end());
    std::vector<pmtest::Record> out;
    for (const auto &name : names)
        if (auto rec = pmtest::ParseRecord(name)) out.push_back(*rec);
    return out;
}

// A chosen program that runs but ends at once with a failure did not open a
// session: it is reported with its status, and the next one is tried. One
// that exits 0 at once (a launcher that handed the window to a server), is
// closed from outside or still runs when the wait is over has opened one.
TEST(SessionFailure, ProgramThatEndsAtOnceWithAFailureIsReportedAndTheNextIsTried) {
    struct Case {
        const char *name;
        std::string chosenScript;  // what $TERMINAL runs before it execs the stub
        std::string xtermScript;   // the same for xterm, the next choice
        size_t records;            // stubs that ran
        APIRET rc;
        std::vector<std::string> err;  // in the one line on standard error, @ standing for bin/
    } cases[] = {
        {"exits 1 at once", "export PATHMOOR_STUB_EXIT=1", "", 2, NO_ERROR,
         {"pathmoor: could not start @chosen-term (exited at once with status 1); opened @xterm instead\n"}},
        {"aborts at once", "kill -ABRT $$", "", 1, NO_ERROR,
         {"pathmoor: could not start @chosen-term (killed by signal 6 at once); opened @xterm instead\n"}},
        // Ended by someone else while the start is watched (the test or the
        // person closed it, the session ended): it ran, and no second
        // terminal opens in its place.
        {"closed from outside at once (SIGKILL)", "kill -KILL $$", "", 0, NO_ERROR, {}},
        {"closed from outside at once (SIGTERM)", "kill -TERM $$", "", 0, NO_ERROR, {}},
        {"closed from outside at once (SIGHUP)", "kill -HUP $$", "", 0, NO_ERROR, {}},
        {"every choice fails", "export PATHMOOR_STUB_EXIT=3", "export PATHMOOR_STUB_EXIT=4", 2, ERROR_SMG_START_FAILED,
         {"pathmoor: cannot open a command window: could not start @chosen-term (exited at once with status 3), "
          "@xterm (exited at once with status 4); ",
          "; install a terminal emulator or set $TERMINAL to one\n"}},
        {"exits 0 at once", "export PATHMOOR_STUB_EXIT=0", "", 1, NO_ERROR, {}},
        // Still running when the wait ends: started, whatever it does later.
        {"fails only later", "export PATHMOOR_STUB_SLEEP=1 PATHMOOR_STUB_EXIT=1", "", 1, NO_ERROR, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        std::string records = box.root() + "/records/";
        fs::create_directories(records);
        ::setenv("PATHMOOR_STUB_RECORD", records.c_str(), 1);
        std::string stub = box.Install("stub", box.root());
        for (auto [name, script] : {std::pair{"chosen-term", c.chosenScript}, std::pair{"xterm", c.xtermScript}})
            box.Write(std::string("bin/") + name, "#!/bin/sh\n" + script + "\nexec '" + stub + "' \"$@\"\n", 0755);
        ::setenv("TERMINAL", "chosen-term", 1);
        StderrCapture err;
        auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(box.Start(), c.rc);
        auto took = std::chrono::steady_clock::now() - before;
        std::string text = err.Stop();
        for (std::string part : c.err) {
            for (size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, box.bin() + "/");
            EXPECT_NE(text.find(part), std::string::npos) << text;
        }
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.err.empty() ? 0 : 1) << text;
        // The wait is bounded, and far shorter than the sleeping stub's life.
        EXPECT_LT(took, std::chrono::milliseconds(900));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (RecordsIn(records).size() < c.records && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto recs = RecordsIn(records);
        ASSERT_EQ(recs.size(), c.records);
        for (const auto &rec : recs) EXPECT_EQ(rec.cwd, box.target());
        // $TERMINAL's program is unknown and gets no options; xterm, when it
        // was tried, came last and got the title.
        bool xtermTried = c.records == 2 || c.rc != NO_ERROR || !c.err.empty();
        if (!recs.empty()) {
            EXPECT_EQ(recs.back().argv.size() > 1 ? recs.back().argv.back() : "", xtermTried ? box.title() : "");
        }
    }
}

// Without a graphical display the session opens in tmux, or not at all.
TEST(SessionTmux, NoDisplayUsesTmuxOrFails) {
    struct Case {
        const char *name;
        bool tmuxEnv;
        bool tmuxInstalled;
        const char *tmuxExit;
        APIRET rc;
        const char *message;  // part of the error line, or null
        const char *display = nullptr;  // DISPLAY's value; null: unset
        const char *wayland = nullptr;  // WAYLAND_DISPLAY's value; null: unset
    } cases[] = {
        {"inside tmux", true, true, "", NO_ERROR, nullptr},
        {"tmux refuses", true, true, "1", ERROR_SMG_START_FAILED, "exited with status 1"},
        {"no tmux program", true, false, "", ERROR_SMG_NO_DISPLAY, "tmux is not on PATH"},
        {"not inside tmux", false, true, "", ERROR_SMG_NO_DISPLAY, "(DISPLAY and WAYLAND_DISPLAY are unset)"},
        // Set but empty is no display either, and is called what it is.
        {"DISPLAY empty", false, true, "", ERROR_SMG_NO_DISPLAY, "(DISPLAY is empty and WAYLAND_DISPLAY is unset)",
         ""},
        {"both empty", false, true, "", ERROR_SMG_NO_DISPLAY, "(DISPLAY and WAYLAND_DISPLAY are empty)", "", ""},
        {"DISPLAY empty, inside tmux", true, true, "", NO_ERROR, nullptr, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        box.Install("xterm");  // present, but useless without a display
        if (c.tmuxInstalled) box.Install("tmux");
        ::unsetenv("DISPLAY");
        if (c.display) ::setenv("DISPLAY", c.display, 1);
        if (c.wayland) ::setenv("WAYLAND_DISPLAY", c.wayland, 1);
        if (c.tmuxEnv) ::setenv("TMUX", "/tmp/tmux-0/default,1,0", 1);
        ::setenv("PATHMOOR_STUB_EXIT", c.tmuxExit, 1);
        StderrCapture err;
        APIRET rc = box.Start();
        std::string text = err.Stop();
        EXPECT_EQ(rc, c.rc);
        if (c.message) {
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
            EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        if (c.tmuxEnv && c.tmuxInstalled) {
            // tmux is waited for, so its record is already there.
            auto rec = pmtest::ParseRecord(box.record());
            ASSERT_TRUE(rec);
            EXPECT_EQ(rec->argv, (std::vector<std::string>{box.bin() + "/tmux", "new-window", "-c", box.target(),
                                                           "-n", "Command Prompt - " + box.target()}));
        } else {
            EXPECT_FALSE(fs::exists(box.record())) << "nothing may start";
        }
    }
}

TEST(SessionTmux, WaylandAloneCountsAsADisplay) {
    Sandbox box;
    box.Install("foot");
    ::unsetenv("DISPLAY");
    ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ASSERT_EQ(box.Start(), NO_ERROR);
    auto rec = box.WaitRecord();
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->argv[0], box.bin() + "/foot");
}

// Whether this process has any child left, running or a zombie, and whether
// one of them is a zombie; neither question reaps anything.
struct ChildState {
    bool any;
    bool zombie;
};
ChildState Children() {
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return {false, false};
    return {true, info.si_pid != 0};
}

// The window route starts many sessions from one long-lived process with
// several threads: once the terminals have ended, none may be left as a
// zombie, and no descriptor may be left open.
TEST(SessionProcesses, ManyStartsLeaveNoZombieAndNoDescriptor) {
    Sandbox box;
    box.Install("xterm");
    std::string dir = box.root() + "/records/";
    fs::create_directories(dir);
    ::setenv("PATHMOOR_STUB_RECORD", dir.c_str(), 1);
    ASSERT_EQ(::chdir(box.target().c_str()), 0);
    std::vector<int> fdsBefore = pmtest::OpenFds();

    constexpr int kStarts = 40;
    std::atomic<bool> stop{false};
    std::thread busy([&] {  // another thread, as the window route has
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    std::vector<PID> pids;
    std::thread worker([&] {
        for (int i = 0; i < kStarts; ++i) {
            PID pid = 0;
            if (box.Start(nullptr, &pid) == NO_ERROR) pids.push_back(pid);
        }
    });
    worker.join();
    stop = true;
    busy.join();
    ASSERT_EQ(pids.size(), static_cast<size_t>(kStarts));
    // Every stub left its record, which names its pid.
    auto recorded = [&] {
        std::vector<PID> found;
        for (const auto &rec : RecordsIn(dir)) found.push_back(static_cast<PID>(rec.pid));
        std::sort(found.begin(), found.end());
        return found;
    };
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (recorded().size() < pids.size() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::sort(pids.begin(), pids.end());
    EXPECT_EQ(recorded(), pids);
    // Each stub exits right after its record; every one must be reaped.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Children().any && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ChildState left = Children();
    EXPECT_FALSE(left.any) << (left.zombie ? "a zombie is left" : "a child is still running");
    EXPECT_EQ(pmtest::OpenFds(), fdsBefore);
}

// A terminal that is still running is not waited for by the start, and it
// is reaped once it ends.
TEST(SessionProcesses, LongRunningTerminalIsReapedWhenItEnds) {
    Sandbox box;
    box.Install("xterm");
    ::setenv("PATHMOOR_STUB_SLEEP", "1", 1);
    auto before = std::chrono::steady_clock::now();
    PID pid = 0;
    ASSERT_EQ(box.Start(nullptr, &pid), NO_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));
    ASSERT_TRUE(box.WaitRecord());
    EXPECT_TRUE(Children().any);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Children().any && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Children().any);
    EXPECT_EQ(::kill(static_cast<pid_t>(pid), 0), -1);
}

}  // namespace
