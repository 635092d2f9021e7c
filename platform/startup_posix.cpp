// The runtime's start-up on POSIX. The system hands the process its words
// already split, so the argument vector only needs its entry 0 replaced by
// the executable's full name, as the program's argument vector has it.
//
// The function sits in .init_array, so the C library calls it with argc,
// argv and envp before main; main then sees the vector made here.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "platform/doscalls.h"
#include "platform/host.h"
#include "posix/kernel_posix.h"

namespace {

// Entry 0 of the argument vector; it must outlive main.
CHAR szModuleName[CCHMAXPATH];

// A launcher or daemon may start Pathmoor with 0, 1 or 2 closed. The next
// descriptor opened (the X connection, a pipe) would then land there, be
// written to as standard output or error, and be handed to the terminal as
// one of its standard descriptors. Each closed one gets /dev/null, before
// anything else opens a descriptor.
void MakeStandardDescriptorsSafe() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number is fd itself, since those below it are open.
        int null = open("/dev/null", O_RDWR);
        if (null < 0) return;
        if (null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

void PathmoorStartup(int argc, char **argv, char **) {
    MakeStandardDescriptorsSafe();
    // A parent may hand down SIGCHLD ignored; the kernel then reaps every
    // child at once and waitpid can no longer tell how a helper such as
    // tmux ended, so its failure would pass for success.
    struct sigaction sa;
    if (sigaction(SIGCHLD, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) {
        sa.sa_handler = SIG_DFL;
        sigaction(SIGCHLD, &sa, nullptr);
    }
    pm::InstallHostServices();
    // With no words the program opens its window and may run for days: it
    // rests in "/" from the start, holding the folder it was started in by
    // name, so that folder is not kept busy (a stick it is on can be
    // unmounted). With a path it launches and ends at once.
    if (argc <= 1) {
        if (pm::posix::PosixKernel *kernel = pm::posix::InstalledPosixKernel()) kernel->RestInRoot();
    }
    if (argc < 1 || argv == nullptr) return;
    // When the name cannot be had, entry 0 stays as the system gave it.
    if (DosQueryModuleName(NULLHANDLE, sizeof szModuleName, szModuleName) == NO_ERROR) argv[0] = szModuleName;
}

[[gnu::section(".init_array"), gnu::used]] void (*const pathmoor_startup_entry)(int, char **, char **) =
    PathmoorStartup;

}  // namespace
