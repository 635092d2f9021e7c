// Chooses the host services for the program: the one place that names them.
#include "platform/host.h"
#include "fltk/display_fltk.h"

namespace pm {

void InstallHostServices() {
    // The POSIX kernel, the Linux session manager and the FLTK display are
    // installed here as they are built.
    SetDisplayService(&TheFltkDisplay());
}

}  // namespace pm
