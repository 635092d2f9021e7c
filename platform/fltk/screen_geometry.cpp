// Placement arithmetic of the display host; see screen_geometry.h.
#include "fltk/screen_geometry.h"

#include <algorithm>
#include <cmath>

namespace pm {

DeviceRect Intersect(const DeviceRect &a, const DeviceRect &b) {
    int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    int x1 = std::min(a.Right(), b.Right()), y1 = std::min(a.Bottom(), b.Bottom());
    if (x1 <= x0 || y1 <= y0) return DeviceRect{};
    return DeviceRect{x0, y0, x1 - x0, y1 - y0};
}

DeviceRect DesktopRect(const ScreenFacts &facts) {
    DeviceRect base = facts.screen;
    if (!facts.monitors.empty()) {
        size_t i = facts.primary >= 0 && static_cast<size_t>(facts.primary) < facts.monitors.size()
                       ? static_cast<size_t>(facts.primary)
                       : 0;
        // A monitor wholly off the screen (a stale layout) is no place for a
        // window; the screen stands in for it.
        DeviceRect onScreen = Intersect(facts.monitors[i], facts.screen);
        if (!onScreen.Empty()) base = onScreen;
    }
    if (facts.workArea) {
        DeviceRect usable = Intersect(*facts.workArea, base);
        if (!usable.Empty()) return usable;
    }
    return base;
}

double ScaleForDpi(double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0) return 1.0;
    double quarters = std::round(dpi / 96.0 * 4.0) / 4.0;
    return std::clamp(quarters, 1.0, 4.0);
}

int PelsToDevice(long pels, double scale) { return static_cast<int>(std::lround(static_cast<double>(pels) * scale)); }

long DeviceToPels(int device, double scale) { return std::lround(static_cast<double>(device) / scale); }

DeviceRect FrameOnScreen(const DeviceRect &desktop, double scale, long x, long y, long cx, long cy) {
    int w = std::max(PelsToDevice(cx, scale), 1);
    int h = std::max(PelsToDevice(cy, scale), 1);
    int left = desktop.x + PelsToDevice(x, scale);
    int bottom = desktop.Bottom() - PelsToDevice(y, scale);
    return DeviceRect{left, bottom - h, w, h};
}

DeviceRect DrawnFrame(int rootX, int rootY, int w, int h, const int extents[4]) {
    return DeviceRect{rootX - extents[0], rootY - extents[2], w + extents[0] + extents[1], h + extents[2] + extents[3]};
}

}  // namespace pm
