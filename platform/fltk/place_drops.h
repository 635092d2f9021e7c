// Drops whose first object is a place of another scheme than file: wait
// here while the program's host looks the place up (posix/places.h), so
// the display's thread never waits for GIO; later drops on the same
// window wait behind them, so drops are delivered in the order made.
#pragma once

#include <string>

#include "platform/os2def.h"

namespace pm::fltk {

// Takes the drop (its text as UTF-8) to deliver later when its first
// object is a place, or when an earlier drop on hwndClient still waits;
// false when it may be delivered at once. Display thread only.
bool HoldDrop(HWND hwndClient, const std::string &text);

// Delivers a drop to the client window: the drag information made from the
// text (the first object being localPath, when not empty) with DM_DROP.
// Defined by the display (display_fltk.cpp); false when the text makes no
// drop or the window is gone (closed while the drop waited).
bool SendDrop(HWND hwndClient, const std::string &text, const char *localPath);

}  // namespace pm::fltk
