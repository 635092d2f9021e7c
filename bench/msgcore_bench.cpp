// Notices per second from one thread to another: WinPostMsg, the wake of the
// receiving thread blocked in WinGetMsg, and WinDispatchMsg to the window
// procedure; against a bare std::mutex + std::condition_variable queue doing
// the same hand-off to a handler through a function pointer.
//
// Each iteration posts a batch of notices and then a batch-end message, and
// waits until the receiver has handled the batch end. Batch size 1 measures
// the wake-up of a sleeping receiver for each notice; larger batches measure
// throughput while the receiver keeps up.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/pmwin.h"

namespace {

constexpr ULONG kNotice = WM_USER;
constexpr ULONG kBatchEnd = WM_USER + 1;

// Signals the poster that a batch has been handled.
class BatchDone {
public:
    void Signal() {
        std::lock_guard<std::mutex> lock(m_);
        done_ = true;
        cv_.notify_one();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return done_; });
        done_ = false;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
};

BatchDone batchDone;
uintptr_t handled = 0;

MRESULT BenchProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    if (msg == kNotice) {
        handled += reinterpret_cast<uintptr_t>(mp1);
        return 0;
    }
    if (msg == kBatchEnd) {
        batchDone.Signal();
        return 0;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The receiving thread of the message core: its own anchor block, queue and
// object window, and the message loop.
class CoreReceiver {
public:
    CoreReceiver() {
        std::mutex m;
        std::condition_variable cv;
        thread_ = std::thread([&] {
            HAB hab = WinInitialize(0);
            HMQ hmq = WinCreateMsgQueue(hab, 0);
            WinRegisterClass(hab, "BENCH", BenchProc, 0, 0);
            HWND hwnd = WinCreateWindow(HWND_OBJECT, "BENCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0,
                                        nullptr, nullptr);
            {
                std::lock_guard<std::mutex> lock(m);
                hwnd_ = hwnd;
            }
            cv.notify_one();
            QMSG qmsg;
            while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);
            WinDestroyWindow(hwnd);
            WinDestroyMsgQueue(hmq);
            WinTerminate(hab);
        });
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return hwnd_ != NULLHANDLE; });
    }
    ~CoreReceiver() {
        WinPostMsg(hwnd_, WM_QUIT, MPVOID, MPVOID);
        thread_.join();
    }
    void Post(ULONG msg, MPARAM mp1) { WinPostMsg(hwnd_, msg, mp1, MPVOID); }

private:
    HWND hwnd_ = NULLHANDLE;
    std::thread thread_;
};

// The bare queue: the least a hand-off between two threads can be.
class BareReceiver {
public:
    struct Msg {
        PFNWP pfn;
        ULONG msg;
        MPARAM mp1;
    };
    BareReceiver() {
        thread_ = std::thread([this] {
            for (;;) {
                std::unique_lock<std::mutex> lock(m_);
                cv_.wait(lock, [&] { return !q_.empty(); });
                Msg msg = q_.front();
                q_.pop_front();
                lock.unlock();
                if (msg.msg == WM_QUIT) return;
                msg.pfn(NULLHANDLE, msg.msg, msg.mp1, MPVOID);
            }
        });
    }
    ~BareReceiver() {
        Post(WM_QUIT, MPVOID);
        thread_.join();
    }
    void Post(ULONG msg, MPARAM mp1) {
        {
            std::lock_guard<std::mutex> lock(m_);
            q_.push_back(Msg{BenchProc, msg, mp1});
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Msg> q_;
    std::thread thread_;
};

template <class Receiver>
void Handoff(benchmark::State &state) {
    const int64_t batch = state.range(0);
    Receiver receiver;
    for (auto _ : state) {
        for (int64_t i = 0; i < batch; ++i) receiver.Post(kNotice, reinterpret_cast<MPARAM>(1));
        receiver.Post(kBatchEnd, MPVOID);
        batchDone.Wait();
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void BM_MessageCore(benchmark::State &state) { Handoff<CoreReceiver>(state); }
void BM_BareQueue(benchmark::State &state) { Handoff<BareReceiver>(state); }

BENCHMARK(BM_MessageCore)->Arg(1)->Arg(1000)->UseRealTime();
BENCHMARK(BM_BareQueue)->Arg(1)->Arg(1000)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
