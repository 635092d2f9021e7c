// Reading the screen's layout, the work area, the resolution and frame
// extents from the X server.
#include "fltk/screen_x11.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace pm {
namespace fltk {
namespace {

// A CARDINAL or WINDOW list property (32-bit items, returned as longs).
std::vector<long> LongProperty(::Display *d, Window w, const char *name, Atom type) {
    std::vector<long> out;
    Atom prop = XInternAtom(d, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, w, prop, 0, 1024, False, type, &actual, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        if (actual == type && format == 32) {
            const long *items = reinterpret_cast<const long *>(data);
            out.assign(items, items + count);
        }
        XFree(data);
    }
    return out;
}

double XftDpi(::Display *d) {
    const char *db = XResourceManagerString(d);
    if (db == nullptr) return 0;
    // One resource a line: "Xft.dpi:\t192".
    for (const char *line = db; line != nullptr && *line != '\0';) {
        const char *end = std::strchr(line, '\n');
        if (std::strncmp(line, "Xft.dpi:", 8) == 0) {
            std::string value(line + 8, end ? static_cast<size_t>(end - line - 8) : std::strlen(line + 8));
            char *stop = nullptr;
            double dpi = std::strtod(value.c_str(), &stop);
            if (stop != value.c_str() && dpi > 0) return dpi;
        }
        line = end ? end + 1 : nullptr;
    }
    return 0;
}

double PhysicalDpi(::Display *d, int screen) {
    int mm = DisplayWidthMM(d, screen);
    if (mm <= 0) return 0;
    return DisplayWidth(d, screen) * 25.4 / mm;
}

void ReadMonitors(::Display *d, int screen, ScreenFacts *facts) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (XRRQueryExtension(d, &eventBase, &errorBase) && XRRQueryVersion(d, &major, &minor) &&
        (major > 1 || (major == 1 && minor >= 5))) {
        int n = 0;
        XRRMonitorInfo *mons = XRRGetMonitors(d, RootWindow(d, screen), True, &n);
        if (mons != nullptr) {
            for (int i = 0; i < n; ++i) {
                facts->monitors.push_back(DeviceRect{mons[i].x, mons[i].y, mons[i].width, mons[i].height});
                if (mons[i].primary && facts->primary < 0) facts->primary = i;
            }
            XRRFreeMonitors(mons);
        }
        if (!facts->monitors.empty()) return;
    }
    int first = 0, err = 0;
    if (XineramaQueryExtension(d, &first, &err) && XineramaIsActive(d)) {
        int n = 0;
        XineramaScreenInfo *heads = XineramaQueryScreens(d, &n);
        if (heads != nullptr) {
            for (int i = 0; i < n; ++i)
                facts->monitors.push_back(DeviceRect{heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height});
            XFree(heads);
        }
        // Xinerama marks no head as primary; the first stands for it.
    }
}

}  // namespace

bool HaveWindowManager(::Display *d, int screen) {
    std::vector<long> check = LongProperty(d, RootWindow(d, screen), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (check.empty() || check[0] == 0) return false;
    // A window manager that has gone leaves the root's property behind; its
    // check window names itself only while it lives.
    std::vector<long> self = LongProperty(d, static_cast<Window>(check[0]), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    return !self.empty() && self[0] == check[0];
}

ScreenFacts ReadScreenFacts(::Display *d, int screen) {
    ScreenFacts facts;
    facts.screen = DeviceRect{0, 0, DisplayWidth(d, screen), DisplayHeight(d, screen)};
    ReadMonitors(d, screen, &facts);
    if (HaveWindowManager(d, screen)) {
        Window root = RootWindow(d, screen);
        std::vector<long> area = LongProperty(d, root, "_NET_WORKAREA", XA_CARDINAL);
        std::vector<long> current = LongProperty(d, root, "_NET_CURRENT_DESKTOP", XA_CARDINAL);
        size_t desk = current.empty() ? 0 : static_cast<size_t>(current[0]);
        if (area.size() < 4 * (desk + 1)) desk = 0;
        if (area.size() >= 4 * (desk + 1)) {
            const long *a = &area[4 * desk];
            DeviceRect wa{static_cast<int>(a[0]), static_cast<int>(a[1]), static_cast<int>(a[2]),
                          static_cast<int>(a[3])};
            if (!wa.Empty()) facts.workArea = wa;
        }
    }
    facts.dpi = XftDpi(d);
    if (facts.dpi <= 0) facts.dpi = PhysicalDpi(d, screen);
    return facts;
}

bool WmSupports(::Display *d, int screen, const char *atom) {
    std::vector<long> list = LongProperty(d, RootWindow(d, screen), "_NET_SUPPORTED", XA_ATOM);
    Atom wanted = XInternAtom(d, atom, False);
    for (long a : list) {
        if (static_cast<Atom>(a) == wanted) return true;
    }
    return false;
}

bool FrameExtents(::Display *d, Window w, int extents[4]) {
    std::vector<long> ext = LongProperty(d, w, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    if (ext.size() < 4) return false;
    for (int i = 0; i < 4; ++i) extents[i] = static_cast<int>(ext[static_cast<size_t>(i)]);
    return true;
}

}  // namespace fltk
}  // namespace pm
