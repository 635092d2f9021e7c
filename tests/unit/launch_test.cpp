// The launch core against the recording doubles: which directory a path
// resolves to, what is asked of the kernel and in which order, the error
// report, and the session-start record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "launch/globals.h"
#include "launch/launch.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "platform/sesmgr.h"
#include "platform/testing/doubles.h"

namespace {

// The recording doubles and ScopedService.
using namespace pm::testing;

enum class Answer { Directory, File, Fails };

struct ResolveCase {
    std::string path;
    Answer answer;
    std::string queried;  // the text DosQueryPathInfo is given
    std::string target;   // what the buffer holds afterwards
    LONG disk;            // the number given to DosSetDefaultDisk
};

class ChangeToPathDirTest : public ::testing::Test {
protected:
    // Runs ChangeToPathDir on a buffer exactly as long as the path, so a
    // write past it shows under the address sanitizer.
    std::string Run(const std::string &path) {
        std::vector<char> buf(path.begin(), path.end());
        buf.push_back('\0');
        ChangeToPathDir(buf.data());
        return std::string(buf.data());
    }

    ScopedService<RecordingKernel> kernel;
    ScopedService<RecordingDisplay> display;
};

TEST_F(ChangeToPathDirTest, ResolvesTargetDirectoryAndDriveNumber) {
    // A folder's first character is taken as its drive: '/' is character
    // 47, which names none (-17); a file has no drive here and gives -64.
    // Only '/' separates, and '\' and ':' belong to a name wherever they
    // stand.
    const ResolveCase cases[] = {
        {"/usr/share/", Answer::Directory, "/usr/share", "/usr/share", -17},
        {"/usr/Share", Answer::Directory, "/usr/Share", "/usr/Share", -17},
        {"work", Answer::Directory, "work", "work", 23},
        // A file gives its folder without the trailing separator.
        {"/tmp/x/my dir \xc3\xbc/file.txt", Answer::File, "/tmp/x/my dir \xc3\xbc/file.txt", "/tmp/x/my dir \xc3\xbc",
         -64},
        // The root stays the root, as a folder and as the folder of a file.
        {"/", Answer::Directory, "/", "/", -17},
        {"/file.txt", Answer::File, "/file.txt", "/", -64},
        {"//", Answer::Directory, "/", "/", -17},
        // A backslash is an ordinary character: the file a\b is in /tmp/d,
        // the folder g\ is itself and keeps its last character.
        {"/tmp/d/a\\b", Answer::File, "/tmp/d/a\\b", "/tmp/d", -64},
        {"/tmp/d/g\\", Answer::Directory, "/tmp/d/g\\", "/tmp/d/g\\", -17},
        {"docs\\README.TXT", Answer::File, "docs\\README.TXT", "", -64},
        {"C:\\OS2\\", Answer::Directory, "C:\\OS2\\", "C:\\OS2\\", 3},
        // A second character ':' marks no drive: D: is a folder's name, and
        // D:README.TXT a file's.
        {"D:/DOCS/README.TXT", Answer::File, "D:/DOCS/README.TXT", "D:/DOCS", -64},
        {"D:/README.TXT", Answer::File, "D:/README.TXT", "D:", -64},
        {"D:README.TXT", Answer::File, "D:README.TXT", "", -64},
        {"c:notes.txt", Answer::File, "c:notes.txt", "", -64},
        {"/:notes", Answer::File, "/:notes", "/", -64},
        {"/:", Answer::Directory, "/:", "/:", -17},
        {"docs/README.TXT", Answer::File, "docs/README.TXT", "docs", -64},
        {"README.TXT", Answer::File, "README.TXT", "", -64},
        {"work/a:b/c.txt", Answer::File, "work/a:b/c.txt", "work/a:b", -64},
        // Two trailing separators lose only the last before the query.
        {"/usr//", Answer::Directory, "/usr/", "/usr/", -17},
        {"/usr//", Answer::File, "/usr/", "/usr", -64},
        // A last component of "." or ".." belongs to the directory.
        {"C:..", Answer::File, "C:..", "", -64},
        {"a/.", Answer::File, "a/.", "a/.", -64},
        {"..", Answer::File, "..", "..", -64},
        // Wildcards and other characters are ordinary.
        {"z:/x*/y?.txt", Answer::File, "z:/x*/y?.txt", "z:/x*", -64},
        // Bytes above 0x7F count by their unsigned code.
        {"\xc3\xa9t\xc3\xa9", Answer::Directory, "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 0xC3 - 64},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        RecordingKernel &k = *kernel;
        k.Reset();
        if (c.answer == Answer::Directory) k.AddDirectory(c.queried);
        if (c.answer == Answer::File) k.AddFile(c.queried);
        EXPECT_EQ(Run(c.path), c.target);
        const std::vector<std::string> expected = {"QueryPathInfo(" + c.queried + ")",
                                                   "SetDefaultDisk(" + std::to_string(c.disk) + ")",
                                                   "SetCurrentDir(" + c.target + ")"};
        EXPECT_EQ(k.Calls(), expected);
        ASSERT_EQ(k.Queries().size(), 1u);
        EXPECT_EQ(k.Queries()[0].level, ULONG{FIL_STANDARD});
        EXPECT_EQ(k.Queries()[0].cb, 24u);
    }
    EXPECT_TRUE(display->Boxes().empty());
}

TEST_F(ChangeToPathDirTest, FailedQueryChangesNothingAndShowsTheCodeTheObjectAndTheReason) {
    struct FailCase {
        std::string path;
        std::string left;
        APIRET rc;
        std::string text;
    };
    const FailCase cases[] = {
        {"/missing/", "/missing", ERROR_FILE_NOT_FOUND,
         "DosQueryPathInfo error: return code = 2\n/missing: no such file or folder"},
        {"/missing//", "/missing/", ERROR_PATH_NOT_FOUND,
         "DosQueryPathInfo error: return code = 3\n/missing/: a part of its path is not a folder"},
        {"/missing\\", "/missing\\", ERROR_FILE_NOT_FOUND,
         "DosQueryPathInfo error: return code = 2\n/missing\\: no such file or folder"},
        {"//host/share/x", "//host/share/x", ERROR_BAD_NETPATH,
         "DosQueryPathInfo error: return code = 53\n//host/share/x: on another machine"},
        {"trash:///x", "trash:///x", ERROR_NOT_SUPPORTED,
         "DosQueryPathInfo error: return code = 50\ntrash:///x: not a local folder"},
        {"/tmp/locked/x", "/tmp/locked/x", ERROR_ACCESS_DENIED,
         "DosQueryPathInfo error: return code = 5\n/tmp/locked/x: permission denied"},
        // A control character in a name cannot break the box's lines or act
        // on a terminal: it shows as '?'. Bytes above 0x7F are left alone.
        {"/a\nb\x1b[2J\x7f\xe9", "/a\nb\x1b[2J\x7f\xe9", ERROR_FILE_NOT_FOUND,
         "DosQueryPathInfo error: return code = 2\n/a?b?[2J?\xe9: no such file or folder"},
        // A code with its top bit set shows as the negative number it is.
        {"x", "x", 0x80000001u, "DosQueryPathInfo error: return code = -2147483647\nx: an unknown failure"},
        {"x", "x", 0xFFFFFFFFu, "DosQueryPathInfo error: return code = -1\nx: an unknown failure"},
        // The empty path stays empty and is still queried; the box shows it
        // as "".
        {"", "", ERROR_INVALID_NAME, "DosQueryPathInfo error: return code = 123\n\"\": not a file or folder name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        RecordingKernel &k = *kernel;
        k.Reset();
        RecordingDisplay &d = *display;
        d.Reset();
        k.SetDefaultAnswer(c.rc);
        EXPECT_EQ(Run(c.path), c.left);
        EXPECT_EQ(k.Calls(), std::vector<std::string>{"QueryPathInfo(" + c.left + ")"});
        EXPECT_EQ(d.Alarms(), std::vector<ULONG>{WA_WARNING});
        ASSERT_EQ(d.Boxes().size(), 1u);
        const auto box = d.Boxes()[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, "");  // szTitle is never loaded on the argument route
        EXPECT_EQ(box.id, 1u);
        EXPECT_EQ(box.style, ULONG{MB_OK | MB_MOVEABLE});
    }
}

TEST_F(ChangeToPathDirTest, FailedDirectoryChangeIsShownAndTheBufferNamesTheCurrentDirectory) {
    struct Case {
        std::string path;
        Answer answer;
        APIRET rc;
        std::string current;  // what QueryCurrentDir names
        std::string left;     // what the buffer holds afterwards
        std::string text;
    };
    const std::string tooLong(CCHMAXPATH, 'x');
    const Case cases[] = {
        {"/srv/locked", Answer::Directory, ERROR_ACCESS_DENIED, "/home/me", "/home/me",
         "DosSetCurrentDir error: return code = 5\n/srv/locked: permission denied"},
        // The box names the folder the change was tried on, not the file.
        {"/srv/locked/notes.txt", Answer::File, ERROR_ACCESS_DENIED, "/", "/",
         "DosSetCurrentDir error: return code = 5\n/srv/locked: permission denied"},
        // A folder gone between the query and the change.
        {"/a", Answer::Directory, ERROR_PATH_NOT_FOUND, "/home/a much longer name than the path",
         "/home/a much longer name than the path",
         "DosSetCurrentDir error: return code = 3\n/a: a part of its path is not a folder"},
        // A name that does not fit the buffer is not written: the target stays.
        {"/srv/locked", Answer::Directory, ERROR_ACCESS_DENIED, "/" + tooLong, "/srv/locked",
         "DosSetCurrentDir error: return code = 5\n/srv/locked: permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path + " in " + c.current.substr(0, 40));
        RecordingKernel &k = *kernel;
        k.Reset();
        display->Reset();
        k.SetCurrent(c.current);
        if (c.answer == Answer::Directory) k.AddDirectory(c.path);
        if (c.answer == Answer::File) k.AddFile(c.path);
        k.SetCurrentDirResult(c.rc);
        // The buffer as the launch sequence gives it: CCHMAXPATH bytes.
        std::vector<char> buf(CCHMAXPATH, '\0');
        std::memcpy(buf.data(), c.path.c_str(), c.path.size() + 1);
        ChangeToPathDir(buf.data());
        EXPECT_EQ(std::string(buf.data()), c.left);
        const std::vector<std::string> calls = k.Calls();
        ASSERT_EQ(calls.size(), 4u);
        EXPECT_EQ(calls[2].rfind("SetCurrentDir(", 0), 0u);
        EXPECT_EQ(calls[3], "QueryCurrentDir(0)");
        EXPECT_EQ(display->Alarms(), std::vector<ULONG>{WA_WARNING});
        ASSERT_EQ(display->Boxes().size(), 1u);
        EXPECT_EQ(display->Boxes()[0].text, c.text);
        EXPECT_EQ(display->Boxes()[0].style, ULONG{MB_OK | MB_MOVEABLE});
    }
}

TEST_F(ChangeToPathDirTest, ErrorBoxTakesItsTitleFromSzTitle) {
    std::strcpy(szTitle, "Pathmoor");
    Run("/missing");
    szTitle[0] = '\0';
    ASSERT_EQ(display->Boxes().size(), 1u);
    EXPECT_EQ(display->Boxes()[0].title, "Pathmoor");
}

TEST_F(ChangeToPathDirTest, BeepsInsteadOfTheBoxWhenTheTextCannotBeHad) {
    ScopedService<ScriptedRuntime> runtime;
    runtime->FailMallocsFrom(1);
    EXPECT_EQ(Run("/missing/"), "/missing");
    EXPECT_EQ(kernel->Calls(), (std::vector<std::string>{"QueryPathInfo(/missing)", "Beep(1000,1000)"}));
    EXPECT_TRUE(display->Alarms().empty());
    EXPECT_TRUE(display->Boxes().empty());
    // The name as the box shows it, then the text.
    EXPECT_EQ(runtime->RequestedSizes(), (std::vector<size_t>{9, 200}));
}

TEST_F(ChangeToPathDirTest, ErrorTextBufferIsReleased) {
    ScopedService<ScriptedRuntime> runtime;
    Run("/missing");
    EXPECT_EQ(runtime->RequestedSizes(), (std::vector<size_t>{9, 200}));
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

// A name too long for 200 bytes gets a text buffer that holds it whole, so
// the reason behind it is never cut off.
TEST_F(ChangeToPathDirTest, ALongNameIsShownWholeWithItsReason) {
    ScopedService<ScriptedRuntime> runtime;
    const std::string deep = "/" + std::string(300, 'd');
    ASSERT_EQ(Run(deep), deep);
    const std::string text = "DosQueryPathInfo error: return code = 2\n" + deep + ": no such file or folder";
    EXPECT_EQ(runtime->RequestedSizes(), (std::vector<size_t>{deep.size() + 1, text.size() + 1}));
    ASSERT_EQ(display->Boxes().size(), 1u);
    EXPECT_EQ(display->Boxes()[0].text, text);
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

TEST_F(ChangeToPathDirTest, LongFilePathSplitsOnItsFirstCchMaxPathMinusOneCharacters) {
    const size_t limit = CCHMAXPATH - 1;
    // A separator at index limit - 1 still counts; one at index limit does not.
    std::string head = "C:/" + std::string(limit - 4, 'a') + "/";  // exactly limit characters
    ASSERT_EQ(head.size(), limit);
    std::string path = head + "b/c.txt";
    kernel->AddFile(path);
    EXPECT_EQ(Run(path), head.substr(0, limit - 1));

    kernel->Reset();
    std::string head2 = "C:/" + std::string(limit - 3, 'a');  // limit characters, no final separator
    std::string path2 = head2 + "/c.txt";
    kernel->AddFile(path2);
    EXPECT_EQ(Run(path2), "C:");

    // A directory is used whole, however long.
    kernel->Reset();
    std::string dir = "/" + std::string(limit + 10, 'd');
    kernel->AddDirectory(dir);
    EXPECT_EQ(Run(dir), dir);
}

// The text is never cut: 200 bytes, or as many as the whole text needs.
TEST(ShowError, HoldsTheWholeText) {
    ScopedService<RecordingDisplay> display;
    ScopedService<pm::testing::ScriptedRuntime> runtime;
    const std::string longText(300, 'x');
    ShowError("%s|%d", longText.c_str(), 7);
    ShowError("short %ld", -5L);
    const auto boxes = display->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, longText + "|7");
    EXPECT_EQ(boxes[1].text, "short -5");
    EXPECT_EQ(runtime->RequestedSizes(), (std::vector<size_t>{303, 200}));
    EXPECT_EQ(display->Alarms(), (std::vector<ULONG>{WA_WARNING, WA_WARNING}));
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

// Each report sounds its alarm before its box, and a launch that reports
// nothing asks nothing of the display.
TEST_F(ChangeToPathDirTest, EachReportSoundsTheAlarmBeforeItsBox) {
    struct Case {
        const char *what;
        Answer answer;
        APIRET queryRc, changeRc;
        std::vector<std::string> display;  // every display call, in order
    };
    const Case cases[] = {
        {"the query fails", Answer::Fails, ERROR_FILE_NOT_FOUND, NO_ERROR,
         {"Alarm(WA_WARNING)", "MessageBox(DosQueryPathInfo error: return code = 2\n/srv/x: no such file or folder|)"}},
        {"the directory change fails", Answer::Directory, NO_ERROR, ERROR_ACCESS_DENIED,
         {"Alarm(WA_WARNING)", "MessageBox(DosSetCurrentDir error: return code = 5\n/srv/x: permission denied|)"}},
        {"nothing fails", Answer::Directory, NO_ERROR, NO_ERROR, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        kernel->Reset();
        display->Reset();
        if (c.answer == Answer::Fails) kernel->FailPath("/srv/x", c.queryRc);
        if (c.answer == Answer::Directory) kernel->AddDirectory("/srv/x");
        kernel->SetCurrentDirResult(c.changeRc);
        std::vector<char> buf(CCHMAXPATH, '\0');
        std::strcpy(buf.data(), "/srv/x");
        ChangeToPathDir(buf.data());
        EXPECT_EQ(display->Calls(), c.display);
    }
}

struct SplitCase {
    std::string path;
    ULONG found;
    std::string drive, dir, name, ext;
};

TEST(SplitPath, FindsDirectoryNameAndExtensionAndNoDrive) {
    const SplitCase cases[] = {
        // This host has no drives: a colon is part of a name wherever it
        // stands, second character or not.
        {"C:/DOCS/README.TXT", SPLIT_DIR | SPLIT_NAME | SPLIT_EXT, "", "C:/DOCS/", "README", ".TXT"},
        {"D:README", SPLIT_NAME, "", "", "D:README", ""},
        {"/:notes", SPLIT_DIR | SPLIT_NAME, "", "/", ":notes", ""},
        {"c:", SPLIT_NAME, "", "", "c:", ""},
        // Only '/' separates: a backslash stays in the name.
        {"a/b\\c", SPLIT_DIR | SPLIT_NAME, "", "a/", "b\\c", ""},
        {"C:\\WORK\\README.TXT", SPLIT_NAME | SPLIT_EXT, "", "", "C:\\WORK\\README", ".TXT"},
        {"x\\..", SPLIT_NAME | SPLIT_EXT, "", "", "x\\.", "."},
        {"x.y\\", SPLIT_NAME | SPLIT_EXT, "", "", "x", ".y\\"},
        {"work/a:b/c.tar.gz", SPLIT_DIR | SPLIT_NAME | SPLIT_EXT, "", "work/a:b/", "c.tar", ".gz"},
        {"C:..", SPLIT_NAME | SPLIT_EXT, "", "", "C:.", "."},
        {"C:/..", SPLIT_DIR, "", "C:/..", "", ""},
        {"x/..", SPLIT_DIR, "", "x/..", "", ""},
        {".", SPLIT_DIR, "", ".", "", ""},
        {"x/...", SPLIT_DIR | SPLIT_NAME | SPLIT_EXT, "", "x/", "..", "."},
        {"x.y/", SPLIT_DIR, "", "x.y/", "", ""},
        {"/", SPLIT_DIR, "", "/", "", ""},
        {"?:*", SPLIT_NAME, "", "", "?:*", ""},
        {"", 0, "", "", "", ""},
        {":", SPLIT_NAME, "", "", ":", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        char drive[SPLIT_MAXDRIVE] = "?";
        std::vector<char> dir(SPLIT_MAXDIR, '?'), name(SPLIT_MAXDIR, '?'), ext(SPLIT_MAXDIR, '?');
        EXPECT_EQ(SplitPath(c.path.c_str(), drive, dir.data(), name.data(), ext.data()), c.found);
        EXPECT_STREQ(drive, c.drive.c_str());
        EXPECT_STREQ(dir.data(), c.dir.c_str());
        EXPECT_STREQ(name.data(), c.name.c_str());
        EXPECT_STREQ(ext.data(), c.ext.c_str());
    }
}

TEST(SplitPath, IgnoresEverythingPastTheLimitAndDiscardsNullBuffers) {
    std::string path = std::string(CCHMAXPATH - 2, 'a') + "/" + "rest/more.txt";
    std::vector<char> dir(SPLIT_MAXDIR);
    EXPECT_EQ(SplitPath(path.c_str(), nullptr, dir.data(), nullptr, nullptr), ULONG{SPLIT_DIR});
    EXPECT_EQ(std::strlen(dir.data()), size_t{CCHMAXPATH - 1});
}

class StartCommandSessionTest : public ::testing::Test {
protected:
    ScopedService<RecordingSession> session;
};

TEST_F(StartCommandSessionTest, FillsEveryFieldOfTheRecord) {
    ScopedService<ScriptedRuntime> runtime;
    session->SetResult(ERROR_SMG_START_FAILED);
    EXPECT_EQ(StartCommandSession("C:\\work"), ULONG{ERROR_SMG_START_FAILED});
    ASSERT_EQ(session->StartCount(), 1u);
    const auto s = session->Starts()[0];
    EXPECT_EQ(s.raw.Length, 60);
    EXPECT_EQ(s.raw.Related, SSF_RELATED_INDEPENDENT);
    EXPECT_EQ(s.raw.FgBg, SSF_FGBG_FORE);
    EXPECT_EQ(s.raw.TraceOpt, SSF_TRACEOPT_NONE);
    EXPECT_EQ(s.title, "Command Prompt - C:\\work");
    EXPECT_FALSE(s.name.has_value());
    EXPECT_FALSE(s.inputs.has_value());
    EXPECT_TRUE(s.termQNull);
    EXPECT_TRUE(s.environmentNull);
    EXPECT_EQ(s.raw.InheritOpt, SSF_INHERTOPT_PARENT);
    EXPECT_EQ(s.raw.SessionType, SSF_TYPE_WINDOWABLEVIO);
    EXPECT_FALSE(s.iconFile.has_value());
    EXPECT_EQ(s.raw.PgmHandle, 0u);
    EXPECT_EQ(s.raw.PgmControl, SSF_CONTROL_VISIBLE);
    EXPECT_EQ(s.raw.InitXPos, 30);
    EXPECT_EQ(s.raw.InitYPos, 40);
    EXPECT_EQ(s.raw.InitXSize, 200);
    EXPECT_EQ(s.raw.InitYSize, 140);
    EXPECT_EQ(s.raw.Reserved, 0);
    EXPECT_FALSE(s.objectBufferNull);
    EXPECT_EQ(s.raw.ObjectBuffLen, 100u);
    EXPECT_TRUE(s.sessionIdOutGiven);
    EXPECT_TRUE(s.pidOutGiven);
    // The title buffer is n + 18 bytes and released after the start.
    EXPECT_EQ(runtime->RequestedSizes(), std::vector<size_t>{std::strlen("C:\\work") + 18});
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

TEST_F(StartCommandSessionTest, TitleIsThePrefixAndThePathUnchanged) {
    const std::string paths[] = {"", "C:\\work", "/home/a b/$(touch x)`id`", "\t\x1b]0;x\x07",
                                 std::string(CCHMAXPATH + 5, 'p')};
    for (const auto &p : paths) StartCommandSession(p.c_str());
    const auto starts = session->Starts();
    ASSERT_EQ(starts.size(), std::size(paths));
    EXPECT_EQ(starts[0].title, "Command Prompt - ");
    for (size_t i = 0; i < std::size(paths); ++i) {
        ASSERT_TRUE(starts[i].title.has_value());
        EXPECT_EQ(starts[i].title->size(), paths[i].size() + 17);
        EXPECT_EQ(*starts[i].title, "Command Prompt - " + paths[i]);
    }
}

TEST_F(StartCommandSessionTest, NoMemoryForTheTitleStartsNothing) {
    ScopedService<ScriptedRuntime> runtime;
    runtime->FailMallocsFrom(1);
    EXPECT_EQ(StartCommandSession("C:\\work"), ULONG{ERROR_NOT_ENOUGH_MEMORY});
    EXPECT_EQ(session->StartCount(), 0u);
}

class LaunchPathTest : public ::testing::Test {
protected:
    ScopedService<RecordingKernel> kernel;
    ScopedService<RecordingSession> session;
    ScopedService<RecordingDisplay> display;
};

TEST_F(LaunchPathTest, ResolvesThenStartsInTheTargetDirectory) {
    ScopedService<ScriptedRuntime> runtime;
    kernel->AddFile("/home/me/src/README.md");
    const char arg[] = "/home/me/src/README.md";
    LaunchPath(arg);
    EXPECT_STREQ(arg, "/home/me/src/README.md");  // the argument itself is untouched
    EXPECT_EQ(kernel->CurrentDirs(), std::vector<std::string>{"/home/me/src"});
    ASSERT_EQ(session->StartCount(), 1u);
    EXPECT_EQ(session->Starts()[0].title, "Command Prompt - /home/me/src");
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

TEST_F(LaunchPathTest, StartsTheSessionEvenWhenTheQueryFails) {
    kernel->FailPath("/missing", ERROR_PATH_NOT_FOUND);
    LaunchPath("/missing/");
    EXPECT_EQ(display->Boxes().size(), 1u);
    ASSERT_EQ(session->StartCount(), 1u);
    EXPECT_EQ(session->Starts()[0].title, "Command Prompt - /missing");
}

TEST_F(LaunchPathTest, EmptyPathIsQueriedAndTitledWithThePrefixAlone) {
    LaunchPath("");
    EXPECT_EQ(kernel->Calls(), std::vector<std::string>{"QueryPathInfo()"});
    ASSERT_EQ(session->StartCount(), 1u);
    EXPECT_EQ(session->Starts()[0].title, "Command Prompt - ");
}

TEST_F(LaunchPathTest, NoMemoryForTheCopyDoesNothing) {
    ScopedService<ScriptedRuntime> runtime;
    runtime->FailMallocsFrom(1);
    kernel->AddDirectory("C:\\work");
    LaunchPath("C:\\work");
    EXPECT_TRUE(kernel->Calls().empty());
    EXPECT_EQ(session->StartCount(), 0u);
    EXPECT_TRUE(display->Boxes().empty());
    // Room for the path or for the name of the directory that stays current.
    EXPECT_EQ(runtime->RequestedSizes(), std::vector<size_t>{CCHMAXPATH});
}

TEST_F(LaunchPathTest, AFolderThatCannotBeEnteredIsReportedAndTheTitleNamesWhereTheSessionStarts) {
    ScopedService<ScriptedRuntime> runtime;
    kernel->SetCurrent("/home/me");
    kernel->AddDirectory("/srv/locked");
    kernel->SetCurrentDirResult(ERROR_ACCESS_DENIED);
    LaunchPath("/srv/locked/");
    EXPECT_EQ(kernel->Calls(), (std::vector<std::string>{"QueryPathInfo(/srv/locked)", "SetDefaultDisk(-17)",
                                                         "SetCurrentDir(/srv/locked)", "QueryCurrentDir(0)"}));
    ASSERT_EQ(display->Boxes().size(), 1u);
    EXPECT_EQ(display->Boxes()[0].text, "DosSetCurrentDir error: return code = 5\n/srv/locked: permission denied");
    ASSERT_EQ(session->StartCount(), 1u);
    EXPECT_EQ(session->Starts()[0].title, "Command Prompt - /home/me");
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

TEST_F(LaunchPathTest, TheBufferHoldsTheLongerOfThePathAndAnyCurrentDirectory) {
    ScopedService<ScriptedRuntime> runtime;
    // A current directory's name longer than the path fits a buffer of
    // CCHMAXPATH bytes; a path longer than that gets a buffer of its size.
    const std::string shortPath = "/l";
    const std::string longPath = "/" + std::string(CCHMAXPATH + 20, 'l');
    const std::string longCurrent = "/" + std::string(CCHMAXPATH - 2, 'c');
    kernel->SetCurrent(longCurrent);
    kernel->AddDirectory(shortPath);
    kernel->AddDirectory(longPath);
    kernel->SetCurrentDirResult(ERROR_PATH_NOT_FOUND);
    LaunchPath(shortPath.c_str());
    kernel->AddDirectory(longPath);
    kernel->SetCurrentDirResult(ERROR_PATH_NOT_FOUND);
    LaunchPath(longPath.c_str());
    const auto starts = session->Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].title, "Command Prompt - " + longCurrent);
    EXPECT_EQ(starts[1].title, "Command Prompt - " + longCurrent);
    const auto sizes = runtime->RequestedSizes();
    ASSERT_GE(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], size_t{CCHMAXPATH});
    // The launch's copy of the long path, and the box's copy of its name.
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), longPath.size() + 1), 2);
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

}  // namespace
