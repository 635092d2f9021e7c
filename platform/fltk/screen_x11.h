// What the display host reads from the X server about the screen, the
// window manager and a frame's decorations. Display thread only.
#pragma once

#include <X11/Xlib.h>

#include "fltk/screen_geometry.h"

namespace pm {
namespace fltk {

// The screen's size, its monitors (RandR 1.5 monitors with the primary
// marked, else Xinerama heads), the work area of the current desktop (only
// while a window manager that publishes one is running) and the resolution
// (Xft.dpi, else the screen's reported physical size).
ScreenFacts ReadScreenFacts(::Display *d, int screen);

// True while an EWMH window manager runs on the screen (its check window
// exists and names itself).
bool HaveWindowManager(::Display *d, int screen);

// True when the running window manager lists the atom in _NET_SUPPORTED.
bool WmSupports(::Display *d, int screen, const char *atom);

// The frame extents (left, right, top, bottom) that the window manager has
// put on the window, from _NET_FRAME_EXTENTS. False until it has.
bool FrameExtents(::Display *d, Window w, int extents[4]);

}  // namespace fltk
}  // namespace pm
