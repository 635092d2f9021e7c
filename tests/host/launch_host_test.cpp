// The launch core with the real POSIX kernel on a real tree, the real
// start-up, and the program itself.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launch/launch.h"
#include "platform/testing/doubles.h"
#include "posix/kernel_posix.h"
#include "run_program.h"
#include "temp_tree.h"

namespace {

using pm::hosttest::CurrentDir;
using pm::hosttest::CwdGuard;
using pm::hosttest::RunProgram;
using pm::hosttest::TempTree;
using pm::testing::RecordingDisplay;
using pm::testing::ScopedService;

std::string Canonical(const std::string &p) { return std::filesystem::canonical(p).string(); }

class ChangeToPathDirHost : public ::testing::Test {
protected:
    ChangeToPathDirHost() { pm::SetKernelService(&kernel_); }
    ~ChangeToPathDirHost() override { pm::SetKernelService(nullptr); }

    std::string Run(const std::string &path) {
        std::vector<char> buf(path.begin(), path.end());
        buf.push_back('\0');
        ChangeToPathDir(buf.data());
        return buf.data();
    }

    CwdGuard guard_;
    pm::posix::PosixKernel kernel_;
    ScopedService<RecordingDisplay> display_;
    TempTree t_;
};

TEST_F(ChangeToPathDirHost, MakesTheObjectsDirectoryCurrent) {
    t_.File("with space/notes.txt");
    t_.File("caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt");
    t_.File("-dash/-file");
    t_.Dir("real dir");
    t_.File("elsewhere/target.txt");
    t_.Link("with space/link-dir", t_.Path("real dir"));
    t_.Link("with space/link-file", t_.Path("elsewhere/target.txt"));
    t_.File("name\\with\\backslashes/f");
    // A file a\b beside a folder a, and a folder g\ beside a folder g.
    t_.File("d/a\\b");
    t_.Dir("d/a");
    t_.Dir("d/g\\");
    t_.Dir("d/g");
    t_.File("d/g\\/inside.txt");

    struct Case {
        std::string path;    // relative to the tree, unless absolute
        std::string target;  // what the buffer holds afterwards
        std::string cwd;     // the directory that is current afterwards
    };
    const std::string r = t_.root();
    const Case cases[] = {
        // A file gives its folder without the trailing separator.
        {r + "/with space/notes.txt", r + "/with space", r + "/with space"},
        {r + "/with space", r + "/with space", r + "/with space"},
        {r + "/with space/", r + "/with space", r + "/with space"},
        {r + "/caf\xc3\xa9/r\xc3\xa9sum\xc3\xa9.txt", r + "/caf\xc3\xa9", r + "/caf\xc3\xa9"},
        {r + "/-dash/-file", r + "/-dash", r + "/-dash"},
        // A link to a directory is a directory: the link's own path is kept.
        {r + "/with space/link-dir", r + "/with space/link-dir", r + "/real dir"},
        // A link to a file opens where the link is, not where it points.
        {r + "/with space/link-file", r + "/with space", r + "/with space"},
        // A backslash is an ordinary name character: never trimmed, never
        // a separator.
        {r + "/name\\with\\backslashes/f", r + "/name\\with\\backslashes", r + "/name\\with\\backslashes"},
        {r + "/d/a\\b", r + "/d", r + "/d"},
        {r + "/d/g\\", r + "/d/g\\", r + "/d/g\\"},
        {r + "/d/g\\/", r + "/d/g\\", r + "/d/g\\"},
        {r + "/d/g\\/inside.txt", r + "/d/g\\", r + "/d/g\\"},
        // The root stays the root.
        {"/", "/", "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(chdir("/"), 0);
        EXPECT_EQ(Run(c.path), c.target);
        EXPECT_EQ(CurrentDir(), Canonical(c.cwd));
    }
    EXPECT_TRUE(display_->Boxes().empty());
}

TEST_F(ChangeToPathDirHost, RelativePathsResolveFromTheCurrentDirectory) {
    t_.File("-dash/file.txt");
    ASSERT_EQ(chdir(t_.root().c_str()), 0);
    EXPECT_EQ(Run("-dash/file.txt"), "-dash");
    EXPECT_EQ(CurrentDir(), Canonical(t_.Path("-dash")));
    // A bare file name has no directory: the buffer is empty and the
    // directory change fails, so the directory stays.
    t_.File("-dash/here.txt");
    EXPECT_EQ(Run("here.txt"), "");
    EXPECT_EQ(CurrentDir(), Canonical(t_.Path("-dash")));
}

TEST_F(ChangeToPathDirHost, UnanswerablePathsReportAndChangeNothing) {
    t_.File("file.txt");
    t_.Link("loop", t_.Path("loop"));
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {t_.Path("missing/x.txt"), "DosQueryPathInfo error: return code = 2"},
        {t_.Path("file.txt/x"), "DosQueryPathInfo error: return code = 3"},
        {t_.Path("loop"), "DosQueryPathInfo error: return code = 1001"},
        {"", "DosQueryPathInfo error: return code = 123"},
        {"/" + std::string(CCHMAXPATH, 'x'), "DosQueryPathInfo error: return code = 206"},
    };
    ASSERT_EQ(chdir(t_.root().c_str()), 0);
    for (const auto &c : cases) {
        display_->Reset();
        EXPECT_EQ(Run(c.path), c.path);
        EXPECT_EQ(CurrentDir(), Canonical(t_.root()));
        ASSERT_EQ(display_->Boxes().size(), 1u);
        EXPECT_EQ(display_->Boxes()[0].text, c.text);
    }
}

// The environment for running the program: no display, no terminal
// multiplexer, so nothing it does can open a window.
std::vector<std::string> QuietEnv() { return {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LANG=C.UTF-8"}; }

TEST(Startup, EntryZeroIsTheExecutablesFullPath) {
    TempTree t;
    // Called through a relative link, from another directory, with odd words.
    t.Link("probe-link", PATHMOOR_STARTUP_PROBE);
    auto r = RunProgram({"./probe-link", "first word", "", "-x"}, QuietEnv(), t.root());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = "argc=4\nargv[0]=" + Canonical(PATHMOOR_STARTUP_PROBE) +
                                 "\nargv[1]=first word\nargv[2]=\nargv[3]=-x\nargv[argc]=null\nquery=0\n";
    EXPECT_EQ(r.out, expected);
}

TEST(Program, ExitsZeroAndReportsAPathThatCannotBeQueried) {
    TempTree t;
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{PATHMOOR_EXE, t.Path("missing")}, "DosQueryPathInfo error: return code = 2"},
        {{PATHMOOR_EXE, ""}, "DosQueryPathInfo error: return code = 123"},
        // Only the first word counts; the second is never looked at.
        {{PATHMOOR_EXE, t.Path("missing"), t.Path("also-missing")}, "return code = 2\n"},
        // Control characters in the reported text would be escaped; the text
        // here has none, and a path's own are never part of it.
        {{PATHMOOR_EXE, t.Path("bad\x1b]0;x\x07name")}, "return code = 2\n"},
    };
    for (const auto &c : cases) {
        auto r = RunProgram(c.args, QuietEnv());
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("also-missing"), std::string::npos);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
}

TEST(Program, ExitsZeroForAPathThatResolves) {
    TempTree t;
    t.File("dir/file.txt");
    auto r = RunProgram({PATHMOOR_EXE, t.Path("dir/file.txt")}, QuietEnv());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("DosQueryPathInfo"), std::string::npos) << r.err;
}

}  // namespace
