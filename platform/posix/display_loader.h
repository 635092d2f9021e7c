// The display host is a module of its own that Pathmoor loads the first time
// it needs the display, so the argument route, which normally shows nothing,
// does not pay for loading the X and FLTK libraries at every start.
#pragma once

#include "platform/host.h"

namespace pm::posix {

// The file name of the display module and the entry point it exports.
constexpr const char *kDisplayModuleName = "pathmoor-display.so";
constexpr const char *kDisplayModuleEntry = "PathmoorDisplayOpen";

// A display that loads the module on first use and forwards every call to
// it. When the module cannot be loaded it says so once on standard error
// and forwards to the null display (NullDisplay in platform/host.h): boxes
// return at once (their text has already gone to standard error) and frames
// cannot be created, so the window route ends.
DisplayService &LazyDisplay();

}  // namespace pm::posix
