// The drop worker: WatchWndProc turns each drop notice into one launch and
// releases the notice's buffers; WatchThread serves its object window and,
// when its loop ends, ends the main thread's loop through hwndClient.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "window/globals.h"
#include "platform/msgcore.h"
#include "platform/runtime.h"
#include "platform/testing/doubles.h"
#include "window/window.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
// The recording doubles and ScopedService.
using namespace pm::testing;

// A name buffer as ClientWndProc makes it: from the program's heap.
PSZ HeapText(const std::string &s) {
    PSZ p = static_cast<PSZ>(RtMalloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

std::vector<std::string> Titles(const RecordingSession &session) {
    std::vector<std::string> titles;
    for (const auto &s : session.Starts()) titles.push_back(s.title.value_or("<null>"));
    return titles;
}

class Watch : public ::testing::Test {
protected:
    void SetUp() override { hwndWatch.store(NULLHANDLE); }
    void TearDown() override {
        hwndWatch.store(NULLHANDLE);
        hwndClient = NULLHANDLE;
    }
    // Declared first so the runtime double wraps the default runtime.
    ScopedService<ScriptedRuntime> runtime;
    ScopedService<RecordingKernel> kernel;
    ScopedService<RecordingSession> session;
    ScopedService<RecordingDisplay> display;
};

// Each case installs its own doubles, so it reads its own record.
TEST(WatchJoin, ANoticeJoinsTheNamesAndRunsOneLaunch) {
    struct Case {
        const char *what;
        std::string container, source;
        bool exists;  // whether the kernel knows the joined path as a file
        std::vector<std::string> kernelCalls;
        std::string title;
        bool folder = false;  // the joined path is a folder rather than a file
    } cases[] = {
        {"container with its separator",
         "/proj/",
         "NOTES.TXT",
         true,
         {"QueryPathInfo(/proj/NOTES.TXT)", "SetDefaultDisk(-64)", "SetCurrentDir(/proj)"},
         "Command Prompt - /proj"},
        // Nothing is inserted between the names; the joined path does not
        // exist, so the error report shows and the session still starts.
        {"container without its separator",
         "/proj",
         "NOTES.TXT",
         false,
         {"QueryPathInfo(/projNOTES.TXT)"},
         "Command Prompt - /projNOTES.TXT"},
        {"empty source name",
         "/proj/",
         "",
         true,
         {"QueryPathInfo(/proj)", "SetDefaultDisk(-17)", "SetCurrentDir(/proj)"},
         "Command Prompt - /proj"},
        // A backslash is part of a name here: the file a\b beside the folder
        // a opens its own folder, and the folder g\ beside g opens itself.
        {"file whose name holds a backslash",
         "/proj/",
         "a\\b",
         true,
         {"QueryPathInfo(/proj/a\\b)", "SetDefaultDisk(-64)", "SetCurrentDir(/proj)"},
         "Command Prompt - /proj"},
        {"folder whose name ends in a backslash",
         "/proj/",
         "g\\",
         true,
         {"QueryPathInfo(/proj/g\\)", "SetDefaultDisk(-17)", "SetCurrentDir(/proj/g\\)"},
         "Command Prompt - /proj/g\\",
         true},
        // A colon is part of a name too: the file :notes at the root opens
        // the root, not a drive "/:".
        {"file at the root whose name starts with a colon",
         "/",
         ":notes",
         true,
         {"QueryPathInfo(/:notes)", "SetDefaultDisk(-64)", "SetCurrentDir(/)"},
         "Command Prompt - /"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedService<ScriptedRuntime> rt;
        ScopedService<RecordingKernel> k;
        ScopedService<RecordingSession> s;
        ScopedService<RecordingDisplay> d;
        std::string joined = c.container + c.source;
        if (c.exists) {
            if (c.folder) {
                k->AddDirectory(joined);
            } else {
                k->AddFile(joined);
            }
            for (const char *dir : {"/proj", "/proj/a", "/proj/g"}) k->AddDirectory(dir);
        }
        PSZ container = HeapText(c.container);
        PSZ source = HeapText(c.source);
        EXPECT_EQ(WatchWndProc(NULLHANDLE, WM_DROPNOTICE, MPFROMP(container), MPFROMP(source)), nullptr);

        EXPECT_THAT(k->Calls(), ElementsAreArray(c.kernelCalls));
        EXPECT_THAT(Titles(*s), ElementsAre(c.title));
        EXPECT_EQ(d->Boxes().size(), c.exists ? 0u : 1u);
        // The third block asked for is the joined path: room for both
        // names and one terminating zero, no separator, or for the name of
        // the directory that stays current should the change fail.
        ASSERT_GE(rt->RequestedSizes().size(), 3u);
        EXPECT_EQ(rt->RequestedSizes()[2], std::max<size_t>(joined.size() + 1, CCHMAXPATH));
        // The names, the joined path and the title are all released.
        EXPECT_EQ(rt->LiveBlocks(), 0u);
        EXPECT_EQ(rt->Frees(), rt->MallocCalls());
    }
}

TEST_F(Watch, TwoNoticesGiveTwoLaunchesInOrder) {
    kernel->AddFile("/proj/NOTES.TXT");
    kernel->AddDirectory("/src");
    kernel->SetDefaultDiskResult(NO_ERROR);
    WatchWndProc(NULLHANDLE, WM_DROPNOTICE, HeapText("/proj/"), HeapText("NOTES.TXT"));
    WatchWndProc(NULLHANDLE, WM_DROPNOTICE, HeapText("/"), HeapText("src"));
    // A third whose path cannot be queried still starts its session, in the
    // directory the second one left current.
    WatchWndProc(NULLHANDLE, WM_DROPNOTICE, HeapText("/gone/"), HeapText("X"));
    EXPECT_THAT(kernel->Calls(),
                ElementsAre("QueryPathInfo(/proj/NOTES.TXT)", "SetDefaultDisk(-64)", "SetCurrentDir(/proj)",
                            "QueryPathInfo(/src)", "SetDefaultDisk(-17)", "SetCurrentDir(/src)",
                            "QueryPathInfo(/gone/X)"));
    EXPECT_THAT(Titles(*session), ElementsAre("Command Prompt - /proj", "Command Prompt - /src",
                                              "Command Prompt - /gone/X"));
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

TEST_F(Watch, NoMemoryForTheJoinedPathLaunchesNothingAndReleasesBothNames) {
    kernel->AddFile("/proj/NOTES.TXT");
    PSZ container = HeapText("/proj/");
    PSZ source = HeapText("NOTES.TXT");
    runtime->FailMallocsFrom(3);
    EXPECT_EQ(WatchWndProc(NULLHANDLE, WM_DROPNOTICE, container, source), nullptr);
    EXPECT_EQ(runtime->FailedMallocs(), 1u);
    EXPECT_TRUE(kernel->Calls().empty());
    EXPECT_EQ(session->StartCount(), 0u);
    EXPECT_TRUE(display->Boxes().empty());
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
    EXPECT_EQ(runtime->Frees(), 2u);
}

TEST_F(Watch, ANoticeLackingANameReleasesWhatItHasAndLaunchesNothing) {
    struct Case {
        const char *what;
        bool container, source;
    } cases[] = {
        {"no container name", false, true},
        {"no source name", true, false},
        {"neither", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PSZ container = c.container ? HeapText("/proj/") : nullptr;
        PSZ source = c.source ? HeapText("NOTES.TXT") : nullptr;
        size_t freesBefore = runtime->Frees();
        EXPECT_EQ(WatchWndProc(NULLHANDLE, WM_DROPNOTICE, container, source), nullptr);
        EXPECT_EQ(runtime->Frees() - freesBefore, size_t(c.container) + size_t(c.source));
        EXPECT_EQ(runtime->LiveBlocks(), 0u);
    }
    EXPECT_TRUE(kernel->Calls().empty());
    EXPECT_EQ(session->StartCount(), 0u);
}

TEST_F(Watch, OtherMessagesGetDefaultProcessing) {
    HAB habTest = WinInitialize(0);
    HMQ hmqTest = WinCreateMsgQueue(habTest, 0);
    ASSERT_TRUE(WinRegisterClass(habTest, "WATCH", WatchWndProc, 0, 0));
    HWND hwnd = WinCreateWindow(HWND_OBJECT, "WATCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, NULL, NULL);
    ASSERT_NE(hwnd, NULLHANDLE);  // its own WM_CREATE gave 0: creation went on
    for (ULONG msg : {WM_DESTROY, WM_CREATE, WM_PAINT, WM_QUIT, WM_USER + 1}) {
        EXPECT_EQ(WatchWndProc(hwnd, msg, MPFROMLONG(1), MPFROMLONG(2)), nullptr) << msg;
    }
    // WM_CLOSE goes to the default processing, which ends the loop.
    EXPECT_EQ(WatchWndProc(hwnd, WM_CLOSE, MPVOID, MPVOID), nullptr);
    QMSG q{};
    EXPECT_FALSE(WinGetMsg(habTest, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_QUIT);
    EXPECT_TRUE(kernel->Calls().empty());
    EXPECT_EQ(session->StartCount(), 0u);
    WinDestroyWindow(hwnd);
    WinDestroyMsgQueue(hmqTest);
    WinTerminate(habTest);
}

// The main thread's side: a headless stand-in for the client window.
MRESULT StandInClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Runs the worker on a joinable thread; it ends itself through the thread
// end, which a join still observes.
class WorkerThread {
public:
    WorkerThread() {
        started_ = pthread_create(
                       &thread_, nullptr,
                       [](void *) -> void * {
                           WatchThread(nullptr);
                           return nullptr;
                       },
                       nullptr) == 0;
    }
    ~WorkerThread() {
        if (started_) pthread_join(thread_, nullptr);
    }
    bool started() const { return started_; }

private:
    pthread_t thread_;
    bool started_ = false;
};

// Waits for the worker to publish its object window; the main thread reads
// hwndWatch while the worker stores it.
HWND WaitForWatchWindow() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    HWND h;
    while ((h = hwndWatch.load()) == NULLHANDLE && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return h;
}

struct MainThreadWindow {
    MainThreadWindow() {
        habMain = WinInitialize(0);
        hmqMain = WinCreateMsgQueue(habMain, 0);
        WinRegisterClass(habMain, "CLIENT", StandInClientProc, 0, 0);
        hwndClient = WinCreateWindow(HWND_OBJECT, "CLIENT", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, NULL, NULL);
    }
    ~MainThreadWindow() {
        WinDestroyWindow(hwndClient);
        WinDestroyMsgQueue(hmqMain);
        WinTerminate(habMain);
    }
    // The main loop; returns the message that ended it.
    QMSG Run() {
        QMSG q{};
        while (WinGetMsg(habMain, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(habMain, &q);
        return q;
    }
    HAB habMain;
    HMQ hmqMain;
};

TEST_F(Watch, WorkerServesNoticesAndAQuitInItsQueueEndsTheMainLoop) {
    MainThreadWindow main;
    ASSERT_NE(hwndClient, NULLHANDLE);
    kernel->AddFile("/proj/NOTES.TXT");
    kernel->AddDirectory("/proj");
    HWND watch;
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.started());
        watch = WaitForWatchWindow();
        ASSERT_NE(watch, NULLHANDLE);
        pm::WindowInfo info;
        ASSERT_TRUE(pm::QueryWindow(watch, &info));
        EXPECT_EQ(info.spec.className, "WATCH");
        EXPECT_EQ(info.spec.hwndParent, HWND_OBJECT);
        EXPECT_EQ(info.spec.hwndOwner, HWND_OBJECT);
        EXPECT_EQ(info.spec.hwndInsertBehind, HWND_BOTTOM);
        EXPECT_FALSE(info.ownedByCallingThread);

        ASSERT_TRUE(WinPostMsg(watch, WM_DROPNOTICE, HeapText("/proj/"), HeapText("NOTES.TXT")));
        ASSERT_TRUE(WinPostMsg(watch, WM_DROPNOTICE, HeapText("/"), HeapText("proj")));
        ASSERT_TRUE(session->WaitForStarts(2));
        ASSERT_TRUE(WinPostMsg(watch, WM_QUIT, MPVOID, MPVOID));
        QMSG last = main.Run();
        EXPECT_EQ(last.msg, (ULONG)WM_QUIT);
        EXPECT_EQ(last.hwnd, hwndClient);
    }  // joins the worker: it has torn down its window, queue and anchor block
    EXPECT_THAT(Titles(*session), ElementsAre("Command Prompt - /proj", "Command Prompt - /proj"));
    EXPECT_FALSE(WinPostMsg(watch, WM_DROPNOTICE, MPVOID, MPVOID));
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

// The thread start as ClientWndProc makes it, with its 8192-byte stack: the
// runtime raises that to its minimum, since a launch needs more here
// (ChangeToPathDir alone keeps three path-sized buffers on the stack).
TEST_F(Watch, WorkerStartedThroughTheRuntimeWithASmallStackRunsALaunch) {
    MainThreadWindow main;
    // The path cannot be queried, so the launch also formats and shows the
    // error report on the worker's stack.
    ASSERT_NE(RtBeginThread(WatchThread, 8192, nullptr), -1);
    EXPECT_EQ(runtime->ThreadStarts(), 1u);
    HWND watch = WaitForWatchWindow();
    ASSERT_NE(watch, NULLHANDLE);
    ASSERT_TRUE(WinPostMsg(watch, WM_DROPNOTICE, HeapText("/nowhere/"), HeapText("NOTES.TXT")));
    ASSERT_TRUE(session->WaitForStarts(1));
    ASSERT_TRUE(display->WaitForBoxes(1));
    EXPECT_EQ(display->Boxes()[0].text, "DosQueryPathInfo error: return code = 2\n/nowhere/NOTES.TXT: no such file or folder");
    WinPostMsg(watch, WM_QUIT, MPVOID, MPVOID);
    EXPECT_EQ(main.Run().hwnd, hwndClient);
    // The detached worker tears down after its post; wait until its window
    // is gone so that it does not outlive the doubles.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (WinPostMsg(watch, WM_NULL, MPVOID, MPVOID) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(WinPostMsg(watch, WM_NULL, MPVOID, MPVOID));
}

TEST_F(Watch, AThousandNoticesFromTheMainThreadAreHandledInOrder) {
    // Every path is a directory, so each notice is one query, one change of
    // drive and directory and one session.
    kernel->SetDefaultAnswer(NO_ERROR, FILE_DIRECTORY);
    MainThreadWindow main;
    constexpr int kNotices = 1000;
    {
        WorkerThread worker;
        ASSERT_TRUE(worker.started());
        HWND watch = WaitForWatchWindow();
        ASSERT_NE(watch, NULLHANDLE);
        for (int i = 0; i < kNotices; ++i) {
            ASSERT_TRUE(
                WinPostMsg(hwndWatch.load(), WM_DROPNOTICE, HeapText("/tmp/"), HeapText("d" + std::to_string(i))));
        }
        ASSERT_TRUE(session->WaitForStarts(kNotices, std::chrono::seconds(60)));
        WinPostMsg(watch, WM_QUIT, MPVOID, MPVOID);
        EXPECT_EQ(main.Run().msg, (ULONG)WM_QUIT);
    }
    std::vector<std::string> expected;
    for (int i = 0; i < kNotices; ++i) expected.push_back("Command Prompt - /tmp/d" + std::to_string(i));
    EXPECT_THAT(Titles(*session), ElementsAreArray(expected));
    EXPECT_EQ(runtime->LiveBlocks(), 0u);
}

}  // namespace
