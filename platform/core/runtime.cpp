// The runtime's heap and threads. The default service uses the C library's
// heap, which serialises allocation across threads, and POSIX threads.
#include "platform/runtime.h"

#include <pthread.h>

#include <climits>
#include <cstdlib>
#include <new>

#include "platform/host.h"

namespace pm {
namespace {

// The program asks for small stacks sized for its original platform. The C
// library here needs far more for what a launch does (formatted output, a
// process start, a message box through the display), so a thread never gets
// less than this.
constexpr size_t kMinThreadStack = 256 * 1024;

struct ThreadStart {
    void (*start)(void *);
    void *arg;
};

void *ThreadTrampoline(void *p) {
    ThreadStart ts = *static_cast<ThreadStart *>(p);
    delete static_cast<ThreadStart *>(p);
    ts.start(ts.arg);
    return nullptr;
}

class PosixRuntime final : public RuntimeService {
public:
    int BeginThread(void (*start)(void *), ULONG cbStack, void *arg) override {
        auto *ts = new (std::nothrow) ThreadStart{start, arg};
        if (ts == nullptr) return -1;
        pthread_attr_t attr;
        if (pthread_attr_init(&attr) != 0) {
            delete ts;
            return -1;
        }
        size_t stack = cbStack < kMinThreadStack ? kMinThreadStack : cbStack;
        pthread_attr_setstacksize(&attr, stack);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        pthread_t tid;
        int rc = pthread_create(&tid, &attr, ThreadTrampoline, ts);
        pthread_attr_destroy(&attr);
        if (rc != 0) {
            delete ts;
            return -1;
        }
        static int next_id = 1;
        return __atomic_add_fetch(&next_id, 1, __ATOMIC_RELAXED);
    }
    void *Malloc(size_t cb) override { return std::malloc(cb); }
    void Free(void *p) override { std::free(p); }
};

constinit NeverDestroyed<PosixRuntime> posix_runtime;

}  // namespace

RuntimeService &DefaultRuntime() { return posix_runtime.value; }

}  // namespace pm

void *RtMalloc(size_t cb) { return pm::Runtime().Malloc(cb); }
void RtFree(void *p) {
    if (p != nullptr) pm::Runtime().Free(p);
}
int RtBeginThread(void (*pfnStart)(void *), ULONG cbStack, void *pArg) {
    if (pfnStart == nullptr) return -1;
    return pm::Runtime().BeginThread(pfnStart, cbStack, pArg);
}
void RtEndThread(void) { pthread_exit(nullptr); }
