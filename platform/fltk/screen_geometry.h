// Where the display host puts the platform's desktop on an X screen, and how
// big a pel is there. Pure arithmetic, kept apart from Xlib so that it can be
// tested on any layout of monitors and panels.
//
// The platform's coordinates have their origin at the desktop's lower left
// corner and count in pels. On this host the desktop is the part of the work
// area (the screen less the panels, as the window manager publishes it) that
// lies on the primary monitor, and a pel is scale device pixels, where scale
// follows the screen's resolution (96 dpi is one pixel per pel).
#pragma once

#include <optional>
#include <vector>

namespace pm {

// A rectangle in X's device pixels: origin at the top left, w and h wide.
struct DeviceRect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
    int Right() const { return x + w; }   // exclusive
    int Bottom() const { return y + h; }  // exclusive
    bool operator==(const DeviceRect &o) const = default;
};

DeviceRect Intersect(const DeviceRect &a, const DeviceRect &b);

// What the host learns about the screen.
struct ScreenFacts {
    DeviceRect screen;                     // the whole X screen
    std::vector<DeviceRect> monitors;      // RandR monitors, else Xinerama heads; may be empty
    int primary = -1;                      // index into monitors, -1 when none is marked
    std::optional<DeviceRect> workArea;    // _NET_WORKAREA of the current desktop
    double dpi = 0;                        // 0 when unknown
};

// The desktop rectangle that the platform's coordinates refer to: the work
// area's part of the primary monitor (the first monitor when none is marked
// primary). A work area that misses that monitor, or none at all, leaves the
// whole monitor; no monitors leave the screen. Always within the screen.
DeviceRect DesktopRect(const ScreenFacts &facts);

// Device pixels per pel for a resolution: dpi / 96 in steps of a quarter,
// never below 1 (the figures of the frame are the smallest that hold the
// text) nor above 4. An unknown or absurd resolution gives 1.
double ScaleForDpi(double dpi);

// Pels to device pixels and back, rounded to the nearest.
int PelsToDevice(long pels, double scale);
long DeviceToPels(int device, double scale);

// The device rectangle of a frame given in the platform's coordinates (x, y
// its lower left corner from the desktop's lower left, cx by cy pels).
DeviceRect FrameOnScreen(const DeviceRect &desktop, double scale, long x, long y, long cx, long cy);

// Where the window manager drew a frame, from the X window's position on the
// root window, its size, and the frame extents left, right, top, bottom.
DeviceRect DrawnFrame(int rootX, int rootY, int w, int h, const int extents[4]);

}  // namespace pm
