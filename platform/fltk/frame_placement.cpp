// The frame's place under a window manager: the hints at the map and the
// watch afterwards; see frame_placement.h.
#include "fltk/frame_placement.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <X11/Xutil.h>

#include "fltk/screen_x11.h"

namespace pm::fltk {
namespace {

constexpr double kWatchInterval = 0.025;
constexpr int kWatchTicks = 160;
constexpr int kMaxCorrections = 3;

}  // namespace

void AnchorLowerLeft(Window xid, int x, int y, int w, int h) {
    XSizeHints *hints = XAllocSizeHints();
    if (hints == nullptr) return;
    long supplied = 0;
    XGetWMNormalHints(fl_display, xid, hints, &supplied);
    hints->flags |= PWinGravity | USPosition | PPosition | USSize | PSize;
    hints->win_gravity = SouthWestGravity;
    hints->x = x;
    hints->y = y;
    hints->width = w;
    hints->height = h;
    XSetWMNormalHints(fl_display, xid, hints);
    XFree(hints);
}

PlacementWatch::~PlacementWatch() { Fl::remove_timeout(Tick, this); }

void PlacementWatch::Start() {
    reqX_ = target_.x;
    reqY_ = target_.y;
    ticks_ = stable_ = corrections_ = 0;
    lastSeen_ = DeviceRect{};
    Fl::remove_timeout(Tick, this);
    Fl::add_timeout(kWatchInterval, Tick, this);
}

void PlacementWatch::Tick(void *data) {
    auto *w = static_cast<PlacementWatch *>(data);
    if (!w->window_.shown() || w->Check()) return;
    if (++w->ticks_ < kWatchTicks) Fl::repeat_timeout(kWatchInterval, Tick, data);
}

bool PlacementWatch::Check() {
    // Without a window manager the window is the frame, and X put it
    // where it was asked to.
    if (!HaveWindowManager(fl_display, fl_screen)) return true;
    Window xid = fl_xid(&window_);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(fl_display, xid, &attrs) || attrs.map_state != IsViewable) return false;
    int ext[4];
    if (!FrameExtents(fl_display, xid, ext)) return false;
    int rootX = 0, rootY = 0;
    Window child = None;
    if (!XTranslateCoordinates(fl_display, xid, RootWindow(fl_display, fl_screen), 0, 0, &rootX, &rootY, &child))
        return true;
    DeviceRect drawn = DrawnFrame(rootX, rootY, attrs.width, attrs.height, ext);
    if (drawn.x == target_.x && drawn.Bottom() == target_.Bottom()) return ++stable_ >= 2;
    stable_ = 0;
    if (!(drawn == lastSeen_)) {
        lastSeen_ = drawn;  // still moving: wait until it settles
        return false;
    }
    if (corrections_++ >= kMaxCorrections) return true;
    if (WmSupports(fl_display, fl_screen, "_NET_MOVERESIZE_WINDOW")) {
        // Asked with a static gravity the manager puts the window itself
        // at the place given, which the extents turn into the frame's.
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = xid;
        e.xclient.message_type = XInternAtom(fl_display, "_NET_MOVERESIZE_WINDOW", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = StaticGravity | (1L << 8) | (1L << 9) | (1L << 12);  // x, y; from an application
        e.xclient.data.l[1] = target_.x + ext[0];
        e.xclient.data.l[2] = target_.Bottom() - ext[3] - attrs.height;
        XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
                   SubstructureNotifyMask | SubstructureRedirectMask, &e);
    } else {
        // Otherwise the window is moved as a client moves itself, by what
        // the frame is off, for a manager that misreads the place the
        // same way each time.
        reqX_ += target_.x - drawn.x;
        reqY_ += target_.Bottom() - drawn.Bottom();
        XMoveWindow(fl_display, xid, reqX_, reqY_);
    }
    XFlush(fl_display);
    lastSeen_ = DeviceRect{};
    return false;
}

}  // namespace pm::fltk
