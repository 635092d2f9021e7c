// How a frame comes to stand where the platform put it under a window
// manager: the size hints, given as the window is mapped, that make its
// position name the lower left corner of the frame the manager draws; and a
// watch of that drawn frame afterwards, which moves the window should the
// manager misplace it. Display thread only.
#pragma once

#include <X11/Xlib.h>

#include "fltk/screen_geometry.h"

class Fl_Window;

namespace pm::fltk {

// Tells the window manager that the window's position names its lower left
// corner, so the frame it draws around the window grows upwards and to the
// right: the whole frame's lower left corner is where the platform put it;
// and that the position is the user's choice, which it is to keep (FLTK
// writes its own hints, with a static gravity, when it creates the window).
void AnchorLowerLeft(Window xid, int x, int y, int w, int h);

// A window manager decorates a window some time after the map, and some
// ignore or misread the gravity. The watch reads the frame's extents and
// the window's place every interval for a few seconds, and moves the window
// by what the drawn frame is off, a few times at most, once the manager has
// left it at the same place twice running. It belongs to the window, and
// reads target, where the drawn frame belongs, as the window's owner sets
// it.
class PlacementWatch {
public:
    PlacementWatch(Fl_Window &window, const DeviceRect &target) : window_(window), target_(target) {}
    ~PlacementWatch();
    PlacementWatch(const PlacementWatch &) = delete;
    PlacementWatch &operator=(const PlacementWatch &) = delete;

    // Starts watching the frame the window manager draws once the window is
    // mapped, until it stands where it belongs.
    void Start();

private:
    static void Tick(void *data);
    // True when the watch is over.
    bool Check();

    Fl_Window &window_;
    const DeviceRect &target_;
    int reqX_ = 0, reqY_ = 0;
    int ticks_ = 0, stable_ = 0, corrections_ = 0;
    DeviceRect lastSeen_;
};

}  // namespace pm::fltk
