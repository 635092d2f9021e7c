// The drop window without a display: ClientWndProc's answers, its painting
// calls, its drop notices and refused drops, the worker's start, the frame's
// creation and placement, and the window route ending through the worker.
#include <atomic>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "launch/globals.h"
#include "window/globals.h"
#include "platform/dragmgr.h"
#include "platform/host.h"
#include "platform/msgcore.h"
#include "platform/pmdrag.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "platform/testing/doubles.h"
#include "resources/ids.h"
#include "window/window.h"

namespace {

using pm::testing::RecordingDisplay;
using pm::testing::ScopedService;
using pm::testing::ScriptedRuntime;

// A runtime whose thread start records its arguments and answers as told,
// without starting anything.
class ThreadStartRecorder final : public pm::RuntimeService {
public:
    int BeginThread(void (*start)(void *), ULONG cbStack, void *arg) override {
        starts.push_back(Start{start, cbStack, arg});
        return result;
    }
    void *Malloc(size_t cb) override { return std::malloc(cb); }
    void Free(void *p) override { std::free(p); }

    struct Start {
        void (*start)(void *);
        ULONG cbStack;
        void *arg;
    };
    int result = -1;
    std::vector<Start> starts;
};

// What a stand-in for the worker's object window received.
struct Notice {
    std::string container, source;
};
std::vector<Notice> notices;

MRESULT NoticeWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_DROPNOTICE) {
        notices.push_back(Notice{static_cast<char *>(mp1), static_cast<char *>(mp2)});
        RtFree(mp1);
        RtFree(mp2);
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

void ResetGlobals() {
    hab = NULLHANDLE;
    szTitle[0] = szLine1[0] = szLine2[0] = szLine3[0] = '\0';
    hwndFrame = hwndClient = NULLHANDLE;
    hwndWatch.store(NULLHANDLE);
}

// A thread with an anchor block and queue, a client window made by the
// standard frame, and a stand-in object window for the drop notices.
class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetGlobals();
        notices.clear();
        habTest = WinInitialize(0);
        hmqTest = WinCreateMsgQueue(habTest, 0);
        ASSERT_TRUE(WinRegisterClass(habTest, "CLIENT", ClientWndProc, 0, 0));
        ASSERT_TRUE(WinRegisterClass(habTest, "TESTWATCH", NoticeWndProc, 0, 0));
        watch = WinCreateWindow(HWND_OBJECT, "TESTWATCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, nullptr,
                                nullptr);
        ASSERT_NE(watch, NULLHANDLE);
    }
    void TearDown() override {
        WinDestroyMsgQueue(hmqTest);
        WinTerminate(habTest);
        ResetGlobals();
    }

    // Creates the main frame as the window route does; the worker's start
    // is recorded, not run.
    HWND MakeClient() {
        ScopedService<ThreadStartRecorder> rt;
        rt->result = 1;
        ULONG fl = 0x483B;
        HWND client = NULLHANDLE;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "CLIENT", "Pathmoor", 0, NULLHANDLE, ID_FRAME, &client);
        EXPECT_NE(frame, NULLHANDLE);
        return client;
    }

    // Delivers every message waiting in this thread's queue.
    void Drain() {
        pm::PostQueueMsg(hmqTest, WM_QUIT, MPVOID, MPVOID);
        QMSG qmsg;
        while (WinGetMsg(habTest, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habTest, &qmsg);
    }

    MRESULT Drop(HWND client, PDRAGINFO pdinfo) { return ClientWndProc(client, DM_DROP, MPFROMP(pdinfo), MPVOID); }

    // The null display cannot make frames; this one records them.
    ScopedService<RecordingDisplay> display;
    HAB habTest = NULLHANDLE;
    HMQ hmqTest = NULLHANDLE;
    HWND watch = NULLHANDLE;
};

TEST_F(ClientTest, AnswersEachMessageAsSpecified) {
    HWND client = MakeClient();
    EXPECT_EQ(LONGFROMMR(ClientWndProc(client, WM_ERASEBACKGROUND, MPVOID, MPVOID)), 1u);
    EXPECT_EQ(LONGFROMMR(ClientWndProc(client, WM_PAINT, MPVOID, MPVOID)), 0u);
    // Any drag may be dropped, whatever the drag information holds.
    PDRAGINFO several = pm::CreateDropDraginfo("file:///tmp/a\r\nfile:///tmp/b\r\n");
    PDRAGINFO foreign = pm::CreateDropDraginfo("http://example.org/x\r\n");
    for (PDRAGINFO info : {PDRAGINFO(nullptr), several, foreign}) {
        MRESULT mr = ClientWndProc(client, DM_DRAGOVER, MPFROMP(info), MPVOID);
        EXPECT_EQ(LONGFROMMR(mr), 0xBFFF0001u);
        EXPECT_EQ(SHORT1FROMMR(mr), DOR_DROP);
        EXPECT_EQ(SHORT2FROMMR(mr), DO_UNKNOWN);
    }
    // A drag over is not looked at, so it releases nothing.
    EXPECT_EQ(pm::LiveDraginfoCount(), 2u);
    DrgFreeDraginfo(several);
    DrgFreeDraginfo(foreign);
    // WM_CLOSE goes to the default processing, which posts WM_QUIT.
    EXPECT_EQ(LONGFROMMR(ClientWndProc(client, WM_CLOSE, MPVOID, MPVOID)), 0u);
    QMSG qmsg;
    EXPECT_FALSE(WinGetMsg(habTest, &qmsg, NULLHANDLE, 0, 0));
    EXPECT_EQ(qmsg.msg, static_cast<ULONG>(WM_QUIT));
}

TEST_F(ClientTest, PaintsPinkGroundAndThreeLinesFifteenPelsApart) {
    HWND client = MakeClient();
    std::strcpy(szLine1, "Drop a file or folder here to");
    std::strcpy(szLine2, "");  // an empty line keeps its place
    std::strcpy(szLine3, "matching current directory.");
    ClientWndProc(client, WM_PAINT, MPVOID, MPVOID);

    EXPECT_EQ(display->PaintsBegun(), 1);
    EXPECT_EQ(display->PaintsEnded(), 1);
    auto fills = display->Fills();
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0].hps, RecordingDisplay::kPaintHps);
    EXPECT_EQ(fills[0].color, CLR_PINK);
    const RECTL &f = fills[0].rect;
    EXPECT_EQ((std::vector<LONG>{f.xLeft, f.yBottom, f.xRight, f.yTop}), (std::vector<LONG>{0, 0, 208, 77}));
    auto texts = display->Texts();
    ASSERT_EQ(texts.size(), 3u);
    const char *lines[] = {szLine1, szLine2, szLine3};
    for (int i = 0; i < 3; ++i) {
        const auto &t = texts[i];
        EXPECT_EQ(t.hps, RecordingDisplay::kPaintHps);
        EXPECT_EQ(t.text, lines[i]);
        EXPECT_EQ(t.rect.yTop, 77 - 15 * i) << "line " << i;
        EXPECT_EQ(t.rect.xLeft, 0);
        EXPECT_EQ(t.rect.yBottom, 0);
        EXPECT_EQ(t.rect.xRight, 208);
        EXPECT_EQ(t.flags, static_cast<ULONG>(DT_TEXTATTRS));
        EXPECT_EQ(t.fore, CLR_BACKGROUND);
        EXPECT_EQ(t.back, CLR_BACKGROUND);
    }
}

TEST_F(ClientTest, DropPostsNoticeWithFirstItemsNames) {
    HWND client = MakeClient();
    ScopedService<ScriptedRuntime> rt;
    hwndWatch.store(watch);
    // Only the first object of several counts; spaces and non-ASCII
    // letters arrive decoded.
    PDRAGINFO info = pm::CreateDropDraginfo("file:///tmp/Caf%C3%A9%20dir/notes%20a.txt\r\nfile:///etc/passwd\r\n");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(LONGFROMMR(Drop(client, info)), 0u);
    // The notice was posted, not sent: nothing has reached the worker yet,
    // but the drag information is already released.
    EXPECT_TRUE(notices.empty());
    EXPECT_EQ(pm::LiveDraginfoCount(), 0u);
    EXPECT_EQ(pm::LiveStrHandleCount(), 0u);
    Drain();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].container, "/tmp/Caf\xC3\xA9 dir/");
    EXPECT_EQ(notices[0].source, "notes a.txt");
    EXPECT_EQ(rt->RequestedSizes(), (std::vector<size_t>{CCHMAXPATH, CCHMAXPATH}));
    EXPECT_EQ(rt->LiveBlocks(), 0u);
}

TEST_F(ClientTest, DeepFolderReachesWorkerWhole) {
    HWND client = MakeClient();
    hwndWatch.store(watch);
    std::string folder = "/tmp";
    while (folder.size() < 1000) folder += "/" + std::string(60, 'd');
    PDRAGINFO info = pm::CreateDropDraginfo("file://" + folder + "/" + std::string(200, 'f') + "\n");
    ASSERT_NE(info, nullptr);
    Drop(client, info);
    Drain();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].container, folder + "/");
    EXPECT_EQ(notices[0].source, std::string(200, 'f'));
}

// Every refused drop posts nothing, keeps no buffer and releases the drag
// information.
TEST_F(ClientTest, RefusedDropsReleaseEverything) {
    HWND client = MakeClient();
    HWND dead = WinCreateWindow(HWND_OBJECT, "TESTWATCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, nullptr,
                                nullptr);
    ASSERT_TRUE(WinDestroyWindow(dead));
    PDRAGINFO stale = pm::CreateDropDraginfo("/tmp/x\n");
    DrgFreeDraginfo(stale);

    struct Case {
        const char *what;
        HWND target;
        size_t failMallocFrom;  // 0: none fails
        bool validInfo;
        PDRAGINFO otherInfo;
    };
    const Case cases[] = {
        {"no object window yet", NULLHANDLE, 0, true, nullptr},
        {"no memory for the container name", watch, 1, true, nullptr},
        {"no memory for the source name only", watch, 2, true, nullptr},
        {"the post fails", dead, 0, true, nullptr},
        {"no drag information", watch, 0, false, nullptr},
        {"drag information already released", watch, 0, false, stale},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedService<ScriptedRuntime> rt;
        hwndWatch.store(c.target);
        PDRAGINFO info = c.validInfo ? pm::CreateDropDraginfo("file:///tmp/a.txt\r\n") : c.otherInfo;
        rt->FailMallocsFrom(c.failMallocFrom);
        EXPECT_EQ(LONGFROMMR(Drop(client, info)), 0u);
        rt->FailMallocsFrom(0);
        Drain();
        EXPECT_TRUE(notices.empty());
        EXPECT_EQ(rt->LiveBlocks(), 0u);
        EXPECT_EQ(pm::LiveDraginfoCount(), 0u);
        EXPECT_EQ(pm::LiveStrHandleCount(), 0u);
    }
}

// A drop's notice is posted before the drag information is released, its
// string handles first; a drop that posts nothing still releases both.
TEST_F(ClientTest, ADropPostsItsNoticeBeforeItReleasesTheDragInformation) {
    HWND client = MakeClient();
    HWND dead = WinCreateWindow(HWND_OBJECT, "TESTWATCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, nullptr,
                                nullptr);
    ASSERT_TRUE(WinDestroyWindow(dead));
    struct Case {
        const char *what;
        HWND target;
        bool posts;
    };
    const Case cases[] = {
        {"the notice is taken", watch, true},
        {"the post fails", dead, true},
        {"no object window yet", NULLHANDLE, false},
    };
    using Call = pm::testing::RecordingCalls::Call;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScopedService<pm::testing::RecordingCalls> calls;
        hwndWatch.store(c.target);
        PDRAGINFO info = pm::CreateDropDraginfo("file:///tmp/a.txt\r\n");
        ASSERT_NE(info, nullptr);
        Drop(client, info);
        const auto pinfo = reinterpret_cast<uintptr_t>(info);
        std::vector<Call> expected;
        if (c.posts) expected.push_back(Call{"WinPostMsg", c.target, WM_DROPNOTICE, {}});
        expected.push_back(Call{"DrgDeleteDraginfoStrHandles", pinfo, 0, {}});
        expected.push_back(Call{"DrgFreeDraginfo", pinfo, 0, {}});
        EXPECT_EQ(calls->On(std::this_thread::get_id()), expected);
        Drain();
    }
}

TEST_F(ClientTest, CreateStartsWorkerAndReportsFailure) {
    {
        ScopedService<ThreadStartRecorder> rt;
        rt->result = 5;
        EXPECT_EQ(LONGFROMMR(ClientWndProc(NULLHANDLE, WM_CREATE, MPVOID, MPVOID)), 0u);
        ASSERT_EQ(rt->starts.size(), 1u);
        EXPECT_EQ(rt->starts[0].start, &WatchThread);
        EXPECT_EQ(rt->starts[0].cbStack, 8192u);
        EXPECT_EQ(rt->starts[0].arg, nullptr);
        EXPECT_TRUE(display->Boxes().empty());
    }
    {
        ScopedService<ThreadStartRecorder> rt;
        rt->result = -1;
        EXPECT_EQ(LONGFROMMR(ClientWndProc(NULLHANDLE, WM_CREATE, MPVOID, MPVOID)), 0u);
        auto boxes = display->Boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Creation of second thread failed!");
        EXPECT_EQ(boxes[0].title, "Step 2");
        EXPECT_EQ(boxes[0].id, 0u);
        EXPECT_EQ(boxes[0].style, static_cast<ULONG>(MB_OK | MB_ICONHAND));
        EXPECT_TRUE(display->Alarms().empty());
    }
}

// A client procedure that notes WM_CREATE and what the out-parameter held
// at that moment.
std::vector<HWND> createdClients;
HWND clientSeenDuringCreate = 1;
HWND *clientOut = nullptr;
MRESULT CreateProbeProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == WM_CREATE) {
        createdClients.push_back(hwnd);
        clientSeenDuringCreate = *clientOut;
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

TEST_F(ClientTest, StdWindowCreatesHiddenFrameWithClientBeforeReturning) {
    ASSERT_TRUE(WinRegisterClass(habTest, "PROBE", CreateProbeProc, 0, 0));
    createdClients.clear();
    HWND client = NULLHANDLE;
    clientOut = &client;
    ULONG fl = 0x483B;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "PROBE", "Pathmoor", 0, NULLHANDLE, ID_FRAME, &client);
    ASSERT_NE(frame, NULLHANDLE);
    ASSERT_EQ(createdClients.size(), 1u);
    EXPECT_EQ(createdClients[0], client);
    EXPECT_EQ(clientSeenDuringCreate, NULLHANDLE);  // stored only on return
    auto frames = display->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].hwndFrame, frame);
    EXPECT_EQ(frames[0].hwndClient, client);
    EXPECT_EQ(frames[0].flCreateFlags, 0x483Bu);
    EXPECT_EQ(frames[0].title, "Pathmoor");
    EXPECT_TRUE(frames[0].iconGiven);
    EXPECT_TRUE(display->Positions().empty());  // hidden: nothing shows it

    // Destroying the frame takes its client and its presence on screen.
    EXPECT_TRUE(WinDestroyWindow(frame));
    EXPECT_EQ(display->DestroyedFrames(), std::vector<HWND>{frame});
    RECTL r;
    EXPECT_FALSE(WinQueryWindowRect(client, &r));
}

TEST_F(ClientTest, FrameWithoutDisplayEndsMessageLoop) {
    display->SetCreateFrameResult(FALSE);
    ULONG fl = 0x483B;
    HWND client = NULLHANDLE;
    EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &fl, "CLIENT", "Pathmoor", 0, NULLHANDLE, ID_FRAME, &client),
              NULLHANDLE);
    EXPECT_EQ(client, NULLHANDLE);
    QMSG qmsg;
    EXPECT_FALSE(WinGetMsg(habTest, &qmsg, NULLHANDLE, 0, 0));
}

TEST_F(ClientTest, PlaceFrameWindowUsesFormulaAtTenTen) {
    HWND client = MakeClient();
    (void)client;
    HWND frame = display->Frames().at(0).hwndFrame;
    PlaceFrameWindow(frame);
    EXPECT_EQ(display->SysValueQueries(), (std::vector<LONG>{SV_CYTITLEBAR, SV_CYDLGFRAME, SV_CXDLGFRAME, SV_CYMENU}));
    auto positions = display->Positions();
    ASSERT_EQ(positions.size(), 1u);
    const auto &p = positions[0];
    EXPECT_EQ(p.hwnd, frame);
    EXPECT_EQ(p.behind, NULLHANDLE);
    EXPECT_EQ((std::vector<LONG>{p.x, p.y, p.cx, p.cy}), (std::vector<LONG>{10, 10, 208, 77}));
    EXPECT_EQ(p.fl, static_cast<ULONG>(SWP_SIZE | SWP_MOVE));
}

// A runtime whose thread start ends the calling thread's message loop
// before it begins, and starts nothing: the window route shows its window
// and goes straight on to its teardown.
class QuitOnThreadStart final : public pm::RuntimeService {
public:
    int BeginThread(void (*)(void *), ULONG, void *) override {
        hmq = pm::QueryCurrentQueue();
        pm::PostQueueMsg(hmq, WM_QUIT, MPVOID, MPVOID);
        return result;
    }
    void *Malloc(size_t cb) override { return std::malloc(cb); }
    void Free(void *p) override { std::free(p); }

    int result = 1;
    HMQ hmq = NULLHANDLE;  // the queue of the thread that asked
};

// The window route takes the frame down first (its client and its place on
// screen with it), then its queue, then its anchor block, whether or not
// the worker started.
TEST(WindowRouteTest, TearsDownTheFrameThenTheQueueThenTheAnchorBlock) {
    struct Case {
        const char *what;
        int threadStart;  // what the thread start answers
        size_t boxes;
    };
    const Case cases[] = {
        {"the worker started", 1, 0},
        {"the worker could not be started", -1, 1},
    };
    using Call = pm::testing::RecordingCalls::Call;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetGlobals();
        ScopedService<RecordingDisplay> display;
        ScopedService<QuitOnThreadStart> rt;
        rt->result = c.threadStart;
        ScopedService<pm::testing::RecordingCalls> calls;
        EXPECT_EQ(WindowMain(), 0);
        ASSERT_NE(hwndFrame, NULLHANDLE);
        ASSERT_NE(rt->hmq, NULLHANDLE);
        EXPECT_EQ(calls->On(std::this_thread::get_id()),
                  (std::vector<Call>{Call{"WinDestroyWindow", hwndFrame, 0, {}},
                                     Call{"WinDestroyMsgQueue", rt->hmq, 0, {}}, Call{"WinTerminate", hab, 0, {}}}));
        EXPECT_EQ(display->DestroyedFrames(), std::vector<HWND>{hwndFrame});
        EXPECT_EQ(display->Boxes().size(), c.boxes);
        EXPECT_EQ(pm::QueryCurrentQueue(), NULLHANDLE);
        EXPECT_EQ(pm::QueryCurrentAnchor(), NULLHANDLE);
        ResetGlobals();
    }
}

// With the null display no frame can be made: WinCreateStdWindow fails and
// posts WM_QUIT, so the window route ends at once and starts no worker,
// where a frame with no presence on screen would wait for ever.
TEST(WindowRouteTest, EndsAtOnceWithTheNullDisplay) {
    ResetGlobals();
    ScopedService<ScriptedRuntime> rt;
    EXPECT_EQ(WindowMain(), 0);
    EXPECT_EQ(hwndFrame, NULLHANDLE);
    EXPECT_EQ(hwndClient, NULLHANDLE);
    EXPECT_EQ(rt->ThreadStarts(), 0u);
    EXPECT_EQ(rt->LiveBlocks(), 0u);
    ResetGlobals();
}

// The whole window route headless: strings loaded, the frame shown on top
// and active, and a WM_QUIT in the worker's queue ends both loops and main
// returns 0.
TEST(WindowRouteTest, WorkerEndEndsMainLoop) {
    ResetGlobals();
    ScopedService<RecordingDisplay> display;
    int result = -1;
    std::thread route([&] { result = WindowMain(); });
    // The worker can end the main loop only once hwndClient is stored, that
    // is once the frame creation has returned: the frame being shown says so.
    for (int i = 0; i < 500 && !(display->Shown() && hwndWatch.load() != NULLHANDLE); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(display->Shown());
    ASSERT_NE(hwndWatch.load(), NULLHANDLE);
    EXPECT_TRUE(WinPostMsg(hwndWatch.load(), WM_QUIT, MPVOID, MPVOID));
    route.join();
    EXPECT_EQ(result, 0);
    EXPECT_STREQ(szTitle, "Pathmoor");
    EXPECT_STREQ(szLine1, "Drop a file or folder here to");
    EXPECT_STREQ(szLine2, "open a command window with");
    EXPECT_STREQ(szLine3, "matching current directory.");
    auto frames = display->Frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].flCreateFlags, 0x483Bu);
    auto positions = display->Positions();
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(positions[1].behind, HWND_TOP);
    EXPECT_EQ(positions[1].fl, static_cast<ULONG>(SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE));
    EXPECT_EQ(display->DestroyedFrames().size(), 1u);
    ResetGlobals();
}

}  // namespace
