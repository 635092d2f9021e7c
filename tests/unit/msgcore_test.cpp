// The message core: creation, posting order, the loop, default processing,
// destruction, handle checks and the delivery of messages between threads.
// Each test records what its window procedures receive and compares the
// record with a table of expected messages.
#include "platform/msgcore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Upper bound for waits that a notification should end far sooner. Reaching it means a message or
// wake-up was lost, which the tests report as a failure instead of hanging.
constexpr auto kWait = std::chrono::seconds(5);

// One received message. The parameters are kept as integers, so records can be compared and
// printed without knowing what a message carries in them.
struct Rec {
    HWND hwnd;
    ULONG msg;
    uintptr_t mp1;
    uintptr_t mp2;
    bool operator==(const Rec &o) const {
        return hwnd == o.hwnd && msg == o.msg && mp1 == o.mp1 && mp2 == o.mp2;
    }
};

// GoogleTest finds this by argument-dependent lookup when a comparison fails. std::hex stays set
// on the stream, so both parameters print in hexadecimal too.
void PrintTo(const Rec &r, std::ostream *os) {
    *os << "{hwnd " << std::hex << r.hwnd << ", msg 0x" << r.msg << ", " << r.mp1 << ", " << r.mp2 << "}";
}

// What every recording procedure has received, across threads.
class Log {
public:
    // Called from whichever thread runs the window procedure. The waiters are notified after each
    // record, because WaitFor counts records rather than looking for a particular one.
    void Add(Rec r) {
        std::lock_guard<std::mutex> lock(m_);
        recs_.push_back(r);
        cv_.notify_all();
    }
    // Returns a copy taken under the lock, so a matcher can walk it while other threads go on
    // adding records.
    std::vector<Rec> Get() {
        std::lock_guard<std::mutex> lock(m_);
        return recs_;
    }
    // Waits until the log holds n records in total since the last Clear, not n further ones.
    // Returns false if kWait passes first.
    bool WaitFor(size_t n) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return recs_.size() >= n; });
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(m_);
        recs_.clear();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<Rec> recs_;
};

// Shared by all tests and threads, so SetUp clears it. A test that wants to compare only its later
// messages clears it again after creating its windows.
Log gLog;

// Every test's windows record into gLog. A hook lets a test act inside a
// procedure (send back, destroy, refuse creation) for one message number.
std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> gHook;
// The initial value is a number none of the tests sends, so no hook runs until a test picks a
// message.
ULONG gHookMsg = 0xFFFFFFFF;

// The record is added before the hook runs, so a hook sees its own message in the log, and a
// message whose handler destroys the window is still recorded. The hook's answer replaces default
// processing. Window threads read gHook without a lock, so a test sets it before it sends the
// message that triggers it.
MRESULT RecordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    gLog.Add(Rec{hwnd, msg, (uintptr_t)mp1, (uintptr_t)mp2});
    if (msg == gHookMsg && gHook) return gHook(hwnd, msg, mp1, mp2);
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Adds 0x10000 to the recorded number, which tells in the shared log which of the two procedures
// handled a message. It never calls the hook.
MRESULT OtherProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    gLog.Add(Rec{hwnd, msg + 0x10000, (uintptr_t)mp1, (uintptr_t)mp2});
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

Rec R(HWND hwnd, ULONG msg, uintptr_t mp1 = 0, uintptr_t mp2 = 0) { return Rec{hwnd, msg, mp1, mp2}; }

// Creates an object window, which needs no display host, owned by the calling thread and its
// queue. The ctl pointer reaches the procedure as mp1 of WM_CREATE.
HWND CreateObject(PCSZ cls = "REC", HWND parent = HWND_OBJECT, PVOID ctl = nullptr) {
    return WinCreateWindow(parent, cls, "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0, ctl, nullptr);
}

// A child window as a display host makes one: the record, then WM_CREATE.
HWND CreateChild(HWND parent) {
    pm::WindowSpec spec;
    spec.hwndParent = parent;
    spec.className = "REC";
    HWND hwnd = pm::CreateWindowRecord(spec);
    // The && stops at a null record, so CompleteCreate is only tried on a real one. A WM_CREATE
    // that refuses also ends as NULLHANDLE.
    return hwnd != NULLHANDLE && pm::CompleteCreate(hwnd) ? hwnd : NULLHANDLE;
}

// Dispatches until WM_QUIT; returns the WM_QUIT record.
QMSG RunLoop(HAB hab) {
    // WinGetMsg fills q for WM_QUIT as well and then answers FALSE. The quit record is therefore
    // returned to the caller but never dispatched, and does not show up in the log.
    QMSG q{};
    while (WinGetMsg(hab, &q, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &q);
    return q;
}

// A thread with its own anchor block, queue and "REC" window, serving its
// queue until WM_QUIT. It tears everything down itself.
class WindowThread {
public:
    // Returns only once the thread has published its handles, so a test can use hwnd(), hab() and
    // hmq() straight away. By then WM_CREATE is already in gLog, which is why several tests clear
    // the log or count one record more.
    WindowThread() {
        thread_ = std::thread([this] {
            // The order matters: the queue needs the anchor block, and the window needs both the
            // queue and the registered class. The teardown below runs in the reverse order.
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "REC", RecordingProc, 0, 0);
            HWND hwnd = CreateObject();
            {
                // The handles are written under the lock together with ready_. They do not change
                // afterwards, so the accessors read them without locking.
                std::lock_guard<std::mutex> lock(m_);
                hab_ = hab;
                hmq_ = hmq;
                hwnd_ = hwnd;
                ready_ = true;
            }
            cv_.notify_all();
            if (serve_) RunLoop(hab);
            // This has to happen here and not in the destructor, since a window can be destroyed
            // only by the thread that owns it.
            WinDestroyWindow(hwnd);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        });
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return ready_; });
    }
    ~WindowThread() {
        // WM_QUIT posted to the window is what ends the thread's loop, so the window must still
        // exist at this point. The join then guarantees that the thread's last messages are logged
        // before the test goes on.
        WinPostMsg(hwnd_, WM_QUIT, MPVOID, MPVOID);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    HAB hab() const { return hab_; }
    HMQ hmq() const { return hmq_; }

private:
    bool serve_ = true;
    std::mutex m_;
    std::condition_variable cv_;
    bool ready_ = false;
    HAB hab_ = NULLHANDLE;
    HMQ hmq_ = NULLHANDLE;
    HWND hwnd_ = NULLHANDLE;
    std::thread thread_;
};

class MsgCore : public ::testing::Test {
protected:
    // Brings the globals to a known state and gives the test thread a new anchor block and queue.
    // A thread can hold just one of each, so this relies on TearDown having released those of the
    // test before.
    void SetUp() override {
        gLog.Clear();
        gHook = nullptr;
        gHookMsg = 0xFFFFFFFF;
        hab = WinInitialize(0);
        hmq = WinCreateMsgQueue(hab, 0);
        ASSERT_NE(hab, NULLHANDLE);
        ASSERT_NE(hmq, NULLHANDLE);
        ASSERT_TRUE(WinRegisterClass(hab, "REC", RecordingProc, 0, 0));
    }
    // Destroying the queue also destroys windows a test has left, and they still get WM_DESTROY. A
    // hook for that message may refer to locals of the finished test body, so a test that sets one
    // must see its windows destroyed before it returns.
    void TearDown() override {
        EXPECT_TRUE(WinDestroyMsgQueue(hmq));
        EXPECT_TRUE(WinTerminate(hab));
        gHook = nullptr;
    }
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
};

TEST_F(MsgCore, OneAnchorBlockAndOneQueuePerThread) {
    // A second call on the same thread is refused with NULLHANDLE; it does not hand back the
    // existing anchor block.
    EXPECT_EQ(WinInitialize(0), NULLHANDLE);
    EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
    EXPECT_EQ(pm::QueryCurrentAnchor(), hab);
    EXPECT_EQ(pm::QueryCurrentQueue(), hmq);

    // Another thread gets its own pair and cannot use this thread's.
    std::thread([&] {
        // This thread has no anchor block yet, so the call checks that one borrowed from another
        // thread does not help.
        EXPECT_EQ(WinCreateMsgQueue(hab, 0), NULLHANDLE);
        HAB other = WinInitialize(0);
        EXPECT_NE(other, NULLHANDLE);
        EXPECT_NE(other, hab);
        HMQ otherq = WinCreateMsgQueue(other, 0);
        EXPECT_NE(otherq, NULLHANDLE);
        EXPECT_NE(otherq, hmq);
        EXPECT_FALSE(WinDestroyMsgQueue(hmq));
        EXPECT_FALSE(WinTerminate(hab));
        QMSG q;
        // The foreign anchor block must make the call return at once. If it waited for a message
        // instead, the join below would never finish.
        EXPECT_FALSE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
        EXPECT_TRUE(WinDestroyMsgQueue(otherq));
        EXPECT_TRUE(WinTerminate(other));
    }).join();
}

// No message loop runs here, so a WM_CREATE in the log can only have been sent directly. The hook
// measures the log from inside the creation: RecordingProc adds its record first, which gives a
// size of 1.
TEST_F(MsgCore, CreateSendsWmCreateBeforeItReturns) {
    int ctl = 0;
    size_t seenDuringCreate = 0;
    gHookMsg = WM_CREATE;
    gHook = [&](HWND, ULONG, MPARAM, MPARAM) -> MRESULT {
        seenDuringCreate = gLog.Get().size();
        return 0;
    };
    // Only the address of ctl matters: it must come back unchanged as mp1.
    HWND hwnd = CreateObject("REC", HWND_OBJECT, &ctl);
    ASSERT_NE(hwnd, NULLHANDLE);
    EXPECT_EQ(seenDuringCreate, 1u);
    EXPECT_THAT(gLog.Get(), ElementsAre(R(hwnd, WM_CREATE, (uintptr_t)&ctl)));

    pm::WindowInfo info;
    ASSERT_TRUE(pm::QueryWindow(hwnd, &info));
    EXPECT_EQ(info.pfnwp, &RecordingProc);
    EXPECT_EQ(info.hmq, hmq);
    EXPECT_EQ(info.hab, hab);
    EXPECT_TRUE(info.ownedByCallingThread);
    EXPECT_EQ(info.spec.className, "REC");
    EXPECT_EQ(info.spec.hwndParent, HWND_OBJECT);
    EXPECT_EQ(info.spec.hwndInsertBehind, HWND_BOTTOM);
    EXPECT_TRUE(WinDestroyWindow(hwnd));
}

// Both ways of failing must leave the same trace, one WM_CREATE and one WM_DESTROY. A refused
// window is thus still told of its end, and one that destroyed itself is not told twice.
TEST_F(MsgCore, CreationRefusedOrUndoneInWmCreateGivesNoWindow) {
    struct Case {
        const char *what;
        bool destroyItself;
    } cases[] = {{"WM_CREATE answers TRUE", false}, {"WM_CREATE destroys its own window", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        gLog.Clear();
        HWND seen = NULLHANDLE;
        gHookMsg = WM_CREATE;
        gHook = [&](HWND h, ULONG, MPARAM, MPARAM) -> MRESULT {
            // CreateObject returns NULLHANDLE in both cases, so the hook is the only place where
            // the handle can be learned.
            seen = h;
            // When the window has destroyed itself the answer is 0, which would normally accept
            // the creation. The NULLHANDLE then comes from the window being gone, not from a
            // refusal.
            if (c.destroyItself) return WinDestroyWindow(h) ? MRFROMLONG(0) : MRFROMLONG(1);
            return MRFROMLONG(1);
        };
        EXPECT_EQ(CreateObject(), NULLHANDLE);
        EXPECT_THAT(gLog.Get(), ElementsAre(R(seen, WM_CREATE), R(seen, WM_DESTROY)));
        EXPECT_FALSE(WinPostMsg(seen, WM_USER, MPVOID, MPVOID));
    }
}

TEST_F(MsgCore, CreationFailsForBadArguments) {
    // A handle that was once valid, for the rows that need a dead owner or parent. Its own
    // messages are cleared away so that the log can be checked for emptiness afterwards.
    HWND dead = CreateObject();
    ASSERT_TRUE(WinDestroyWindow(dead));
    gLog.Clear();
    struct Case {
        const char *what;
        HWND parent;
        PCSZ cls;
        HWND owner;
    } cases[] = {
        {"unknown class", HWND_OBJECT, "NOSUCHCLASS", HWND_OBJECT},
        {"null class", HWND_OBJECT, nullptr, HWND_OBJECT},
        {"dead owner", HWND_OBJECT, "REC", dead},
        {"no display host for a desktop child", HWND_DESKTOP, "REC", HWND_OBJECT},
        {"no display host for a child of a dead window", dead, "REC", HWND_OBJECT},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WinCreateWindow(c.parent, c.cls, "", 0, 0, 0, 0, 0, c.owner, HWND_BOTTOM, 0, nullptr, nullptr),
                  NULLHANDLE);
    }
    // No procedure may run for a creation that fails on its arguments, not even for WM_CREATE.
    EXPECT_TRUE(gLog.Get().empty());

    // A thread without a queue cannot own a window.
    std::thread([] {
        // The thread has an anchor block, and class REC is already registered by SetUp, which
        // leaves the missing queue as the reason for the failure.
        HAB h = WinInitialize(0);
        EXPECT_EQ(CreateObject(), NULLHANDLE);
        WinTerminate(h);
    }).join();
    EXPECT_TRUE(gLog.Get().empty());
}

// The first window is created while REC means OtherProc, the second after it means RecordingProc
// again. The raised message number in the first record shows which procedure each one got.
TEST_F(MsgCore, RegisteringAClassAgainReplacesItsProcedure) {
    ASSERT_TRUE(WinRegisterClass(hab, "REC", OtherProc, 0, 0));
    HWND hwnd = CreateObject();
    ASSERT_TRUE(WinRegisterClass(hab, "REC", RecordingProc, 0, 0));
    HWND hwnd2 = CreateObject();
    // Each window keeps the procedure its class had when it was created.
    EXPECT_THAT(gLog.Get(), ElementsAre(R(hwnd, WM_CREATE + 0x10000), R(hwnd2, WM_CREATE)));
    // A null name, an empty name, a null procedure and a null anchor block are each refused.
    EXPECT_FALSE(WinRegisterClass(hab, nullptr, RecordingProc, 0, 0));
    EXPECT_FALSE(WinRegisterClass(hab, "", RecordingProc, 0, 0));
    EXPECT_FALSE(WinRegisterClass(hab, "X", nullptr, 0, 0));
    EXPECT_FALSE(WinRegisterClass(NULLHANDLE, "X", RecordingProc, 0, 0));
    WinDestroyWindow(hwnd);
    WinDestroyWindow(hwnd2);
}

TEST_F(MsgCore, PostedMessagesArriveInPostingOrder) {
    HWND a = CreateObject();
    HWND b = CreateObject();
    gLog.Clear();
    // The posts alternate between two windows of one queue, so sorting by window would show up as
    // a wrong order. WM_PAINT sits in the middle and must keep its place like any other posted
    // message.
    const std::vector<Rec> posts = {
        R(a, WM_USER, 1, 2), R(b, WM_USER, 3, 4), R(a, WM_USER + 7, 5, 0),
        R(b, WM_PAINT),      R(a, WM_USER, 6, 7), R(b, WM_USER + 1, 0, 8),
    };
    for (const Rec &p : posts) ASSERT_TRUE(WinPostMsg(p.hwnd, p.msg, (MPARAM)p.mp1, (MPARAM)p.mp2));
    // Posted last, so everything before it is dispatched first. As WM_QUIT itself is not
    // dispatched, the log must equal posts exactly.
    ASSERT_TRUE(WinPostMsg(a, WM_QUIT, MPVOID, MPVOID));
    QMSG quit = RunLoop(hab);
    EXPECT_EQ(quit.msg, (ULONG)WM_QUIT);
    EXPECT_EQ(quit.hwnd, a);
    EXPECT_THAT(gLog.Get(), ElementsAreArray(posts));
    WinDestroyWindow(a);
    WinDestroyWindow(b);
}

// The queue holds WM_USER for a, WM_USER + 1 for b, WM_PAINT for a and WM_QUIT for b. Each row
// takes one message out, so the rows depend on their order. The first skips a's WM_USER, the
// second takes WM_PAINT, the third passes over WM_USER because it lies between the two limits, and
// the last finds WM_USER still waiting.
TEST_F(MsgCore, GetMsgFiltersByWindowAndRange) {
    HWND a = CreateObject();
    HWND b = CreateObject();
    WinPostMsg(a, WM_USER, MPVOID, MPVOID);
    WinPostMsg(b, WM_USER + 1, MPVOID, MPVOID);
    WinPostMsg(a, WM_PAINT, MPVOID, MPVOID);
    WinPostMsg(b, WM_QUIT, MPVOID, MPVOID);
    QMSG q{};
    struct Case {
        HWND filter;
        ULONG first, last;
        HWND hwnd;
        ULONG msg;
    } cases[] = {
        {b, 0, 0, b, WM_USER + 1},                 // window filter, all messages
        {NULLHANDLE, WM_PAINT, WM_PAINT, a, WM_PAINT},  // one message number
        {NULLHANDLE, WM_USER + 1, WM_QUIT, b, WM_QUIT},  // first above last: everything outside
        {NULLHANDLE, 0, 0, a, WM_USER},
    };
    for (const Case &c : cases) {
        BOOL got = WinGetMsg(hab, &q, c.filter, c.first, c.last);
        // FALSE stands for WM_QUIT here, and q is filled in either way, so the window and number
        // can be checked for it too.
        EXPECT_EQ(got, c.msg == WM_QUIT ? FALSE : TRUE);
        EXPECT_EQ(q.hwnd, c.hwnd);
        EXPECT_EQ(q.msg, c.msg);
    }
    WinDestroyWindow(a);
    WinDestroyWindow(b);
}

TEST_F(MsgCore, WmCloseByDefaultPostsWmQuitToTheWindowsQueue) {
    HWND hwnd = CreateObject();
    gLog.Clear();
    ASSERT_TRUE(WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID));
    // Already queued when WM_CLOSE is dispatched, so it lies ahead of the WM_QUIT that default
    // processing then posts and is still handled.
    ASSERT_TRUE(WinPostMsg(hwnd, WM_USER, MPVOID, MPVOID));
    QMSG quit = RunLoop(hab);
    // WM_QUIT comes after what was already queued and ends the loop.
    EXPECT_THAT(gLog.Get(), ElementsAre(R(hwnd, WM_CLOSE), R(hwnd, WM_USER)));
    EXPECT_EQ(quit.msg, (ULONG)WM_QUIT);
    // Nothing else is given default processing with an effect.
    for (ULONG msg : {WM_CREATE, WM_DESTROY, WM_PAINT, WM_USER, WM_QUIT}) {
        // WM_CLOSE is left out of the list because it would post another WM_QUIT.
        EXPECT_EQ(WinDefWindowProc(hwnd, msg, MPVOID, MPVOID), nullptr);
    }
    // A probe for side effects: had one of the default calls above posted something, that message
    // would be ahead of this one and the next WinGetMsg would return it instead.
    EXPECT_TRUE(WinPostMsg(hwnd, WM_USER + 1, MPVOID, MPVOID));
    QMSG q{};
    EXPECT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_USER + 1);
    WinDestroyWindow(hwnd);
}

// Stands in for a display's side of a window. It writes an invented message number into the same
// log, so the moment of the host's notification can be compared with the window messages around
// it.
class RecordingHost : public pm::WindowHost {
public:
    void WindowDestroyed(HWND hwnd) override {
        // Still resolvable here, after WM_DESTROY.
        stillResolved = pm::QueryWindowHost(hwnd) == this;
        gLog.Add(R(hwnd, 0xDEAD));
    }
    bool stillResolved = false;
};

// The tree is walked depth first, each window before its children and siblings in creation order:
// parent, child1, grandchild, child2. The host of child2 is told right after that window's
// WM_DESTROY.
TEST_F(MsgCore, DestroySendsWmDestroyToTheWindowThenItsChildren) {
    HWND parent = CreateObject();
    HWND child1 = CreateChild(parent);
    HWND child2 = CreateChild(parent);
    HWND grandchild = CreateChild(child1);
    HWND other = CreateObject();
    ASSERT_NE(grandchild, NULLHANDLE);
    EXPECT_THAT(pm::QueryChildren(parent), ElementsAre(child1, child2));
    // The host lives on the stack, so it must outlast the window it is attached to; child2 is
    // destroyed below, before the test ends.
    RecordingHost host;
    ASSERT_TRUE(pm::SetWindowHost(child2, &host));
    gLog.Clear();

    ASSERT_TRUE(WinDestroyWindow(parent));
    EXPECT_THAT(gLog.Get(), ElementsAre(R(parent, WM_DESTROY), R(child1, WM_DESTROY), R(grandchild, WM_DESTROY),
                                        R(child2, WM_DESTROY), R(child2, 0xDEAD)));
    EXPECT_TRUE(host.stillResolved);
    for (HWND dead : {parent, child1, child2, grandchild}) {
        EXPECT_FALSE(WinPostMsg(dead, WM_USER, MPVOID, MPVOID));
        EXPECT_EQ(WinSendMsg(dead, WM_USER, MPVOID, MPVOID), nullptr);
        EXPECT_FALSE(WinDestroyWindow(dead));
        pm::WindowInfo info;
        EXPECT_FALSE(pm::QueryWindow(dead, &info));
    }
    // A window that is not a child is left alone.
    EXPECT_TRUE(WinPostMsg(other, WM_USER, MPVOID, MPVOID));
    WinDestroyWindow(other);
}

TEST_F(MsgCore, WmDestroyHandlerCannotDestroyTwice) {
    HWND hwnd = CreateObject();
    // Starts as TRUE so that the check also fails if the hook never runs.
    BOOL again = TRUE;
    gHookMsg = WM_DESTROY;
    gHook = [&](HWND h, ULONG, MPARAM, MPARAM) -> MRESULT {
        again = WinDestroyWindow(h);
        return 0;
    };
    // The outer call succeeds although the nested one, made while WM_DESTROY was being handled, is
    // refused.
    EXPECT_TRUE(WinDestroyWindow(hwnd));
    EXPECT_FALSE(again);
    EXPECT_EQ(gLog.Get().size(), 2u);  // WM_CREATE, one WM_DESTROY
}

// Destroying a runs the hook, which destroys the queue, which in turn destroys b before control
// returns to the destruction of a. Each window must see exactly one WM_DESTROY, and the outer call
// must still report success.
TEST_F(MsgCore, DestroyingTheQueueDuringWmDestroyTakesTheWindowAlong) {
    HWND a = CreateObject();
    HWND b = CreateObject();
    BOOL queueDestroyed = FALSE;
    BOOL postedAfterwards = TRUE;
    gHookMsg = WM_DESTROY;
    gHook = [&](HWND h, ULONG, MPARAM, MPARAM) -> MRESULT {
        // The hook also runs for b's WM_DESTROY, nested inside the queue's destruction. The test
        // on a keeps it from destroying the queue a second time.
        if (h == a) {
            queueDestroyed = WinDestroyMsgQueue(hmq);
            // The window being destroyed has no queue any more either.
            postedAfterwards = WinPostMsg(a, WM_USER, MPVOID, MPVOID);
        }
        return 0;
    };
    EXPECT_TRUE(WinDestroyWindow(a));
    EXPECT_TRUE(queueDestroyed);
    EXPECT_FALSE(postedAfterwards);
    EXPECT_THAT(gLog.Get(), ElementsAre(R(a, WM_CREATE), R(b, WM_CREATE), R(a, WM_DESTROY), R(b, WM_DESTROY)));
    // A new queue takes the old one's place; the windows stay dead.
    hmq = WinCreateMsgQueue(hab, 0);
    // TearDown destroys the queue that hmq names and expects that to succeed, so the fixture needs
    // a live one again.
    ASSERT_NE(hmq, NULLHANDLE);
    EXPECT_FALSE(WinPostMsg(a, WM_USER, MPVOID, MPVOID));
    EXPECT_FALSE(WinPostMsg(b, WM_USER, MPVOID, MPVOID));
}

TEST_F(MsgCore, StaleAndForeignHandlesAreRefused) {
    HWND dead = CreateObject();
    ASSERT_TRUE(WinDestroyWindow(dead));
    // The dead window's slot is reused under a new generation.
    HWND reused = CreateObject();
    ASSERT_NE(reused, dead);
    gLog.Clear();
    // The altered handles are made from a live one by changing a single part: flipping bit 40 for
    // the generation, or adding 16 * 1000 for an index 1000 higher. Neither may resolve to the
    // live window.
    struct Case {
        const char *what;
        HWND hwnd;
    } cases[] = {
        {"NULLHANDLE", NULLHANDLE},
        {"HWND_DESKTOP", HWND_DESKTOP},
        {"HWND_OBJECT", HWND_OBJECT},
        {"destroyed window", dead},
        {"queue handle", (HWND)hmq},
        {"anchor handle", (HWND)hab},
        {"window handle with a flipped generation", reused ^ ((uintptr_t)1 << 40)},
        {"window handle with another index", reused + (1 << 4) * 1000},
        {"made-up number", (HWND)0x12345678},
        {"all ones", ~(HWND)0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(WinPostMsg(c.hwnd, WM_USER, MPVOID, MPVOID));
        EXPECT_EQ(WinSendMsg(c.hwnd, WM_USER, MPVOID, MPVOID), nullptr);
        EXPECT_FALSE(WinDestroyWindow(c.hwnd));
        // Built by hand, since a message for such a handle could not be got through the queue.
        QMSG q{c.hwnd, WM_USER, MPVOID, MPVOID, 0, {0, 0}, 0};
        EXPECT_EQ(WinDispatchMsg(hab, &q), nullptr);
        EXPECT_FALSE(pm::SetWindowHost(c.hwnd, nullptr));
        // Only the desktop, the object window and NULLHANDLE are accepted as a parent without
        // being a live window. These three rows leave records on the queue, which go with it in
        // TearDown.
        EXPECT_EQ(pm::CreateWindowRecord(pm::WindowSpec{c.hwnd, "REC"}) != NULLHANDLE,
                  c.hwnd == HWND_DESKTOP || c.hwnd == HWND_OBJECT || c.hwnd == NULLHANDLE);
    }
    // The handles are genuine but of the wrong kind, so each call must check what a handle stands
    // for and not merely whether it is in use.
    EXPECT_FALSE(pm::PostQueueMsg((HMQ)reused, WM_USER, MPVOID, MPVOID));
    EXPECT_FALSE(WinDestroyMsgQueue((HMQ)reused));
    EXPECT_FALSE(WinTerminate((HAB)hmq));
    // Only the live window received anything: nothing above reached it.
    EXPECT_TRUE(gLog.Get().empty());
    EXPECT_TRUE(WinPostMsg(reused, WM_USER, MPVOID, MPVOID));
    // Clean up the records made by the table (windows without WM_CREATE).
}

// The two threads end differently. Destroying the queue sends WM_DESTROY to its window and drops
// the WM_USER still waiting. A thread that simply ends leaves a window that gets no WM_DESTROY,
// yet its handle must be just as dead.
TEST_F(MsgCore, PostToAWindowWhoseQueueIsGoneFails) {
    HWND viaDestroy = NULLHANDLE;
    HWND viaExit = NULLHANDLE;
    std::thread([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        // The thread registers no class of its own: REC as registered by SetUp on the test's
        // thread serves here too.
        viaDestroy = CreateObject();
        EXPECT_TRUE(WinPostMsg(viaDestroy, WM_USER, MPVOID, MPVOID));
        WinDestroyMsgQueue(q);
        WinTerminate(h);
    }).join();
    std::thread([&] {
        // Ends without any teardown of its own.
        HAB h = WinInitialize(0);
        WinCreateMsgQueue(h, 0);
        viaExit = CreateObject();
    }).join();
    EXPECT_THAT(gLog.Get(), ElementsAre(R(viaDestroy, WM_CREATE), R(viaDestroy, WM_DESTROY), R(viaExit, WM_CREATE)));
    EXPECT_FALSE(WinPostMsg(viaDestroy, WM_USER, MPVOID, MPVOID));
    EXPECT_FALSE(WinPostMsg(viaExit, WM_USER, MPVOID, MPVOID));
    EXPECT_EQ(WinSendMsg(viaExit, WM_USER, MPVOID, MPVOID), nullptr);
}

TEST_F(MsgCore, AWindowIsDestroyedAndDispatchedOnlyOnItsOwnThread) {
    WindowThread other;
    EXPECT_FALSE(WinDestroyWindow(other.hwnd()));
    // Dispatching this would run the other window's procedure on the wrong thread. The log is
    // cleared of that window's WM_CREATE, so an empty log proves that it did not.
    QMSG q{other.hwnd(), WM_USER, MPVOID, MPVOID, 0, {0, 0}, 0};
    gLog.Clear();
    EXPECT_EQ(WinDispatchMsg(hab, &q), nullptr);
    EXPECT_FALSE(pm::SetWindowHost(other.hwnd(), nullptr));
    pm::WindowInfo info;
    ASSERT_TRUE(pm::QueryWindow(other.hwnd(), &info));
    EXPECT_FALSE(info.ownedByCallingThread);
    EXPECT_EQ(info.hmq, other.hmq());
    EXPECT_TRUE(gLog.Get().empty());
}

TEST_F(MsgCore, CrossThreadPostWakesABlockedGetMsg) {
    WindowThread other;
    // Give the other thread time to block in WinGetMsg; the post must then
    // wake it (a lost wake-up would leave the wait below to time out).
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(WinPostMsg(other.hwnd(), WM_USER + i, (MPARAM)(uintptr_t)i, MPVOID));
        // The log already holds the other window's WM_CREATE, so the first post makes two records,
        // the second three and the third four.
        ASSERT_TRUE(gLog.WaitFor(2 + i));
    }
    EXPECT_THAT(gLog.Get(), ElementsAre(R(other.hwnd(), WM_CREATE), R(other.hwnd(), WM_USER, 0),
                                        R(other.hwnd(), WM_USER + 1, 1), R(other.hwnd(), WM_USER + 2, 2)));
}

// The send to the other thread can be followed by its numbers. Its hook sends 7 back, this thread
// answers 7 * 10 = 70 while it is still waiting, and the other thread adds 1, giving 71. The
// direct call with 3 gives 30.
TEST_F(MsgCore, SendRunsTheProcedureOnTheWindowsThread) {
    HWND mine = CreateObject();
    // Both windows use the same message number, so a single hook serves both and tells them apart
    // by handle.
    gHookMsg = WM_USER + 5;
    std::thread::id ranOn;
    HWND sentBack = NULLHANDLE;
    gHook = [&](HWND h, ULONG, MPARAM mp1, MPARAM) -> MRESULT {
        ranOn = std::this_thread::get_id();
        if (h != mine) {
            // The other thread sends back to us while we wait for it: we
            // handle that in our wait, without deadlock.
            sentBack = h;
            return MRFROMLONG(LONGFROMMR(WinSendMsg(mine, WM_USER + 5, MPFROMLONG(7), MPVOID)) + 1);
        }
        return MRFROMLONG(LONGFROMMP(mp1) * 10);
    };
    // Same thread: a direct call.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(mine, WM_USER + 5, MPFROMLONG(3), MPVOID)), 30u);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    {
        WindowThread other;
        EXPECT_EQ(LONGFROMMR(WinSendMsg(other.hwnd(), WM_USER + 5, MPFROMLONG(1), MPVOID)), 71u);
        EXPECT_EQ(sentBack, other.hwnd());
    }
    // A thread without a queue cannot wait for an answer.
    std::thread([&] { EXPECT_EQ(WinSendMsg(mine, WM_USER + 5, MPFROMLONG(3), MPVOID), nullptr); }).join();
    WinDestroyWindow(mine);
}

// The target's thread never fetches messages, so the send can end only through the destruction of
// the queue. Should the queue be gone before the send begins, the answer is null as well, so the
// result does not hang on the timing.
TEST_F(MsgCore, SendToAQueueThatGoesAwayReturnsZero) {
    std::mutex m;
    std::condition_variable cv;
    HWND target = NULLHANDLE;
    bool release = false;
    std::thread t([&] {
        HAB h = WinInitialize(0);
        HMQ q = WinCreateMsgQueue(h, 0);
        {
            std::lock_guard<std::mutex> lock(m);
            target = CreateObject();
        }
        cv.notify_all();
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return release; });
        lock.unlock();
        // Never serves its queue: the pending send fails with it.
        WinDestroyMsgQueue(q);
        WinTerminate(h);
    });
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return target != NULLHANDLE; });
    }
    // A third thread has to give the signal, because the test's own thread is blocked in
    // WinSendMsg by then.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    });
    EXPECT_EQ(WinSendMsg(target, WM_USER, MPVOID, MPVOID), nullptr);
    releaser.join();
    t.join();
    // WM_CREATE and WM_DESTROY only: the sent WM_USER was never handled.
    EXPECT_THAT(gLog.Get(), ElementsAre(R(target, WM_CREATE), R(target, WM_DESTROY)));
}

// An event pump like a display's: WaitForEvents returns when woken or when
// it has "handled an event" (here: a scripted post to its own queue).
class TestPump : public pm::EventPump {
public:
    // With a scripted event it posts once and returns; otherwise it blocks until Wake. It returns
    // in the same way after kWait, which is why the test using it also measures the elapsed time.
    void WaitForEvents() override {
        std::unique_lock<std::mutex> lock(m_);
        ++waits;
        if (eventToPost) {
            HWND h = eventToPost;
            eventToPost = NULLHANDLE;
            // Released before posting, because a post may call Wake, and that locks the same
            // non-recursive mutex.
            lock.unlock();
            WinPostMsg(h, WM_PAINT, MPVOID, MPVOID);
            return;
        }
        // Set under the lock, which is only given up inside the wait below. Whoever sees it as
        // true therefore finds the pump really waiting.
        waiting = true;
        cv_.notify_all();
        cv_.wait_for(lock, kWait, [&] { return woken_; });
        waiting = false;
        // Used up here, so the next call blocks again. Until then the flag keeps a Wake that came
        // before the wait began.
        woken_ = false;
    }
    void Wake() override {
        std::lock_guard<std::mutex> lock(m_);
        ++wakes;
        woken_ = true;
        cv_.notify_all();
    }
    bool WaitUntilWaiting() {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, kWait, [&] { return waiting; });
    }
    std::mutex m_;
    std::condition_variable cv_;
    bool woken_ = false;
    bool waiting = false;
    int waits = 0;
    int wakes = 0;
    HWND eventToPost = NULLHANDLE;
};

// The first WinGetMsg finds the queue empty and waits once, during which the pump posts WM_PAINT.
// The second waits again until the poster's message wakes it. That makes two waits and one wake,
// so the post made on the queue's own thread calls no Wake.
TEST_F(MsgCore, GetMsgWaitsThroughTheEventPumpAndAPostWakesIt) {
    HWND hwnd = CreateObject();
    gLog.Clear();
    TestPump pump;
    pump.eventToPost = hwnd;
    pm::SetThreadEventPump(hmq, &pump);
    auto start = std::chrono::steady_clock::now();
    std::thread poster([&] {
        ASSERT_TRUE(pump.WaitUntilWaiting());
        WinPostMsg(hwnd, WM_USER, MPFROMLONG(9), MPVOID);
    });
    QMSG q{};
    // First the pump's own event, then the post that woke the pump.
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_PAINT);
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.msg, (ULONG)WM_USER);
    EXPECT_EQ(LONGFROMMP(q.mp1), 9u);
    poster.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, kWait);  // woken, not timed out
    EXPECT_EQ(pump.waits, 2);
    EXPECT_EQ(pump.wakes, 1);
    // A message already queued is returned without waiting at all.
    WinPostMsg(hwnd, WM_USER + 1, MPVOID, MPVOID);
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(pump.waits, 2);
    // Only the queue's own thread installs a pump; null removes it.
    TestPump stranger;
    // The attempt is ignored without an error. It shows in the next wait, which still goes through
    // pump and raises its count to 3, while stranger stays untouched.
    std::thread([&] { pm::SetThreadEventPump(hmq, &stranger); }).join();
    auto postLater = [&] {
        return std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            WinPostMsg(hwnd, WM_USER + 2, MPVOID, MPVOID);
        });
    };
    std::thread later = postLater();
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    // Joined before the variable is used again: assigning to a std::thread that is still joinable
    // ends the program.
    later.join();
    EXPECT_EQ(pump.waits, 3);
    EXPECT_EQ(stranger.waits + stranger.wakes, 0);
    // WinGetMsg goes back to the queue's own waiting, so the count stays at 3. The pump is a
    // local, and removing it also keeps the queue from holding a pointer to it when TearDown runs.
    pm::SetThreadEventPump(hmq, nullptr);
    later = postLater();
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    later.join();
    EXPECT_EQ(q.msg, (ULONG)WM_USER + 2);
    EXPECT_EQ(pump.waits, 3);
    WinDestroyWindow(hwnd);
}

TEST_F(MsgCore, PostQueueMsgReachesTheLoopWithoutAWindow) {
    // A post to the queue itself carries no window. WinGetMsg without a window filter still
    // returns it, and dispatching it finds no procedure to call.
    ASSERT_TRUE(pm::PostQueueMsg(hmq, WM_USER, MPFROMLONG(4), MPVOID));
    QMSG q{};
    ASSERT_TRUE(WinGetMsg(hab, &q, NULLHANDLE, 0, 0));
    EXPECT_EQ(q.hwnd, NULLHANDLE);
    EXPECT_EQ(q.msg, (ULONG)WM_USER);
    EXPECT_EQ(WinDispatchMsg(hab, &q), nullptr);
}

// WinCreateWindow makes object windows only; a display host makes other
// windows itself from a record, its host data and the creation's end, and
// destroying the queue takes such a window and tells its host.
TEST_F(MsgCore, OtherParentsAreLeftToTheDisplayHost) {
    EXPECT_EQ(WinCreateWindow(HWND_DESKTOP, "REC", "Title", 7, 1, 2, 3, 4, HWND_DESKTOP, HWND_TOP, 42, nullptr,
                              nullptr),
              NULLHANDLE);
    pm::WindowSpec spec;
    spec.hwndParent = HWND_DESKTOP;
    spec.className = "REC";
    spec.text = "Title";
    spec.id = 42;
    spec.cy = 4;
    HWND hwnd = pm::CreateWindowRecord(spec);
    ASSERT_NE(hwnd, NULLHANDLE);
    RecordingHost host;
    // Attached between the record and CompleteCreate, so the host is already in place when the
    // window handles WM_CREATE.
    ASSERT_TRUE(pm::SetWindowHost(hwnd, &host));
    ASSERT_TRUE(pm::CompleteCreate(hwnd));
    pm::WindowInfo info;
    ASSERT_TRUE(pm::QueryWindow(hwnd, &info));
    EXPECT_EQ(info.spec.text, "Title");
    EXPECT_EQ(info.spec.id, 42u);
    EXPECT_EQ(info.spec.cy, 4);
    EXPECT_EQ(pm::QueryWindowHost(hwnd), &host);
    // Destroying the queue destroys the windows left on it, host included.
    gLog.Clear();
    // Done within the test body, while host still exists; TearDown would notify it after its
    // lifetime had ended.
    ASSERT_TRUE(WinDestroyMsgQueue(hmq));
    EXPECT_THAT(gLog.Get(), ElementsAre(R(hwnd, WM_DESTROY), R(hwnd, 0xDEAD)));
    // Gives TearDown a live queue to destroy.
    hmq = WinCreateMsgQueue(hab, 0);
}

}  // namespace
