// The whole argument route through the real executable: whatever happens to
// the session, `pathmoor PATH` reports it on standard error and exits 0.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "support.h"

extern char **environ;

namespace {

using pmtest::Sandbox;
namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string err;
};

// Runs pathmoor with one argument in the current environment and collects
// its exit status and standard error.
Outcome RunPathmoor(const std::string &arg, const std::string &errFile) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::string exe = PATHMOOR_EXE;
    char *argv[] = {exe.data(), const_cast<char *>(arg.c_str()), nullptr};
    pid_t pid = 0;
    Outcome out;
    if (posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ) == 0) {
        ::waitpid(pid, &out.status, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
    std::ifstream in(errFile, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    out.err = ss.str();
    return out;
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
        {"path cannot be queried, session still starts", false, true, true, true, true,
         {"DosQueryPathInfo error: return code = "}, 1},
        {"path cannot be queried and session fails", false, false, true, true, false,
         {"DosQueryPathInfo error: return code = ", "no graphical display"}, 2},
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
        Outcome out = RunPathmoor(arg, box.root() + "/stderr");
        ASSERT_TRUE(WIFEXITED(out.status)) << out.status;
        EXPECT_EQ(WEXITSTATUS(out.status), 0);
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
