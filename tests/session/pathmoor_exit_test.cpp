// The whole argument route through the real executable: whatever happens to
// the session, `pathmoor PATH` reports it on standard error and exits 0.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>

#include "support.h"
#include "support/run_program.h"

namespace {

using pm::testsupport::ProgramResult;
using pm::testsupport::RunProgram;
using pm::testsupport::Stdio;
using pmtest::Sandbox;
namespace fs = std::filesystem;

// Runs pathmoor with one argument in the current environment and directory,
// standard input on /dev/null, and collects its exit status and standard
// error.
ProgramResult RunPathmoor(const std::string &arg) {
    return RunProgram({PATHMOOR_BIN, arg}, {.in = Stdio::File("/dev/null", O_RDONLY), .out = Stdio::Inherited()});
}

TEST(PathmoorExit, StatusIsZeroWhateverHappensToTheSession) {
    struct Case {
        const char *name;
        bool display;
        bool tmux;          // inside tmux with a stub tmux, no display
        bool terminal;      // a stub xterm on PATH
        bool missingPath;   // the argument names nothing
        bool started;       // a record must appear
        std::vector<std::string> errParts;  // each must be in standard error
        size_t errLines;
    } cases[] = {
        {"session starts", true, false, true, false, true, {}, 0},
        {"no terminal found", true, false, false, false, false, {"cannot open a command window", "$TERMINAL"}, 1},
        {"no display, no tmux", false, false, true, false, false, {"no graphical display"}, 1},
        // The report is two lines: the call's, then the object and the reason.
        {"path cannot be queried, session still starts", false, true, true, true, true,
         {"DosQueryPathInfo error: return code = 2\n", "/missing/notes.txt: no such file or folder\n"}, 2},
        {"path cannot be queried and session fails", false, false, true, true, false,
         {"DosQueryPathInfo error: return code = 2\n", "/missing/notes.txt: no such file or folder\n",
          "no graphical display"}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        if (c.terminal) box.Install("xterm");
        if (c.tmux) {
            box.Install("tmux");
            ::setenv("TMUX", "/tmp/tmux-pm/default,1,0", 1);
        }
        if (!c.display) ::unsetenv("DISPLAY");
        box.Write("target dir/notes.txt", "x");
        std::string arg = box.target() + (c.missingPath ? "/missing/notes.txt" : "/notes.txt");
        ASSERT_EQ(::chdir(box.root().c_str()), 0);
        ProgramResult out = RunPathmoor(arg);
        ASSERT_TRUE(!out.timedOut && WIFEXITED(out.waitStatus)) << out.waitStatus;
        EXPECT_EQ(out.status, 0);
        for (const auto &part : c.errParts) EXPECT_NE(out.err.find(part), std::string::npos) << out.err;
        EXPECT_EQ(static_cast<size_t>(std::count(out.err.begin(), out.err.end(), '\n')), c.errLines) << out.err;
        if (c.started) {
            auto rec = box.WaitRecord();
            ASSERT_TRUE(rec);
            // A queried file opens its directory; a failed query leaves the
            // directory the program was started in.
            EXPECT_EQ(rec->cwd, c.missingPath ? box.root() : box.target());
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_FALSE(fs::exists(box.record()));
        }
    }
}

}  // namespace
