// Chooses the host services for the program: the one place that names them.
#include "platform/host.h"
#include "posix/display_loader.h"
#include "posix/kernel_posix.h"
#include "posix/session_linux.h"

namespace pm {

void InstallHostServices() {
    // The start-up calls this from the executable's initialisers, which may
    // run before other translation units' static objects are constructed,
    // so every service is built right here. None is ever destroyed: when the
    // window route ends, the process exits while the worker may still be in
    // a launch that uses them.
    static auto *kernel = new posix::PosixKernel;
    SetKernelService(kernel);
    static auto *session = new LinuxSession;
    SetSessionService(session);
    SetDisplayService(&posix::LazyDisplay());
}

}  // namespace pm
