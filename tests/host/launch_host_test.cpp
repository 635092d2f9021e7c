// The launch core with the real POSIX kernel on a real tree, the real
// start-up, and the program itself.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "launch/launch.h"
#include "platform/testing/doubles.h"
#include "posix/kernel_posix.h"
#include "support/run_program.h"
#include "temp_tree.h"

namespace {

using pm::hosttest::CurrentDir;
using pm::hosttest::CwdGuard;
using pm::hosttest::TempTree;
using pm::testsupport::RunProgram;
using pm::testsupport::Stdio;
using pm::testing::RecordingDisplay;
using pm::testing::ScopedService;

std::string Canonical(const std::string &p) { return std::filesystem::canonical(p).string(); }

class ChangeToPathDirHost : public ::testing::Test {
protected:
    ChangeToPathDirHost() { pm::SetKernelService(&kernel_); }
    ~ChangeToPathDirHost() override { pm::SetKernelService(nullptr); }

    std::string Run(const std::string &path) {
        std::vector<char> buf(path.begin(), path.end());
        buf.resize(std::max<size_t>(path.size() + 1, CCHMAXPATH), '\0');
        ChangeToPathDir(buf.data());
        return buf.data();
    }

    // The kernel's current directory: where a session would start.
    std::string KernelDir() {
        char buf[CCHMAXPATH];
        ULONG cb = sizeof buf;
        if (DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &cb) != NO_ERROR) return "(none)";
        return buf;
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
        // A link to a directory is a directory: the link's own path is kept,
        // also as the current directory's name (a session's PWD).
        {r + "/with space/link-dir", r + "/with space/link-dir", r + "/with space/link-dir"},
        // A link to a file opens where the link is, not where it points.
        {r + "/with space/link-file", r + "/with space", r + "/with space"},
        // A backslash is an ordinary name character: never trimmed, never
        // a separator.
        {r + "/name\\with\\backslashes/f", r + "/name\\with\\backslashes", r + "/name\\with\\backslashes"},
        {r + "/d/a\\b", r + "/d", r + "/d"},
        {r + "/d/g\\", r + "/d/g\\", r + "/d/g\\"},
        {r + "/d/g\\/", r + "/d/g\\", r + "/d/g\\"},
        {r + "/d/g\\/inside.txt", r + "/d/g\\", r + "/d/g\\"},
        // Two leading slashes given by a caller ("$dir/$name" with dir "/")
        // name this machine's path, as POSIX reads them.
        {"/" + r + "/with space/notes.txt", "/" + r + "/with space", r + "/with space"},
        // The root stays the root.
        {"/", "/", "/"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Run(c.path), c.target);
        // Held by the name given, made absolute and clean.
        EXPECT_EQ(KernelDir(), c.cwd);
        // The process holds none of these folders.
        EXPECT_EQ(CurrentDir(), "/");
    }
    EXPECT_TRUE(display_->Boxes().empty());
}

TEST_F(ChangeToPathDirHost, RelativePathsResolveFromTheCurrentDirectory) {
    t_.File("-dash/file.txt");
    ASSERT_EQ(chdir(t_.root().c_str()), 0);
    EXPECT_EQ(Run("-dash/file.txt"), "-dash");
    EXPECT_EQ(KernelDir(), Canonical(t_.Path("-dash")));
    // A bare file name has no directory: the buffer is empty, which names
    // the current directory, so nothing changes and nothing is reported.
    t_.File("-dash/here.txt");
    EXPECT_EQ(Run("here.txt"), "");
    EXPECT_EQ(KernelDir(), Canonical(t_.Path("-dash")));
    // So does a file c:notes.txt beside a folder c: (no drive here).
    t_.File("-dash/c:notes.txt");
    t_.Dir("-dash/c:");
    EXPECT_EQ(Run("c:notes.txt"), "");
    EXPECT_EQ(KernelDir(), Canonical(t_.Path("-dash")));
    // A relative path starts from the kernel's directory, not the process's.
    t_.File("-dash/c:/inner.txt");
    EXPECT_EQ(Run("c:/inner.txt"), "c:");
    EXPECT_EQ(KernelDir(), Canonical(t_.Path("-dash/c:")));
    EXPECT_TRUE(display_->Boxes().empty());
}

TEST_F(ChangeToPathDirHost, UnanswerablePathsReportAndChangeNothing) {
    t_.File("file.txt");
    t_.Link("loop", t_.Path("loop"));
    struct Case {
        std::string path;
        std::string text;
    };
    const Case cases[] = {
        {t_.Path("missing/x.txt"),
         "DosQueryPathInfo error: return code = 2\n" + t_.Path("missing/x.txt") + ": no such file or folder"},
        {t_.Path("file.txt/x"),
         "DosQueryPathInfo error: return code = 3\n" + t_.Path("file.txt/x") + ": a part of its path is not a folder"},
        {t_.Path("loop"), "DosQueryPathInfo error: return code = 1001\n" + t_.Path("loop") + ": a loop of symbolic links"},
        {"", "DosQueryPathInfo error: return code = 123\n\"\": not a file or folder name"},
        // A name longer than 200 bytes is shown whole, and the reason
        // behind it.
        {"/" + std::string(CCHMAXPATH, 'x'),
         "DosQueryPathInfo error: return code = 206\n/" + std::string(CCHMAXPATH, 'x') + ": the name is too long"},
    };
    ASSERT_EQ(chdir(t_.root().c_str()), 0);
    for (const auto &c : cases) {
        display_->Reset();
        EXPECT_EQ(Run(c.path), c.path);
        EXPECT_EQ(CurrentDir(), Canonical(t_.root()));
        EXPECT_EQ(KernelDir(), Canonical(t_.root()));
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
    auto r = RunProgram({"./probe-link", "first word", "", "-x"}, {.env = QuietEnv(), .cwd = t.root()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string expected = "argc=4\nargv[0]=" + Canonical(PATHMOOR_STARTUP_PROBE) +
                                 "\nargv[1]=first word\nargv[2]=\nargv[3]=-x\nargv[argc]=null\nquery=0\n";
    EXPECT_EQ(r.out, expected);
}

// Started with some of 0, 1 and 2 closed, the program finds /dev/null on
// each closed one by the time main runs, and the others as it was given them.
TEST(Startup, ClosedStandardDescriptorsBecomeDevNull) {
    TempTree t;
    const std::string given = t.File("given");
    const std::vector<std::vector<int>> closings = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}};
    for (const auto &closed : closings) {
        std::string name;
        for (int fd : closed) name += std::to_string(fd);
        SCOPED_TRACE("closed: " + name);
        const std::string report = t.Path("fds-" + name);
        pm::testsupport::RunOptions options{.env = std::vector<std::string>{"PATHMOOR_PROBE_FDS=" + report}};
        Stdio *slots[3] = {&options.in, &options.out, &options.err};
        for (int fd = 0; fd <= 2; ++fd) {
            if (std::find(closed.begin(), closed.end(), fd) != closed.end())
                *slots[fd] = Stdio::Closed();
            else
                *slots[fd] = Stdio::File(given, O_RDWR);
        }
        auto r = RunProgram({PATHMOOR_STARTUP_PROBE}, options);
        ASSERT_EQ(r.spawnError, 0);
        EXPECT_EQ(r.status, 0);
        std::string want;
        for (int fd = 0; fd <= 2; ++fd)
            want += (std::find(closed.begin(), closed.end(), fd) != closed.end() ? "/dev/null" : Canonical(given)) + "\n";
        std::ifstream in(report);
        std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(got, want);
    }
}

// The working directories of the stand-in terminals that recorded
// themselves in folder (one record each, which names the terminal's pid),
// which are then killed. The program does not wait for its terminals, so this
// waits for the first record, and a while longer for any other.
std::vector<std::string> TerminalDirs(const std::string &folder) {
    auto records = [&] {
        std::vector<std::filesystem::path> found;
        for (const auto &e : std::filesystem::directory_iterator(folder)) {
            // The stub writes a temporary file and links it into place.
            if (e.path().extension() != ".tmp") found.push_back(e.path());
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (records().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<std::string> dirs;
    for (const auto &record : records()) {
        std::ifstream in(record, std::ios::binary);
        std::string field;
        while (std::getline(in, field, '\0')) {
            if (field.rfind("cwd=", 0) == 0) dirs.push_back(field.substr(4));
            if (field.rfind("pid=", 0) == 0) kill(static_cast<pid_t>(std::stol(field.substr(4))), SIGKILL);
        }
    }
    return dirs;
}

// The program with a stand-in terminal that stays until killed: what it
// writes on standard error, and where each terminal it started runs. Only
// the first word after the program's name counts, so a launch for another
// word would show as a second terminal or a second report.
TEST(Program, LaunchesOnceForTheFirstWordAndReportsExactly) {
    TempTree t;
    t.Dir("first dir");
    t.Dir("second dir");
    t.File("file.txt");
    const std::string report = "pathmoor: DosQueryPathInfo error: return code = ";
    const std::string missing = "pathmoor: " + t.Path("missing") + ": no such file or folder\n";
    struct Case {
        std::vector<std::string> words;
        std::string err;  // the whole of standard error
        std::string cwd;  // where the one terminal runs
    };
    const Case cases[] = {
        {{t.Path("missing")}, report + "2\n" + missing, t.root()},
        {{""}, report + "123\npathmoor: \"\": not a file or folder name\n", t.root()},
        // A launch for the second word would report 3 as well.
        {{t.Path("missing"), t.Path("file.txt/x")}, report + "2\n" + missing, t.root()},
        // A launch for the second word would start a second terminal there.
        {{t.Path("first dir"), t.Path("second dir")}, "", t.Path("first dir")},
        {{t.Path("first dir"), t.Path("missing")}, "", t.Path("first dir")},
        // The report names the path, its control characters shown as '?', so
        // they do not reach standard error.
        {{t.Path("bad\x1b]0;x\x07name")}, report + "2\npathmoor: " + t.Path("bad?]0;x?name") + ": no such file or folder\n",
         t.root()},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.words[0]);
        const std::string records = t.Path("records-" + std::to_string(++n)) + "/";
        std::filesystem::create_directory(records);
        const std::vector<std::string> env = {"PATH=/usr/bin:/bin", "HOME=/nonexistent", "LANG=C.UTF-8",
                                              // No server answers here: the session only needs one named.
                                              "DISPLAY=:9999", "TERMINAL=" PATHMOOR_STUB_TERMINAL,
                                              "PATHMOOR_STUB_SLEEP=60", "PATHMOOR_STUB_RECORD=" + records};
        std::vector<std::string> args = {PATHMOOR_BIN};
        args.insert(args.end(), c.words.begin(), c.words.end());
        auto r = RunProgram(args, {.env = env, .cwd = t.root()});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(TerminalDirs(records), std::vector<std::string>{Canonical(c.cwd)});
    }
}

TEST(Program, ExitsZeroForAPathThatResolves) {
    TempTree t;
    t.File("dir/file.txt");
    auto r = RunProgram({PATHMOOR_BIN, t.Path("dir/file.txt")}, {.env = QuietEnv()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err.find("DosQueryPathInfo"), std::string::npos) << r.err;
}

}  // namespace
