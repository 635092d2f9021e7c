// Chooses the host services for the program: the one place that names them.
#include "platform/host.h"
#include "posix/session_linux.h"

namespace pm {

void InstallHostServices() {
    // The POSIX kernel, the Linux session manager and the FLTK display are
    // installed here as they are built.
    static LinuxSession session;
    SetSessionService(&session);
}

}  // namespace pm
