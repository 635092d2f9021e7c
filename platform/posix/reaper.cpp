// Reaping the session programs that outlive their start; see reaper.h.
#include "posix/reaper.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pm {
namespace {

// Children whose reaper thread could not be started; the next start reaps
// those that have ended.
std::mutex unreaped_mutex;
std::vector<pid_t> unreaped;

void *ReaperThread(void *arg) {
    WaitReap(static_cast<pid_t>(reinterpret_cast<intptr_t>(arg)), nullptr);
    return nullptr;
}

}  // namespace

void WaitReap(pid_t pid, int *status) {
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (status) *status = st;
}

void ReapLeftovers() {
    std::lock_guard<std::mutex> lock(unreaped_mutex);
    std::erase_if(unreaped, [](pid_t pid) {
        int st;
        pid_t r = ::waitpid(pid, &st, WNOHANG);
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

void ReapWhenDone(pid_t pid) {
    pthread_attr_t attr;
    bool started = false;
    if (::pthread_attr_init(&attr) == 0) {
        ::pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        ::pthread_attr_setstacksize(&attr, 64 * 1024);
        // The reaper takes no signal meant for the program's own threads.
        sigset_t all, old;
        sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t tid;
        void *arg = reinterpret_cast<void *>(static_cast<intptr_t>(pid));
        started = ::pthread_create(&tid, &attr, ReaperThread, arg) == 0;
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
        ::pthread_attr_destroy(&attr);
    }
    if (!started) {
        std::lock_guard<std::mutex> lock(unreaped_mutex);
        unreaped.push_back(pid);
    }
}

}  // namespace pm
