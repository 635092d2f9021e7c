// The window manager's message core: anchor blocks, queues, classes, window
// records and the delivery of messages between threads. See msgcore.h for
// the model.
//
// One mutex guards every table and every queue. The program has two threads
// and a handful of windows, so one lock costs a post no more than a queue of
// its own would, and it makes handle checks and queue changes one atomic
// step. Window procedures, window hosts and event pumps are never called
// with the lock held, except EventPump::Wake, which must not call back.
#include "platform/msgcore.h"

#include <time.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace pm {
namespace {

// Handle layout: kind in the low 4 bits, table index in the next 20, the
// slot's generation above. Generations start at 1, so every real handle is
// far above the pseudo handles HWND_DESKTOP..HWND_BOTTOM.
enum Kind : uintptr_t { kAnchorKind = 1, kQueueKind = 2, kWindowKind = 3 };
constexpr int kKindBits = 4;
constexpr int kIndexBits = 20;
constexpr uint32_t kMaxSlots = 1u << kIndexBits;

LHANDLE MakeHandle(Kind kind, uint32_t index, uint32_t gen) {
    return (static_cast<uintptr_t>(gen) << (kKindBits + kIndexBits)) |
           (static_cast<uintptr_t>(index) << kKindBits) | kind;
}

struct Decoded {
    Kind kind;
    uint32_t index;
    uint32_t gen;
};

Decoded Decode(LHANDLE h) {
    return {static_cast<Kind>(h & ((1u << kKindBits) - 1)),
            static_cast<uint32_t>((h >> kKindBits) & (kMaxSlots - 1)),
            static_cast<uint32_t>(h >> (kKindBits + kIndexBits))};
}

struct Queue;

// A message sent across threads, living on the sender's stack until done.
struct SentMsg {
    HWND hwnd;
    ULONG msg;
    MPARAM mp1;
    MPARAM mp2;
    MRESULT result = nullptr;
    bool done = false;
    Queue *sender;
};

enum class Waiting { kNo, kOnCv, kInPump };

// Slots are never freed, only reused under a new generation, so a pointer to
// a slot stays valid after the lock is dropped (a poster may notify a
// queue's condition variable after unlocking).
struct Anchor {
    uint32_t gen = 0;
    bool live = false;
};

struct Queue {
    uint32_t gen = 0;
    bool live = false;
    std::thread::id thread;
    HAB hab = NULLHANDLE;
    std::deque<QMSG> posted;
    std::deque<SentMsg *> sent;
    std::condition_variable cv;
    EventPump *pump = nullptr;
    Waiting waiting = Waiting::kNo;
};

struct Window {
    uint32_t gen = 0;
    bool live = false;
    bool destroying = false;
    uint64_t serial = 0;  // creation order, for QueryChildren
    Queue *queue = nullptr;
    HMQ hmq = NULLHANDLE;
    PFNWP pfnwp = nullptr;
    WindowSpec spec;
    WindowHost *host = nullptr;
};

struct ClassEntry {
    PFNWP pfnwp;
};

template <typename T>
struct Table {
    std::vector<std::unique_ptr<T>> slots;
    std::vector<uint32_t> free;

    // Returns the new slot's index, or kMaxSlots when the table is full.
    uint32_t Allocate() {
        uint32_t index;
        if (!free.empty()) {
            index = free.back();
            free.pop_back();
        } else {
            if (slots.size() >= kMaxSlots) return kMaxSlots;
            index = static_cast<uint32_t>(slots.size());
            slots.push_back(std::make_unique<T>());
        }
        T &slot = *slots[index];
        if (++slot.gen == 0) slot.gen = 1;
        slot.live = true;
        return index;
    }
    void Release(uint32_t index) {
        slots[index]->live = false;
        free.push_back(index);
    }
    T *Find(LHANDLE h, Kind kind) const {
        Decoded d = Decode(h);
        if (d.kind != kind || d.index >= slots.size()) return nullptr;
        T *slot = slots[d.index].get();
        return slot->live && slot->gen == d.gen ? slot : nullptr;
    }
};

struct Core {
    std::mutex m;
    Table<Anchor> anchors;
    Table<Queue> queues;
    Table<Window> windows;
    std::unordered_map<std::string, ClassEntry> classes;
    uint64_t nextSerial = 1;
};

// Never destroyed: a thread may still post while the process exits.
Core &TheCore() {
    static Core *core = new Core;
    return *core;
}

// A message's time in milliseconds. The coarse clock (a few milliseconds'
// resolution) is read without a system call and costs a post next to
// nothing; nothing needs a finer time stamp on a message.
ULONG NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return static_cast<ULONG>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

void CleanUpThread();

// The calling thread's anchor block and queue. Its destructor releases what
// a thread left behind when it ends.
struct ThreadState {
    HAB hab = NULLHANDLE;
    HMQ hmq = NULLHANDLE;
    ~ThreadState() { CleanUpThread(); }
};
thread_local ThreadState tls;

// Wakes a queue's thread if it waits. Called with the lock held; returns
// the condition variable to notify once the lock is dropped, if any.
std::condition_variable *WakeLocked(Queue &q) {
    // A queue's own thread that posts while it waits is inside its pump,
    // handling an event; the pump returns after that without a wake.
    if (q.thread == std::this_thread::get_id()) return nullptr;
    switch (q.waiting) {
    case Waiting::kInPump:
        if (q.pump) q.pump->Wake();
        return nullptr;
    case Waiting::kOnCv:
        return &q.cv;
    case Waiting::kNo:
        return nullptr;
    }
    return nullptr;
}

// Appends a posted message; the lock is held on entry and dropped on return.
void PostLocked(std::unique_lock<std::mutex> &lock, Queue &q, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    q.posted.push_back(QMSG{hwnd, msg, mp1, mp2, NowMs(), POINTL{0, 0}, 0});
    std::condition_variable *cv = WakeLocked(q);
    lock.unlock();
    if (cv) cv->notify_one();
}

Queue *CurrentQueueLocked(Core &c) { return tls.hmq ? c.queues.Find(tls.hmq, kQueueKind) : nullptr; }

// Ends every send still waiting on a queue with result 0. Lock held.
void FailPendingSendsLocked(Queue &q) {
    for (SentMsg *s : q.sent) {
        Queue *sender = s->sender;
        s->result = nullptr;
        s->done = true;
        sender->cv.notify_one();
    }
    q.sent.clear();
}

// Handles one message sent from another thread; the lock is held on entry
// and on return, and dropped while the procedure runs.
void HandleSentLocked(std::unique_lock<std::mutex> &lock, Core &c, SentMsg *s) {
    PFNWP pfnwp = nullptr;
    if (Window *w = c.windows.Find(s->hwnd, kWindowKind); w && w->queue == CurrentQueueLocked(c)) {
        pfnwp = w->pfnwp;
    }
    MRESULT result = nullptr;
    if (pfnwp) {
        lock.unlock();
        result = pfnwp(s->hwnd, s->msg, s->mp1, s->mp2);
        lock.lock();
    }
    // The sender may return as soon as done is set, taking s with it.
    Queue *sender = s->sender;
    s->result = result;
    s->done = true;
    sender->cv.notify_one();
}

void DestroyTree(HWND hwnd);

// Destroys every live window of the calling thread's queue, top-level
// windows first (each takes its children with it).
void DestroyThreadWindows(HMQ hmq) {
    Core &c = TheCore();
    for (;;) {
        HWND next = NULLHANDLE;
        {
            std::lock_guard<std::mutex> lock(c.m);
            for (uint32_t i = 0; i < c.windows.slots.size(); ++i) {
                Window &w = *c.windows.slots[i];
                if (!w.live || w.destroying || w.hmq != hmq) continue;
                w.destroying = true;
                next = MakeHandle(kWindowKind, i, w.gen);
                break;
            }
        }
        if (next == NULLHANDLE) return;
        DestroyTree(next);
    }
}

// Removes a queue's record: its posted messages are dropped and senders
// waiting on it get 0. A window still on it (one whose destruction is under
// way, or any window of a thread that ended) dies with it, so no post can
// reach a queue slot that is reused. Lock held.
void ReleaseQueueLocked(Core &c, HMQ hmq) {
    Queue *q = c.queues.Find(hmq, kQueueKind);
    if (!q) return;
    for (uint32_t i = 0; i < c.windows.slots.size(); ++i) {
        Window &w = *c.windows.slots[i];
        if (w.live && w.hmq == hmq) c.windows.Release(i);
    }
    FailPendingSendsLocked(*q);
    q->posted.clear();
    q->pump = nullptr;
    q->waiting = Waiting::kNo;
    c.queues.Release(Decode(hmq).index);
}

void CleanUpThread() {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    // The thread is gone, so its windows die without messages: no procedure
    // may run on a thread that no longer exists.
    if (tls.hmq) {
        ReleaseQueueLocked(c, tls.hmq);
        tls.hmq = NULLHANDLE;
    }
    if (tls.hab) {
        if (c.anchors.Find(tls.hab, kAnchorKind)) c.anchors.Release(Decode(tls.hab).index);
        tls.hab = NULLHANDLE;
    }
}

bool IsParentOrOwnerAcceptable(Core &c, HWND h) {
    return h == NULLHANDLE || h == HWND_OBJECT || h == HWND_DESKTOP || c.windows.Find(h, kWindowKind) != nullptr;
}

bool MatchesFilter(const QMSG &m, HWND hwndFilter, ULONG first, ULONG last) {
    if (hwndFilter != NULLHANDLE && m.hwnd != hwndFilter) return false;
    if (first == 0 && last == 0) return true;
    // A range whose first is above its last selects everything outside it.
    if (first <= last) return m.msg >= first && m.msg <= last;
    return m.msg >= first || m.msg <= last;
}

// Sends WM_DESTROY to hwnd and then destroys its children; the window is
// already marked as destroying.
void DestroyTree(HWND hwnd) {
    Core &c = TheCore();
    PFNWP pfnwp = nullptr;
    {
        std::lock_guard<std::mutex> lock(c.m);
        if (Window *w = c.windows.Find(hwnd, kWindowKind)) pfnwp = w->pfnwp;
    }
    if (pfnwp) pfnwp(hwnd, WM_DESTROY, MPVOID, MPVOID);
    for (HWND child : QueryChildren(hwnd)) {
        bool mine = false;
        {
            std::lock_guard<std::mutex> lock(c.m);
            Window *w = c.windows.Find(child, kWindowKind);
            if (w && !w->destroying && w->hmq == tls.hmq) {
                w->destroying = true;
                mine = true;
            }
        }
        if (mine) DestroyTree(child);
    }
    WindowHost *host = QueryWindowHost(hwnd);
    if (host) host->WindowDestroyed(hwnd);
    std::lock_guard<std::mutex> lock(c.m);
    if (c.windows.Find(hwnd, kWindowKind)) c.windows.Release(Decode(hwnd).index);
}

}  // namespace

HWND CreateWindowRecord(const WindowSpec &spec) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    Queue *q = CurrentQueueLocked(c);
    auto cls = c.classes.find(spec.className);
    if (!q || cls == c.classes.end()) return NULLHANDLE;
    if (!IsParentOrOwnerAcceptable(c, spec.hwndParent) || !IsParentOrOwnerAcceptable(c, spec.hwndOwner)) {
        return NULLHANDLE;
    }
    uint32_t index = c.windows.Allocate();
    if (index == kMaxSlots) return NULLHANDLE;
    Window &w = *c.windows.slots[index];
    w.destroying = false;
    w.serial = c.nextSerial++;
    w.queue = q;
    w.hmq = tls.hmq;
    w.pfnwp = cls->second.pfnwp;
    w.spec = spec;
    w.host = nullptr;
    return MakeHandle(kWindowKind, index, w.gen);
}

BOOL SetWindowHost(HWND hwnd, WindowHost *host) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    Window *w = c.windows.Find(hwnd, kWindowKind);
    if (!w || w->hmq != tls.hmq) return FALSE;
    w->host = host;
    return TRUE;
}

BOOL CompleteCreate(HWND hwnd) {
    PFNWP pfnwp = nullptr;
    PVOID ctl = nullptr;
    {
        Core &c = TheCore();
        std::lock_guard<std::mutex> lock(c.m);
        Window *w = c.windows.Find(hwnd, kWindowKind);
        if (!w || w->hmq != tls.hmq) return FALSE;
        pfnwp = w->pfnwp;
        ctl = w->spec.pCtlData;
    }
    if (pfnwp(hwnd, WM_CREATE, MPFROMP(ctl), MPVOID) != nullptr) {
        WinDestroyWindow(hwnd);
        return FALSE;
    }
    // The procedure may have destroyed its own window while it was created.
    WindowInfo info;
    return QueryWindow(hwnd, &info);
}

BOOL QueryWindow(HWND hwnd, WindowInfo *info) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    Window *w = c.windows.Find(hwnd, kWindowKind);
    if (!w || !info) return FALSE;
    info->pfnwp = w->pfnwp;
    info->hab = w->queue->hab;
    info->hmq = w->hmq;
    info->ownedByCallingThread = w->hmq == tls.hmq;
    info->spec = w->spec;
    info->host = w->host;
    return TRUE;
}

WindowHost *QueryWindowHost(HWND hwnd) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    Window *w = c.windows.Find(hwnd, kWindowKind);
    return w ? w->host : nullptr;
}

std::vector<HWND> QueryChildren(HWND hwnd) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    std::vector<std::pair<uint64_t, HWND>> found;
    if (c.windows.Find(hwnd, kWindowKind)) {
        for (uint32_t i = 0; i < c.windows.slots.size(); ++i) {
            Window &w = *c.windows.slots[i];
            if (w.live && w.spec.hwndParent == hwnd) found.emplace_back(w.serial, MakeHandle(kWindowKind, i, w.gen));
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<HWND> children;
    for (auto &f : found) children.push_back(f.second);
    return children;
}

HAB QueryCurrentAnchor() { return tls.hab; }
HMQ QueryCurrentQueue() { return tls.hmq; }

BOOL PostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
    Core &c = TheCore();
    std::unique_lock<std::mutex> lock(c.m);
    Queue *q = c.queues.Find(hmq, kQueueKind);
    if (!q) return FALSE;
    PostLocked(lock, *q, NULLHANDLE, msg, mp1, mp2);
    return TRUE;
}

void SetThreadEventPump(HMQ hmq, EventPump *pump) {
    Core &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    Queue *q = c.queues.Find(hmq, kQueueKind);
    if (q && hmq == tls.hmq) q->pump = pump;
}

}  // namespace pm

using pm::TheCore;

HAB WinInitialize(ULONG) {
    auto &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    if (pm::tls.hab != NULLHANDLE) return NULLHANDLE;  // one anchor block per thread
    uint32_t index = c.anchors.Allocate();
    if (index == pm::kMaxSlots) return NULLHANDLE;
    pm::Anchor &a = *c.anchors.slots[index];
    pm::tls.hab = pm::MakeHandle(pm::kAnchorKind, index, a.gen);
    return pm::tls.hab;
}

BOOL WinTerminate(HAB habIn) {
    pm::NoteCall("WinTerminate", habIn);
    if (habIn == NULLHANDLE || habIn != pm::tls.hab) return FALSE;
    if (pm::tls.hmq != NULLHANDLE) WinDestroyMsgQueue(pm::tls.hmq);
    auto &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    if (!c.anchors.Find(habIn, pm::kAnchorKind)) return FALSE;
    c.anchors.Release(pm::Decode(habIn).index);
    pm::tls.hab = NULLHANDLE;
    return TRUE;
}

HMQ WinCreateMsgQueue(HAB habIn, LONG) {
    auto &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    if (habIn == NULLHANDLE || habIn != pm::tls.hab || !c.anchors.Find(habIn, pm::kAnchorKind)) return NULLHANDLE;
    if (pm::tls.hmq != NULLHANDLE) return NULLHANDLE;  // one queue per thread
    uint32_t index = c.queues.Allocate();
    if (index == pm::kMaxSlots) return NULLHANDLE;
    pm::Queue &q = *c.queues.slots[index];
    q.thread = std::this_thread::get_id();
    q.hab = habIn;
    q.posted.clear();
    q.sent.clear();
    q.pump = nullptr;
    q.waiting = pm::Waiting::kNo;
    pm::tls.hmq = pm::MakeHandle(pm::kQueueKind, index, q.gen);
    return pm::tls.hmq;
}

BOOL WinDestroyMsgQueue(HMQ hmq) {
    pm::NoteCall("WinDestroyMsgQueue", hmq);
    if (hmq == NULLHANDLE || hmq != pm::tls.hmq) return FALSE;
    pm::DestroyThreadWindows(hmq);
    auto &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    pm::ReleaseQueueLocked(c, hmq);
    pm::tls.hmq = NULLHANDLE;
    return TRUE;
}

// A class's style and window data size are not kept: no window here uses
// either.
BOOL WinRegisterClass(HAB habIn, PCSZ pszClassName, PFNWP pfnWndProc, ULONG, ULONG) {
    if (pszClassName == nullptr || *pszClassName == '\0' || pfnWndProc == nullptr) return FALSE;
    auto &c = TheCore();
    std::lock_guard<std::mutex> lock(c.m);
    if (habIn == NULLHANDLE || habIn != pm::tls.hab || !c.anchors.Find(habIn, pm::kAnchorKind)) return FALSE;
    c.classes[pszClassName] = pm::ClassEntry{pfnWndProc};
    return TRUE;
}

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams) {
    if (pszClass == nullptr) return NULLHANDLE;
    pm::WindowSpec spec;
    spec.hwndParent = hwndParent;
    spec.className = pszClass;
    spec.text = pszName ? pszName : "";
    spec.flStyle = flStyle;
    spec.x = x;
    spec.y = y;
    spec.cx = cx;
    spec.cy = cy;
    spec.hwndOwner = hwndOwner;
    spec.hwndInsertBehind = hwndInsertBehind;
    spec.id = id;
    spec.pCtlData = pCtlData;
    spec.pPresParams = pPresParams;
    // Only object windows are made here; the display host makes frames and
    // their clients (WinCreateStdWindow).
    if (hwndParent != HWND_OBJECT) return NULLHANDLE;
    HWND hwnd = pm::CreateWindowRecord(spec);
    if (hwnd == NULLHANDLE || !pm::CompleteCreate(hwnd)) return NULLHANDLE;
    return hwnd;
}

BOOL WinDestroyWindow(HWND hwnd) {
    pm::NoteCall("WinDestroyWindow", hwnd);
    {
        auto &c = TheCore();
        std::lock_guard<std::mutex> lock(c.m);
        pm::Window *w = c.windows.Find(hwnd, pm::kWindowKind);
        // Only the window's own thread destroys it, and only once.
        if (!w || w->hmq != pm::tls.hmq || w->destroying) return FALSE;
        w->destroying = true;
    }
    pm::DestroyTree(hwnd);
    return TRUE;
}

BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    pm::NoteCall("WinPostMsg", hwnd, msg);
    auto &c = TheCore();
    std::unique_lock<std::mutex> lock(c.m);
    pm::Window *w = c.windows.Find(hwnd, pm::kWindowKind);
    if (!w) return FALSE;
    pm::PostLocked(lock, *w->queue, hwnd, msg, mp1, mp2);
    return TRUE;
}

MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    auto &c = TheCore();
    std::unique_lock<std::mutex> lock(c.m);
    pm::Window *w = c.windows.Find(hwnd, pm::kWindowKind);
    if (!w) return nullptr;
    if (w->hmq == pm::tls.hmq) {
        PFNWP pfnwp = w->pfnwp;
        lock.unlock();
        return pfnwp(hwnd, msg, mp1, mp2);
    }
    pm::Queue *mine = pm::CurrentQueueLocked(c);
    if (!mine) return nullptr;
    pm::SentMsg s{hwnd, msg, mp1, mp2, nullptr, false, mine};
    pm::Queue &target = *w->queue;
    target.sent.push_back(&s);
    if (std::condition_variable *cv = pm::WakeLocked(target)) cv->notify_one();
    // While waiting, serve what other threads send here, so that two
    // threads sending to each other both make progress.
    while (!s.done) {
        if (!mine->sent.empty()) {
            pm::SentMsg *incoming = mine->sent.front();
            mine->sent.pop_front();
            pm::HandleSentLocked(lock, c, incoming);
            continue;
        }
        mine->waiting = pm::Waiting::kOnCv;
        mine->cv.wait(lock);
        mine->waiting = pm::Waiting::kNo;
    }
    return s.result;
}

BOOL WinGetMsg(HAB habIn, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
    if (pqmsg == nullptr) return FALSE;
    auto &c = TheCore();
    std::unique_lock<std::mutex> lock(c.m);
    if (habIn == NULLHANDLE || habIn != pm::tls.hab || !c.anchors.Find(habIn, pm::kAnchorKind)) return FALSE;
    for (;;) {
        // The queue is looked up afresh each round: a window procedure run
        // meanwhile may have destroyed it.
        pm::Queue *q = pm::CurrentQueueLocked(c);
        if (!q) return FALSE;
        if (!q->sent.empty()) {
            pm::SentMsg *s = q->sent.front();
            q->sent.pop_front();
            pm::HandleSentLocked(lock, c, s);
            continue;
        }
        for (auto it = q->posted.begin(); it != q->posted.end(); ++it) {
            if (pm::MatchesFilter(*it, hwndFilter, msgFilterFirst, msgFilterLast)) {
                *pqmsg = *it;
                q->posted.erase(it);
                return pqmsg->msg == WM_QUIT ? FALSE : TRUE;
            }
        }
        if (q->pump) {
            pm::EventPump *pump = q->pump;
            q->waiting = pm::Waiting::kInPump;
            lock.unlock();
            pump->WaitForEvents();
            lock.lock();
            if (pm::Queue *again = pm::CurrentQueueLocked(c)) again->waiting = pm::Waiting::kNo;
        } else {
            q->waiting = pm::Waiting::kOnCv;
            q->cv.wait(lock);
            q->waiting = pm::Waiting::kNo;
        }
    }
}

MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
    if (pqmsg == nullptr) return nullptr;
    PFNWP pfnwp = nullptr;
    {
        auto &c = TheCore();
        std::lock_guard<std::mutex> lock(c.m);
        pm::Window *w = c.windows.Find(pqmsg->hwnd, pm::kWindowKind);
        // A message is delivered only on the window's own thread; one whose
        // window died while it waited goes nowhere.
        if (!w || w->hmq != pm::tls.hmq) return nullptr;
        pfnwp = w->pfnwp;
    }
    return pfnwp(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM, MPARAM) {
    if (msg == WM_CLOSE) WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
    return nullptr;
}
