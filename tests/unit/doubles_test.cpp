// The doubles other tests rely on: if these drift, every test built on them
// proves nothing.
#include "platform/testing/doubles.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/doscalls.h"
#include "platform/pmdrag.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "platform/sesmgr.h"

namespace {

// The recording doubles and ScopedService.
using namespace pm::testing;

// The Dos calls reach whichever kernel service is installed, so the test drives the double through
// the same functions the program uses.
TEST(RecordingKernel, AnswersFromItsTableAndRecordsInOrder) {
    ScopedService<RecordingKernel> kernel;
    kernel->AddDirectory("C:\\OS2");
    kernel->FailPath("E:\\bad", ERROR_PATH_NOT_FOUND);
    FILESTATUS3 fs{};
    EXPECT_EQ(DosQueryPathInfo("C:\\OS2", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_DIRECTORY});
    EXPECT_EQ(DosQueryPathInfo("E:\\bad", FIL_STANDARD, &fs, sizeof fs), ULONG{ERROR_PATH_NOT_FOUND});
    // A path in neither list gets ERROR_FILE_NOT_FOUND until SetDefaultAnswer replaces that
    // answer.
    EXPECT_EQ(DosQueryPathInfo("unknown", FIL_STANDARD, &fs, sizeof fs), ULONG{ERROR_FILE_NOT_FOUND});
    kernel->SetDefaultAnswer(NO_ERROR, FILE_NORMAL);
    // No answer here uses this value, so FILE_NORMAL afterwards can only have been written by the
    // next call.
    fs.attrFile = 0xFFFF;
    EXPECT_EQ(DosQueryPathInfo("unknown", FIL_STANDARD, &fs, sizeof fs), NO_ERROR);
    EXPECT_EQ(fs.attrFile, ULONG{FILE_NORMAL});
    // A short record or another level is refused, not answered.
    EXPECT_NE(DosQueryPathInfo("C:\\OS2", FIL_STANDARD, &fs, 12), NO_ERROR);
    EXPECT_NE(DosQueryPathInfo("C:\\OS2", 2, &fs, sizeof fs), NO_ERROR);
    // The cast wraps -64 to a large unsigned number. The recorder has to read it back as signed,
    // which gives "SetDefaultDisk(-64)" and the LONG -64 below.
    DosSetDefaultDisk(static_cast<ULONG>(-64));
    DosSetCurrentDir("docs");
    DosBeep(1000, 1000);
    // Six queries are expected for six calls: the last two "C:\\OS2" entries are the short record
    // and the other level, so a refused query is recorded like an answered one.
    const std::vector<std::string> expected = {
        "QueryPathInfo(C:\\OS2)", "QueryPathInfo(E:\\bad)",  "QueryPathInfo(unknown)",
        "QueryPathInfo(unknown)", "QueryPathInfo(C:\\OS2)", "QueryPathInfo(C:\\OS2)",
        "SetDefaultDisk(-64)",    "SetCurrentDir(docs)",     "Beep(1000,1000)"};
    EXPECT_EQ(kernel->Calls(), expected);
    EXPECT_EQ(kernel->DefaultDisks(), std::vector<LONG>{-64});
    EXPECT_EQ(kernel->CurrentDirs(), std::vector<std::string>{"docs"});
    EXPECT_EQ(kernel->Beeps().size(), 1u);
}

// The name has 16 characters and needs 17 bytes with its terminator. The first call therefore fits
// exactly, and the second is one byte short and must report the overflow instead of cutting the
// name.
TEST(RecordingKernel, ModuleNameOverflowsASmallBuffer) {
    ScopedService<RecordingKernel> kernel;
    kernel->SetModuleName("/opt/pm/pathmoor");
    char buf[17];
    EXPECT_EQ(DosQueryModuleName(NULLHANDLE, sizeof buf, buf), NO_ERROR);
    EXPECT_STREQ(buf, "/opt/pm/pathmoor");
    EXPECT_EQ(DosQueryModuleName(NULLHANDLE, 16, buf), ULONG{ERROR_BUFFER_OVERFLOW});
}

TEST(RecordingSession, CopiesTheRecordSoLaterChangesDoNotShow) {
    ScopedService<RecordingSession> session;
    char title[] = "Command Prompt - x";
    STARTDATA sd{};
    sd.Length = 60;
    sd.PgmTitle = title;
    ULONG sid = 0;
    PID pid = 0;
    EXPECT_EQ(DosStartSession(&sd, &sid, &pid), NO_ERROR);
    // The caller's buffer changes between the two starts. A recorder that kept the pointer would
    // show "Xommand Prompt - x" for both.
    title[0] = 'X';
    session->SetResult(ERROR_SMG_START_FAILED);
    // This start is told to fail and passes no place for either id, yet it must still be recorded
    // as the second entry.
    EXPECT_EQ(DosStartSession(&sd, nullptr, nullptr), ULONG{ERROR_SMG_START_FAILED});
    auto starts = session->Starts();
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].title, "Command Prompt - x");
    EXPECT_EQ(starts[1].title, "Xommand Prompt - x");
    // The name was never set in the zeroed record, and the recorder reports it as absent, which a
    // test can tell from an empty string.
    EXPECT_FALSE(starts[0].name.has_value());
    EXPECT_TRUE(starts[0].sessionIdOutGiven && starts[0].pidOutGiven);
    EXPECT_FALSE(starts[1].sessionIdOutGiven || starts[1].pidOutGiven);
    // sid started at 0, so any other value shows that the successful start wrote an id.
    EXPECT_NE(sid, 0u);
}

TEST(ScriptedRuntime, FailsTheNthAndLaterAllocationsAndCounts) {
    ScopedService<ScriptedRuntime> runtime;
    // The count starts at one: requests 1 and 2 succeed, and 3 and 4 return null.
    runtime->FailMallocsFrom(3);
    void *a = RtMalloc(10);
    void *b = RtMalloc(20);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(RtMalloc(30), nullptr);
    EXPECT_EQ(RtMalloc(1), nullptr);
    // Failed requests own no memory, so only a and b count as live.
    EXPECT_EQ(runtime->LiveBlocks(), 2u);
    RtFree(a);
    RtFree(b);
    // The four calls are two that succeeded and two that failed. The sizes list below holds all
    // four in order, the refused 30 and 1 included.
    EXPECT_EQ(runtime->MallocCalls(), 4u);
    EXPECT_EQ(runtime->FailedMallocs(), 2u);
    EXPECT_EQ(runtime->Frees(), 2u);
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
    EXPECT_EQ(runtime->RequestedSizes(), (std::vector<size_t>{10, 20, 30, 1}));
    // With the flag set, starting a thread reports -1, the failure value callers have to handle.
    runtime->fail_thread_start = true;
    EXPECT_EQ(RtBeginThread([](void *) {}, 8192, nullptr), -1);
}

// Each inner block ends the life of its ScopedService, and the checks after the blocks see what
// its end left installed.
TEST(ScopedService, PutsTheNullServiceBack) {
    {
        ScopedService<RecordingDisplay> display;
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "title", 1, MB_OK);
        ASSERT_EQ(display->Boxes().size(), 1u);
        EXPECT_EQ(display->Boxes()[0].title, "title");
    }
    {
        ScopedService<RecordingKernel> kernel;
        // Only this kernel knows "/" as a directory. If it stayed installed after the block, the
        // query below would succeed.
        kernel->AddDirectory("/");
    }
    FILESTATUS3 fs{};
    // The null kernel answers every path as missing.
    EXPECT_EQ(DosQueryPathInfo("/", FIL_STANDARD, &fs, sizeof fs), ULONG{ERROR_FILE_NOT_FOUND});
    // The one null display is back: no alarm sounds, a box is OK at once.
    EXPECT_EQ(&pm::Display(), &pm::NullDisplay());
    EXPECT_FALSE(WinAlarm(HWND_DESKTOP, WA_WARNING));
    EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "text", "title", 1, MB_OK), ULONG{MBID_OK});
}

// Every box's text also goes to standard error, each of its lines as a line
// behind the program's name; the caption leads it unless it is that name
// again.
TEST(MessageBoxCopy, EachLineOnStandardErrorWithOnePrefix) {
    // The caption is compared whole: "Pathmoor" is left out, while "Pathmoor box" stays although
    // it begins the same way. An empty text still gives one line holding just the prefix.
    struct Case {
        const char *text, *caption, *line;
    } cases[] = {
        {"DosQueryPathInfo error: return code = 2", "Pathmoor", "pathmoor: DosQueryPathInfo error: return code = 2\n"},
        {"DosQueryPathInfo error: return code = 2", "", "pathmoor: DosQueryPathInfo error: return code = 2\n"},
        {"Creation of second thread failed!", "Step 2", "pathmoor: Step 2: Creation of second thread failed!\n"},
        {"text", "Pathmoor box", "pathmoor: Pathmoor box: text\n"},
        {"DosQueryPathInfo error: return code = 2\n/home/u/notes: no such file or folder", "Pathmoor",
         "pathmoor: DosQueryPathInfo error: return code = 2\npathmoor: /home/u/notes: no such file or folder\n"},
        // Within a line, control characters are escaped as ever.
        {"a\tb\nc\x1b", "", "pathmoor: a\\tb\npathmoor: c\\x1b\n"},
        {"", "", "pathmoor: \n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        // A new recorder for each case keeps the count of boxes at one.
        ScopedService<RecordingDisplay> display;
        // The capture has to start before the box is shown, since the copy is written during that
        // call.
        testing::internal::CaptureStderr();
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, c.text, c.caption, 1, MB_OK);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
        ASSERT_EQ(display->Boxes().size(), 1u);
        EXPECT_EQ(display->Boxes()[0].title, c.caption);  // the box keeps its caption
    }
}

TEST(RecordingDisplay, RecordsWindowCallsUntilReset) {
    // The double is used directly here and is not installed as a service, so its methods are
    // called on the object itself.
    RecordingDisplay display;
    display.SetCreateFrameResult(FALSE);
    pm::DisplayService::FrameSpec spec{1, 2, 0x483B, "Pathmoor", nullptr, 0, 0};
    // A refused frame is still recorded, as the one entry in Frames() shows below.
    EXPECT_FALSE(display.CreateFrame(spec));
    EXPECT_TRUE(display.SetWindowPos(1, HWND_TOP, 0, 0, 0, 0, SWP_SHOW));
    RECTL rect{};
    HPS hps = display.BeginPaint(2);
    // A length of -1 means the text ends at its null, and the result is the number of characters
    // drawn, 4 for "line".
    EXPECT_EQ(display.DrawText(hps, -1, "line", &rect, CLR_BACKGROUND, CLR_BACKGROUND, DT_TEXTATTRS), 4);
    EXPECT_TRUE(display.EndPaint(hps));
    ASSERT_EQ(display.Frames().size(), 1u);
    EXPECT_EQ(display.Frames()[0].title, "Pathmoor");
    EXPECT_FALSE(display.Frames()[0].iconGiven);
    // SWP_SHOW in the SetWindowPos call is what makes the window count as shown.
    EXPECT_TRUE(display.Shown());
    ASSERT_EQ(display.Texts().size(), 1u);
    EXPECT_EQ(display.Texts()[0].text, "line");
    EXPECT_EQ(display.PaintsEnded(), 1);
    // One record keeps every call in its order, alarms and boxes among them.
    display.Alarm(WA_WARNING);
    display.MessageBox("text", "title", 1, MB_OK);
    EXPECT_EQ(display.Calls(), (std::vector<std::string>{"CreateFrame(0x1)", "SetWindowPos(0x1)", "BeginPaint",
                                                         "DrawText(line)", "EndPaint", "Alarm(WA_WARNING)",
                                                         "MessageBox(text|title)"}));

    // Reset also forgets the scripted FALSE, so the same spec that was refused above now succeeds.
    display.Reset();
    EXPECT_TRUE(display.CreateFrame(spec));
    EXPECT_EQ(display.Calls(), std::vector<std::string>{"CreateFrame(0x1)"});
    EXPECT_EQ(display.Frames().size(), 1u);
    EXPECT_FALSE(display.Shown());
    EXPECT_TRUE(display.Texts().empty());
    EXPECT_EQ(display.PaintsBegun(), 0);
    EXPECT_EQ(display.PaintsEnded(), 0);
}

// The calls that hand a message on or take something down reach the
// installed recorder, refused ones too, each with the thread that made it.
TEST(RecordingCalls, RecordsEachThreadsCallsInOrderWhileInstalled) {
    using Call = pm::testing::RecordingCalls::Call;
    // The new thread writes this, and it is read only after the join.
    std::thread::id other;
    {
        ScopedService<pm::testing::RecordingCalls> calls;
        EXPECT_FALSE(WinPostMsg(NULLHANDLE, WM_USER, MPVOID, MPVOID));
        std::thread t([&] {
            other = std::this_thread::get_id();
            WinTerminate(NULLHANDLE);
        });
        // Joining first makes sure WinTerminate is recorded and fixes its place between this
        // thread's two calls.
        t.join();
        EXPECT_FALSE(DrgFreeDraginfo(nullptr));
        // On() filters by thread, so the other thread's WinTerminate does not appear between these
        // two entries.
        EXPECT_EQ(calls->On(std::this_thread::get_id()),
                  (std::vector<Call>{Call{"WinPostMsg", NULLHANDLE, WM_USER, {}}, Call{"DrgFreeDraginfo", 0, 0, {}}}));
        EXPECT_EQ(calls->On(other), (std::vector<Call>{Call{"WinTerminate", NULLHANDLE, 0, {}}}));
    }
}

}  // namespace
