// Chooses the host services for the program: the one place that names them.
#include "platform/host.h"
#include "posix/display_loader.h"
#include "posix/kernel_posix.h"
#include "posix/session_linux.h"

namespace pm {

void InstallHostServices() {
    // The start-up calls this from the executable's initialisers, which may
    // run before other translation units' static objects are constructed,
    // so every service lives in a function-local static built right here.
    static posix::PosixKernel kernel;
    SetKernelService(&kernel);
    static LinuxSession session;
    SetSessionService(&session);
    SetDisplayService(&posix::LazyDisplay());
}

}  // namespace pm
