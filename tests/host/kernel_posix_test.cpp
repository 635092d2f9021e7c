// The POSIX kernel on a real temporary tree.
#include "posix/kernel_posix.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/dragmgr.h"
#include "platform/pmdrag.h"
#include "platform/testing/doubles.h"
#include "posix/errors.h"
#include "temp_tree.h"

namespace {

using pm::hosttest::CurrentDir;
using pm::hosttest::CwdGuard;
using pm::hosttest::TempTree;
using pm::posix::PosixKernel;

// Queries path and returns the code, filling fs.
APIRET Query(const std::string &path, FILESTATUS3 &fs) {
    PosixKernel kernel;
    fs = FILESTATUS3{};
    return kernel.QueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs);
}

// Time zone fixed for the test, so packed times can be predicted.
class UtcZone {
public:
    UtcZone() {
        const char *tz = std::getenv("TZ");
        had_ = tz != nullptr;
        if (had_) old_ = tz;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

USHORT Date(int y, int m, int d) { return static_cast<USHORT>(d | (m << 5) | ((y - 1980) << 9)); }
USHORT Time(int h, int mi, int s) { return static_cast<USHORT>((s / 2) | (mi << 5) | (h << 11)); }

TEST(PosixKernel, AnswersForObjectsOfEveryKind) {
    TempTree t;
    t.Dir("with space");
    t.File("with space/notes.txt", "hello");
    t.Dir("caf\xc3\xa9");
    t.File("-dash", "x");
    t.Dir("-dashdir");
    t.File("plain.txt");
    t.Link("to-dir", t.Path("with space"));
    t.Link("to-file", t.Path("plain.txt"));
    t.Link("dangling", t.Path("nothing-here"));
    t.Link("loop-a", t.Path("loop-b"));
    t.Link("loop-b", t.Path("loop-a"));
    t.Link("self", t.Path("self"));

    struct Case {
        std::string path;
        APIRET rc;
        ULONG attr;  // checked when rc is NO_ERROR
    };
    const Case cases[] = {
        {t.Path("with space"), NO_ERROR, FILE_DIRECTORY},
        {t.Path("with space/"), NO_ERROR, FILE_DIRECTORY},
        {t.Path("with space/notes.txt"), NO_ERROR, 0},
        {t.Path("caf\xc3\xa9"), NO_ERROR, FILE_DIRECTORY},
        {t.Path("-dash"), NO_ERROR, 0},
        {t.Path("-dashdir"), NO_ERROR, FILE_DIRECTORY},
        {t.Path("to-dir"), NO_ERROR, FILE_DIRECTORY},  // links are followed
        {t.Path("to-file"), NO_ERROR, 0},
        {t.Path("dangling"), ERROR_FILE_NOT_FOUND, 0},
        {t.Path("missing"), ERROR_FILE_NOT_FOUND, 0},
        {t.Path("missing/deeper"), ERROR_FILE_NOT_FOUND, 0},
        {t.Path("plain.txt/inside"), ERROR_PATH_NOT_FOUND, 0},  // through a file
        {t.Path("loop-a"), ERROR_TOO_MANY_LINKS, 0},
        {t.Path("self"), ERROR_TOO_MANY_LINKS, 0},
        {"", ERROR_INVALID_NAME, 0},
        {"/" + std::string(CCHMAXPATH, 'a'), ERROR_FILENAME_EXCED_RANGE, 0},
        {t.Path(std::string(NAME_MAX + 1, 'n')), ERROR_FILENAME_EXCED_RANGE, 0},
        {"/", NO_ERROR, FILE_DIRECTORY},
        {".", NO_ERROR, FILE_DIRECTORY},
        // Two slashes and a name that no drop gave: this machine's path,
        // as POSIX reads it ("$dir/$name" with dir "/" makes such names).
        {"/" + t.Path("with space"), NO_ERROR, FILE_DIRECTORY},
        {"//" + t.Path("missing").substr(1), ERROR_FILE_NOT_FOUND, 0},
        // One slash or three, or "//" alone, are this machine's.
        {"//", NO_ERROR, FILE_DIRECTORY},
        {"//" + t.Path("with space"), NO_ERROR, FILE_DIRECTORY},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 200));
        FILESTATUS3 fs;
        EXPECT_EQ(Query(c.path, fs), c.rc);
        if (c.rc == NO_ERROR) {
            EXPECT_EQ(fs.attrFile & FILE_DIRECTORY, c.attr);
        }
    }
}

// An object a drop named on another machine is refused as such, never
// looked up as the local path its name would read as; the same text given
// by a caller is the local path.
TEST(PosixKernel, AnotherMachinesDroppedObjectIsNeverLookedUpHere) {
    TempTree t;
    t.Dir("shared");
    // file://HOST/ROOT/shared arrives as "//HOST/ROOT/shared"; with HOST the
    // first component of ROOT, that is "/" + ROOT/shared locally.
    std::string root = t.Path("shared");
    size_t slash = root.find('/', 1);
    ASSERT_NE(slash, std::string::npos);
    std::string host = root.substr(1, slash - 1);
    std::string uri = "file://" + host + root.substr(slash) + "\r\n";
    PDRAGINFO pdinfo = pm::CreateDropDraginfo(uri);
    ASSERT_NE(pdinfo, nullptr);
    FILESTATUS3 fs;
    EXPECT_EQ(Query("/" + root, fs), ULONG{ERROR_BAD_NETPATH});
    // The same folder by one slash, and another name with two, stay local.
    EXPECT_EQ(Query(root, fs), ULONG{NO_ERROR});
    EXPECT_EQ(Query("/" + t.Path(""), fs), ULONG{NO_ERROR});
    DrgFreeDraginfo(pdinfo);
}

// A dropped place with no local folder keeps its URI as its name; the
// kernel answers that it has none, without looking the text up as the
// relative local path it would read as.
TEST(PosixKernel, ADroppedPlaceWithNoLocalFolderIsNotSupported) {
    TempTree t;
    PDRAGINFO pdinfo = pm::CreateDropDraginfo("computer:///\r\ntrash:///pm-kernel-test\r\n");
    ASSERT_NE(pdinfo, nullptr);
    FILESTATUS3 fs;
    EXPECT_EQ(Query("computer://", fs), ULONG{ERROR_NOT_SUPPORTED});  // as the launch trims it
    EXPECT_EQ(Query("trash:///pm-kernel-test", fs), ULONG{ERROR_NOT_SUPPORTED});
    // Text no drop named is a relative local path.
    EXPECT_EQ(Query("trash:///pm-kernel-other", fs), ULONG{ERROR_FILE_NOT_FOUND});
    DrgFreeDraginfo(pdinfo);
}

TEST(PosixKernel, RefusesOtherLevelsAndShortRecords) {
    PosixKernel kernel;
    FILESTATUS3 fs;
    EXPECT_EQ(kernel.QueryPathInfo("/", 2, &fs, sizeof fs), ULONG{ERROR_INVALID_LEVEL});
    EXPECT_EQ(kernel.QueryPathInfo("/", FIL_STANDARD, &fs, sizeof fs - 1), ULONG{ERROR_BUFFER_OVERFLOW});
}

TEST(PosixKernel, DeniedAccessIsAccessDenied) {
    TempTree t;
    t.File("locked/inner.txt");
    chmod(t.Path("locked").c_str(), 0);
    const std::string path = t.Path("locked/inner.txt");
    if (geteuid() != 0) {
        FILESTATUS3 fs;
        EXPECT_EQ(Query(path, fs), ULONG{ERROR_ACCESS_DENIED});
        return;
    }
    // As root every directory opens, so ask as an ordinary user instead.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(200);
        FILESTATUS3 fs;
        _exit(Query(path, fs) == ERROR_ACCESS_DENIED ? 0 : 1);
    }
    int ws = 0;
    ASSERT_EQ(waitpid(pid, &ws, 0), pid);
    ASSERT_TRUE(WIFEXITED(ws));
    EXPECT_EQ(WEXITSTATUS(ws), 0);
}

TEST(PosixKernel, FillsTheRecordFromTheFile) {
    UtcZone utc;
    TempTree t;
    const std::string file = t.File("data.bin", "12345");
    // 2020-06-15 13:45:31 UTC; the packed time keeps two-second steps.
    const struct timespec times[2] = {{1592228731, 0}, {1592228731, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    FILESTATUS3 fs;
    ASSERT_EQ(Query(file, fs), NO_ERROR);
    EXPECT_EQ(fs.cbFile, 5u);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_NORMAL});
    EXPECT_EQ(fs.fdateLastWrite.packed, Date(2020, 6, 15));
    EXPECT_EQ(fs.ftimeLastWrite.packed, Time(13, 45, 30));
    EXPECT_EQ(fs.fdateLastAccess.packed, Date(2020, 6, 15));

    chmod(file.c_str(), 0444);
    ASSERT_EQ(Query(file, fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_READONLY});

    t.File(".hidden");
    ASSERT_EQ(Query(t.Path(".hidden"), fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_HIDDEN});
    ASSERT_EQ(Query(t.root() + "/.", fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_DIRECTORY});
    EXPECT_EQ(fs.cbFile, 0u);
}

TEST(PosixKernel, PacksDatesAndClampsThoseThatDoNotFit) {
    UtcZone utc;
    struct Case {
        long long seconds;
        USHORT date, time;
    };
    const Case cases[] = {
        {0, Date(1980, 1, 1), Time(0, 0, 0)},                    // 1970
        {315532800, Date(1980, 1, 1), Time(0, 0, 0)},            // the first moment that fits
        {1592228731, Date(2020, 6, 15), Time(13, 45, 30)},
        {4354819199, Date(2107, 12, 31), Time(23, 59, 58)},      // the last second that fits
        {4354819200, Date(2107, 12, 31), Time(23, 59, 58)},      // 2108
        {-1000000000, Date(1980, 1, 1), Time(0, 0, 0)},
    };
    for (const auto &c : cases) {
        FDATE d;
        FTIME tm;
        pm::posix::PackDateTime(c.seconds, d, tm);
        EXPECT_EQ(d.packed, c.date) << c.seconds;
        EXPECT_EQ(tm.packed, c.time) << c.seconds;
    }
}

// The kernel's current directory, as DosQueryCurrentDir names it.
std::string KernelDir(PosixKernel &kernel) {
    char buf[CCHMAXPATH];
    ULONG cb = sizeof buf;
    if (kernel.QueryCurrentDir(0, reinterpret_cast<PBYTE>(buf), &cb) != NO_ERROR) return "(none)";
    return buf;
}

TEST(PosixKernel, SetCurrentDirHoldsTheFolderByNameAndLeavesTheProcessInTheRoot) {
    CwdGuard guard;
    TempTree t;
    const std::string dir = t.Dir("caf\xc3\xa9 dir");
    t.File("file.txt");
    PosixKernel kernel;
    ASSERT_EQ(kernel.SetCurrentDir(dir.c_str()), NO_ERROR);
    EXPECT_EQ(KernelDir(kernel), std::filesystem::canonical(dir).string());
    // The process itself holds no folder it was given.
    EXPECT_EQ(CurrentDir(), "/");
    // Relative to the current directory, which the process has left.
    t.Dir("caf\xc3\xa9 dir/-sub");
    ASSERT_EQ(kernel.SetCurrentDir("-sub"), NO_ERROR);
    const std::string sub = std::filesystem::canonical(dir + "/-sub").string();
    EXPECT_EQ(KernelDir(kernel), sub);
    EXPECT_EQ(CurrentDir(), "/");

    // Failures change nothing; the empty text names the current directory.
    const struct {
        std::string dir;
        APIRET rc;
    } cases[] = {
        {t.Path("missing"), ERROR_PATH_NOT_FOUND},
        {t.Path("file.txt"), ERROR_PATH_NOT_FOUND},
        {"missing", ERROR_PATH_NOT_FOUND},
        {"", NO_ERROR},
        {"/" + std::string(CCHMAXPATH, 'a'), ERROR_FILENAME_EXCED_RANGE},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(kernel.SetCurrentDir(c.dir.c_str()), c.rc) << c.dir.substr(0, 60);
        EXPECT_EQ(KernelDir(kernel), sub);
        EXPECT_EQ(CurrentDir(), "/");
    }

    // Removed, the folder can no longer be entered: the user's home is
    // named in its place, else the root.
    const std::string home = t.Dir("home");
    const char *oldHome = getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(rmdir(sub.c_str()), 0);
    EXPECT_EQ(KernelDir(kernel), home);
    setenv("HOME", t.Path("no home").c_str(), 1);
    EXPECT_EQ(KernelDir(kernel), "/");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1); else unsetenv("HOME");
    // Back under the same name, it is current again.
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    EXPECT_EQ(KernelDir(kernel), sub);
}

TEST(PosixKernel, TheHeldNameIsTheOneGivenWhileItNamesTheFolder) {
    CwdGuard guard;
    TempTree t;
    t.Dir("a/real/in");
    const std::string root = std::filesystem::canonical(t.root()).string();
    ASSERT_EQ(symlink((root + "/a/real").c_str(), (root + "/link").c_str()), 0);
    const struct {
        std::string given;
        std::string held;
    } cases[] = {
        // A link keeps its own path, as a shell's PWD does.
        {root + "/link", root + "/link"},
        {root + "/link/", root + "/link"},
        {root + "//./link/in/..", root + "/link"},
        {root + "/link/in", root + "/link/in"},
        // ".." after a link, read as written, names another folder than
        // the one entered: the folder's own name is held.
        {root + "/link/..", root + "/a"},
        {root + "/a/real", root + "/a/real"},
    };
    PosixKernel kernel;
    for (const auto &c : cases) {
        ASSERT_EQ(kernel.SetCurrentDir(c.given.c_str()), NO_ERROR) << c.given;
        EXPECT_EQ(KernelDir(kernel), c.held) << c.given;
        EXPECT_EQ(CurrentDir(), "/");
    }
    // A relative name goes on from the held name.
    ASSERT_EQ(kernel.SetCurrentDir((root + "/link").c_str()), NO_ERROR);
    ASSERT_EQ(kernel.SetCurrentDir("in"), NO_ERROR);
    EXPECT_EQ(KernelDir(kernel), root + "/link/in");
}

TEST(PosixKernel, UntilAFolderIsMadeCurrentTheProcessDirectoryIsTheCurrentOne) {
    CwdGuard guard;
    TempTree t;
    t.Dir("a");
    ASSERT_EQ(chdir(t.root().c_str()), 0);
    PosixKernel kernel;
    const std::string root = std::filesystem::canonical(t.root()).string();
    EXPECT_EQ(KernelDir(kernel), root);
    // A failed change leaves the process where it was.
    EXPECT_EQ(kernel.SetCurrentDir("missing"), ULONG{ERROR_PATH_NOT_FOUND});
    EXPECT_EQ(CurrentDir(), root);
    ASSERT_EQ(kernel.SetCurrentDir("a"), NO_ERROR);
    EXPECT_EQ(KernelDir(kernel), root + "/a");
    EXPECT_EQ(CurrentDir(), "/");
}

TEST(PosixKernel, QueryCurrentDirChecksItsBufferAndDrive) {
    CwdGuard guard;
    TempTree t;
    PosixKernel kernel;
    ASSERT_EQ(kernel.SetCurrentDir(t.root().c_str()), NO_ERROR);
    const std::string name = std::filesystem::canonical(t.root()).string();
    std::string buf(name.size() + 1, 'x');
    // One byte short: nothing is written, and the size needed is told.
    ULONG cb = static_cast<ULONG>(name.size());
    EXPECT_EQ(kernel.QueryCurrentDir(0, reinterpret_cast<PBYTE>(buf.data()), &cb), ULONG{ERROR_BUFFER_OVERFLOW});
    EXPECT_EQ(cb, name.size() + 1);
    EXPECT_EQ(buf, std::string(name.size() + 1, 'x'));
    EXPECT_EQ(kernel.QueryCurrentDir(0, reinterpret_cast<PBYTE>(buf.data()), &cb), NO_ERROR);
    EXPECT_EQ(std::string(buf.c_str()), name);
    // No drives: only the default drive, 0, has a directory.
    cb = static_cast<ULONG>(buf.size());
    EXPECT_EQ(kernel.QueryCurrentDir(3, reinterpret_cast<PBYTE>(buf.data()), &cb), ULONG{ERROR_INVALID_DRIVE});
}

TEST(PosixKernel, SetDefaultDiskNamesNoDriveAndChangesNothing) {
    CwdGuard guard;
    const std::string before = CurrentDir();
    PosixKernel kernel;
    for (LONG n : {1, 3, 26, 0, -64, 28, -17}) {
        EXPECT_EQ(kernel.SetDefaultDisk(static_cast<ULONG>(n)), ULONG{ERROR_INVALID_DRIVE}) << n;
    }
    EXPECT_EQ(CurrentDir(), before);
}

TEST(PosixKernel, ModuleNameIsTheExecutablesFullPath) {
    PosixKernel kernel;
    char buf[CCHMAXPATH];
    ASSERT_EQ(kernel.QueryModuleName(NULLHANDLE, sizeof buf, buf), NO_ERROR);
    EXPECT_EQ(std::string(buf), std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(buf[0], '/');
    const ULONG exact = static_cast<ULONG>(std::string(buf).size() + 1);
    EXPECT_EQ(kernel.QueryModuleName(NULLHANDLE, exact, buf), NO_ERROR);
    EXPECT_EQ(kernel.QueryModuleName(NULLHANDLE, exact - 1, buf), ULONG{ERROR_BUFFER_OVERFLOW});
    EXPECT_EQ(kernel.QueryModuleName(NULLHANDLE, 0, buf), ULONG{ERROR_BUFFER_OVERFLOW});
    EXPECT_EQ(kernel.QueryModuleName(static_cast<HMODULE>(7), sizeof buf, buf), ULONG{ERROR_INVALID_HANDLE});
}

TEST(PosixKernel, BeepRingsTheDisplaysBell) {
    PosixKernel kernel;
    {
        pm::testing::ScopedService<pm::testing::RecordingDisplay> display;
        EXPECT_EQ(kernel.Beep(1000, 1000), NO_ERROR);
        EXPECT_EQ(display->Alarms(), std::vector<ULONG>{WA_WARNING});
        EXPECT_TRUE(display->Boxes().empty());
    }
    // The null display has no bell: nothing is written anywhere.
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(kernel.Beep(1000, 1000), NO_ERROR);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
