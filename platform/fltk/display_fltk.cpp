// The FLTK display: frame windows whose client area speaks the window
// manager's messages, painting in the platform's coordinates, the alarm,
// message boxes from any thread, and the display thread's event pump.
#include "fltk/display_fltk.h"
#include "fltk/frame_placement.h"
#include "fltk/screen_x11.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Widget.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dragmgr.h"
#include "platform/pmdrag.h"
#include "platform/text.h"
#include "fltk/display_probe.h"
#include "fltk/place_drops.h"

namespace pm {
namespace {

// The font of painted text: about 14 pels from top to bottom, so lines
// drawn 15 pels apart do not touch. Its size is in pels too, so it grows
// with the screen's scale as the line spacing does.
constexpr Fl_Font kTextFont = FL_HELVETICA;
constexpr int kTextSize = 12;

// ---------------------------------------------------------------------------
// Descriptors. Child processes (the command sessions) must not inherit the
// X connection or FLTK's wake-up pipe, and FLTK opens neither with
// close-on-exec, so every descriptor that appears while the display is set
// up gets it.

std::set<int> OpenFds() {
    std::set<int> fds;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] != '.') fds.insert(std::atoi(e->d_name));
        }
        closedir(d);
    }
    return fds;
}

void CloseOnExecSince(const std::set<int> &before) {
    for (int fd : OpenFds()) {
        if (before.count(fd)) continue;
        int flags = fcntl(fd, F_GETFD);
        if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

// ---------------------------------------------------------------------------
// The display thread.

std::atomic<bool> have_display_thread{false};
std::thread::id display_thread;

bool OnDisplayThread() { return have_display_thread.load() && std::this_thread::get_id() == display_thread; }
bool OtherThreadOwnsDisplay() { return have_display_thread.load() && std::this_thread::get_id() != display_thread; }

void ClaimDisplayThread() {
    if (have_display_thread.load()) return;
    // Fl::lock() makes FLTK ready for Fl::awake() from other threads; it
    // creates the wake-up pipe.
    std::set<int> before = OpenFds();
    Fl::lock();
    CloseOnExecSince(before);
    display_thread = std::this_thread::get_id();
    have_display_thread.store(true);
}

class FltkPump final : public EventPump {
public:
    void WaitForEvents() override { Fl::wait(); }
    void Wake() override { Fl::awake(); }
};
FltkPump pump;

// ---------------------------------------------------------------------------
// Colours and coordinates.

Fl_Color ColorOf(LONG color) {
    switch (color) {
    case CLR_BLUE: return fl_rgb_color(0, 0, 255);
    case CLR_RED: return fl_rgb_color(255, 0, 0);
    case CLR_PINK: return fl_rgb_color(255, 0, 255);
    case CLR_GREEN: return fl_rgb_color(0, 255, 0);
    case CLR_CYAN: return fl_rgb_color(0, 255, 255);
    case CLR_YELLOW: return fl_rgb_color(255, 255, 0);
    case CLR_DARKGRAY: return fl_rgb_color(128, 128, 128);
    case CLR_BACKGROUND:
    case CLR_WHITE: return fl_rgb_color(255, 255, 255);
    case CLR_NEUTRAL:
    case CLR_BLACK:
    case CLR_DEFAULT:
    default: return fl_rgb_color(0, 0, 0);
    }
}

// Device pixels per pel, fixed for the process by the screen's resolution
// when the host first needs it, so that every size and every drawing agree.
double pel_scale = 0;

double Scale() {
    if (pel_scale == 0) pel_scale = ScaleForDpi(fltk::ReadScreenFacts(fl_display, fl_screen).dpi);
    return pel_scale;
}

// The desktop the platform's coordinates refer to, read again at each
// placement: panels and monitors may have changed since the last. The first
// reading also fixes the scale, which saves the server a second one.
DeviceRect Desktop() {
    ScreenFacts facts = fltk::ReadScreenFacts(fl_display, fl_screen);
    if (pel_scale == 0) pel_scale = ScaleForDpi(facts.dpi);
    return DesktopRect(facts);
}

int Dev(LONG pels) { return PelsToDevice(pels, Scale()); }
LONG Pels(int device) { return static_cast<LONG>(DeviceToPels(device, Scale())); }

// Asks the window manager to activate a window (a no-op without one).
void Activate(Window xid) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid;
    e.xclient.message_type = XInternAtom(fl_display, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 1;  // from an application
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &e);
}

// ---------------------------------------------------------------------------
// Painting state: one presentation space at a time, alive while the display
// draws a client window.

struct PaintSpace {
    HPS hps = NULLHANDLE;
    HWND hwnd = NULLHANDLE;
    int x0 = 0, y0 = 0, w = 0, h = 0;  // the window's area in FLTK's coordinates
    bool begun = false;
};
PaintSpace paint;
HPS next_hps = 0x5000;

// A window edge in pels to device pixels from the window's origin. The
// window's own far edge maps to its device size, so a rectangle that covers
// the window in pels covers it in pixels at any scale.
int DevEdge(LONG pels, int deviceExtent) { return pels == Pels(deviceExtent) ? deviceExtent : Dev(pels); }

// Converts a rectangle of window coordinates (origin lower left, right and
// top edges exclusive, in pels) to FLTK's (origin upper left, in pixels).
void ToFltk(const RECTL &r, int &x, int &y, int &w, int &h) {
    int left = DevEdge(r.xLeft, paint.w), right = DevEdge(r.xRight, paint.w);
    int bottom = DevEdge(r.yBottom, paint.h), top = DevEdge(r.yTop, paint.h);
    x = paint.x0 + left;
    y = paint.y0 + (paint.h - top);
    w = right - left;
    h = top - bottom;
}

// ---------------------------------------------------------------------------
// Frames.

class FrameWindow;
std::map<HWND, FrameWindow *> frames;

// The client area: it fills the frame and turns FLTK's drawing and
// drag-and-drop events into the client window's messages.
class ClientArea final : public Fl_Widget {
public:
    ClientArea(int w, int h, HWND hwndClient) : Fl_Widget(0, 0, w, h), hwndClient_(hwndClient) {}

    void draw() override {
        PaintSpace saved = paint;
        paint = PaintSpace{++next_hps, hwndClient_, x(), y(), w(), h(), false};
        fl_push_clip(x(), y(), w(), h());
        RECTL all{0, 0, Pels(w()), Pels(h())};
        // The frame erases the client's ground itself when the client asks
        // it to by answering TRUE.
        if (LONGFROMMR(WinSendMsg(hwndClient_, WM_ERASEBACKGROUND, MPFROMLONG(paint.hps), MPFROMP(&all)))) {
            fl_color(ColorOf(CLR_WHITE));
            fl_rectf(x(), y(), w(), h());
        }
        WinSendMsg(hwndClient_, WM_PAINT, MPVOID, MPVOID);
        fl_pop_clip();
        paint = saved;
    }

    int handle(int event) override {
        switch (event) {
        case FL_DND_ENTER:
        case FL_DND_DRAG: {
            // The drag's data is not known until the drop, so DM_DRAGOVER
            // carries no drag information.
            ULONG px = (USHORT)Pels(Fl::event_x()), py = (USHORT)Pels(h() - Fl::event_y());
            MRESULT mr = WinSendMsg(hwndClient_, DM_DRAGOVER, MPVOID, MPFROMLONG(px | (py << 16)));
            accept_ = SHORT1FROMMR(mr) == DOR_DROP;
            return accept_ ? 1 : 0;
        }
        case FL_DND_LEAVE:
            accept_ = false;
            return 1;
        case FL_DND_RELEASE:
            return accept_ ? 1 : 0;
        case FL_PASTE: {
            accept_ = false;
            if (Fl::event_text() == nullptr || Fl::event_length() <= 0) return 1;
            try {
                std::string text = fltk::DroppedTextAsUtf8(
                    std::string_view(Fl::event_text(), static_cast<size_t>(Fl::event_length())));
                // A place is looked up first, off this thread; the drop is
                // taken now, so the source is not kept waiting.
                if (fltk::HoldDrop(hwndClient_, text))
                    fltk::NoteDropTaken();
                else
                    fltk::SendDrop(hwndClient_, text, "");
            } catch (const std::bad_alloc &) {
                // No memory for the drop: it is lost, as when no drag
                // information can be made.
            }
            return 1;
        }
        default:
            return Fl_Widget::handle(event);
        }
    }

    HWND hwnd() const { return hwndClient_; }

private:
    HWND hwndClient_;
    bool accept_ = false;
};

class FrameWindow final : public Fl_Double_Window {
public:
    FrameWindow(const DisplayService::FrameSpec &spec)
        : Fl_Double_Window(1, 1), hwndClient_(spec.hwndClient) {
        client_ = new ClientArea(1, 1, spec.hwndClient);
        end();
        copy_label(LossyUtf8(spec.title ? spec.title : "").c_str());
        xclass(kFrameXClass);
        if (spec.flCreateFlags & FCF_SIZEBORDER) {
            resizable(client_);
            size_range(1, 1);
        }
        if (spec.iconRgba != nullptr && spec.cxIcon > 0 && spec.cyIcon > 0) {
            Fl_RGB_Image image(spec.iconRgba, spec.cxIcon, spec.cyIcon, 4);
            icon(&image);  // the window keeps a copy
        }
        callback(CloseCb);
    }

    HWND client() const { return hwndClient_; }
    ClientArea *area() const { return client_; }
    // The frame's rectangle in the platform's coordinates.
    LONG px = 0, py = 0, pcx = 0, pcy = 0;
    // Where the frame, as the window manager draws it, belongs on the
    // screen, and whether the platform has placed it at all.
    DeviceRect target;
    bool placed = false;

    // Starts watching the frame the window manager draws once it is
    // mapped, until it stands where it belongs.
    void WatchPlacement() { placement_.Start(); }

    int handle(int event) override {
        if ((event == FL_DND_ENTER || event == FL_DND_DRAG) && shown()) SyncRootPosition();
        return Fl_Double_Window::handle(event);
    }

private:
    // A drag's position comes in root coordinates, and FLTK makes it the
    // window's own with the place it last learned from a ConfigureNotify or
    // ReparentNotify. A window manager that moves its decoration around the
    // window afterwards without the synthetic ConfigureNotify (weston's, for
    // XWayland windows) leaves that place stale, and every drag then misses
    // the client area. So the real place is asked of the server before a
    // drag position is handed on; the window itself is not moved.
    void SyncRootPosition() {
        Window child = 0;
        int rx = 0, ry = 0;
        if (!XTranslateCoordinates(fl_display, fl_xid(this), RootWindow(fl_display, fl_screen), 0, 0, &rx, &ry,
                                   &child)) {
            return;
        }
        if (rx == x() && ry == y()) return;
        Fl::e_x += x() - rx;
        Fl::e_y += y() - ry;
        Fl_Widget::x(rx);
        Fl_Widget::y(ry);
    }

    static void CloseCb(Fl_Widget *w, void *) {
        // FLTK closes a window on Escape; a frame closes only when asked.
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        WinSendMsg(static_cast<FrameWindow *>(w)->hwndClient_, WM_CLOSE, MPVOID, MPVOID);
    }
    HWND hwndClient_;
    ClientArea *client_;
    fltk::PlacementWatch placement_{*this, target};
};

FrameWindow *FindFrame(HWND hwnd) {
    auto it = frames.find(hwnd);
    return it == frames.end() ? nullptr : it->second;
}

ClientArea *FindClient(HWND hwnd) {
    for (auto &f : frames) {
        if (f.second->client() == hwnd) return f.second->area();
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Boxes and the alarm from another thread.

struct BoxRequest {
    std::string text, title;
    ULONG style = 0;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    ULONG result = MBID_ERROR;
};

void BoxRequestDone(ULONG result, void *data) {
    auto *req = static_cast<BoxRequest *>(data);
    std::lock_guard<std::mutex> lock(req->m);
    req->result = result;
    req->done = true;
    req->cv.notify_all();
}

void ShowBoxRequest(void *data) {
    auto *req = static_cast<BoxRequest *>(data);
    fltk::ShowBoxAsync(req->text, req->title, req->style, BoxRequestDone, req);
}

void Ring(ULONG style) {
    fl_beep(style == WA_ERROR ? FL_BEEP_ERROR : FL_BEEP_DEFAULT);
    XFlush(fl_display);
}

int IgnoreXError(::Display *, XErrorEvent *) { return 0; }

// Set once the connection to the X server has broken (the server ended or
// was killed): nothing more is asked of the display.
std::atomic<bool> display_lost{false};

// Xlib calls this when the connection breaks; its own handler says so and
// ends the process. The window route still ends, with one line and status
// 1, as X programs do: there is nothing left to show or drop on. Elsewhere
// (the argument route's error box) the handler returns, and so does the
// exit handler below, which Xlib would otherwise end the process in: the
// request that met the loss then fails and Xlib, which marks the
// connection dead, answers every later request at once without the
// server. The box's loop sees the mark and gives up, and the launch goes
// on. Nothing unwinds through Xlib or FLTK (no longjmp, no exception).
int OnDisplayLost(::Display *d) {
    if (!display_lost.exchange(true)) {
        std::string line = "pathmoor: lost the X display " + EscapeForTerminal(DisplayString(d)) +
                           " (its server ended or the connection broke)\n";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
    if (have_display_thread.load()) std::exit(1);
    return 0;
}

void KeepGoingAfterDisplayLost(::Display *, void *) {}

// A window of Pathmoor's destroyed by someone else: the server's own end
// (XWayland destroys every window when its compositor dies, before it drops
// its clients) or a hostile client. Either way the display is gone for
// Pathmoor, as when the connection breaks; FLTK would take it for a close
// (status 0, nothing said) and make the window anew. Pathmoor's own
// windows are gone from FLTK's list before their destruction is reported.
int WatchForeignDestroy(void *event, void *) {
    const auto *xe = static_cast<const XEvent *>(event);
    if (xe->type != DestroyNotify || xe->xdestroywindow.event != xe->xdestroywindow.window ||
        fl_find(xe->xdestroywindow.window) == nullptr)
        return 0;
    OnDisplayLost(fl_display);
    return 1;
}

void RingRequest(void *data) { Ring(static_cast<ULONG>(reinterpret_cast<uintptr_t>(data))); }

// An alarm asked for before the display was open, rung with the box that
// follows it (FltkDisplay::Alarm says why). Only a thread that opens the
// display itself gets here, and only one does: before a display thread
// exists the program runs its launches on one thread. (Not thread_local:
// that would make the module need the dynamic loader by name.)
std::atomic<bool> alarm_pending{false};
std::atomic<ULONG> alarm_style{0};

// A held alarm that no box followed (the kernel's beep, say) still rings,
// at the latest when the process ends.
void RingHeldAlarm() {
    if (alarm_pending.exchange(false) && !OtherThreadOwnsDisplay() && fltk::OpenDisplay()) Ring(alarm_style);
}

}  // namespace

namespace fltk {

bool SendDrop(HWND hwndClient, const std::string &text, const char *localPath) {
    // A window closed while its drop waited for its place takes no drop.
    bool open = std::any_of(frames.begin(), frames.end(),
                            [&](const auto &frame) { return frame.second->client() == hwndClient; });
    if (!open) return false;
    PDRAGINFO pdinfo = nullptr;
    try {
        pdinfo = CreateDropDraginfo(text, localPath != nullptr ? localPath : "");
    } catch (const std::bad_alloc &) {
        return false;
    }
    if (pdinfo == nullptr) return false;
    try {
        // An object on another machine arrives as "//host/path", and a
        // place with no local folder as its URI; the worker reports each
        // only by its code, so the line says what the code means.
        PDRAGITEM first = DrgQueryDragitemPtr(pdinfo, 0);
        if (first != nullptr) {
            char container[CCHMAXPATH], source[CCHMAXPATH];
            DrgQueryStrName(first->hstrContainerName, sizeof container, container);
            DrgQueryStrName(first->hstrSourceName, sizeof source, source);
            std::string path = std::string(container) + source;
            const char *why = IsRemoteDropPath(path)  ? "is on another machine"
                              : IsPlaceDropPath(path) ? "has no local folder"
                                                      : nullptr;
            if (why != nullptr) {
                std::string line =
                    std::string("pathmoor: the dropped object ") + why + ": " + EscapeForTerminal(path) + "\n";
                std::fputs(line.c_str(), stderr);
                std::fflush(stderr);
            }
        }
    } catch (const std::bad_alloc &) {
        // Only the line is lost.
    }
    NoteDropTaken();
    WinSendMsg(hwndClient, DM_DROP, MPFROMP(pdinfo), MPVOID);
    return true;
}

std::string DescriptorShortage() {
    long limit = 0;
    long free = posix::FreeDescriptors(&limit);
    if (free >= posix::kDisplayDescriptors) return {};
    return "too few file descriptors: " + std::to_string(free) + " free under the limit of " +
           std::to_string(limit) + ", " + std::to_string(posix::kDisplayDescriptors) + " needed";
}

// Why the display cannot be opened for want of descriptors, or "" when that
// is not the reason. Asked once: the answer holds for the whole run.
const std::string &Starved() {
    static const std::string why = fl_display != nullptr ? std::string() : DescriptorShortage();
    return why;
}

bool DisplayLost() { return display_lost.load(); }

bool OpenDisplay() {
    if (display_lost.load()) return false;
    if (fl_display != nullptr) return true;
    // With too few descriptors FLTK and fontconfig would end the process
    // half-way (no font can be loaded); the display is left alone instead.
    if (!Starved().empty()) return false;
    // A display that did not answer once is not asked again: every box of
    // the process would wait the whole time limit anew.
    static bool silent = false;
    if (silent) return false;
    const char *name = std::getenv("DISPLAY");
    if (name != nullptr && *name != '\0') {
        // Xlib waits for the server's reply without a limit; the probe
        // makes sure one comes.
        posix::DisplayProbeResult probe = posix::ProbeDisplay(name);
        if (probe.answer == posix::DisplayAnswer::kSilent) {
            silent = true;
            std::string line = "pathmoor: the X display " + EscapeForTerminal(name) + " (" +
                               EscapeForTerminal(probe.where) + ") does not answer; gave up after " +
                               std::to_string(posix::kDisplayAnswerMs / 1000) + " s\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            return false;
        }
    }
    // An X error (a drag source's window that vanished before it got its
    // answer, say) must not end the program, as Xlib's default handler
    // would; the request that caused it simply had no effect.
    XSetErrorHandler(IgnoreXError);
    XSetIOErrorHandler(OnDisplayLost);
    // Checked here first: FLTK ends the process when it cannot open one.
    // FLTK's own opening also sets the locale and an input method up, which
    // Pathmoor does not need: it takes no typed text.
    ::Display *d = XOpenDisplay(nullptr);
    if (d == nullptr) return false;
    XSetIOErrorExitHandler(d, KeepGoingAfterDisplayLost, nullptr);
    int fd = ConnectionNumber(d);
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
    fl_open_display(d);
    Fl::add_system_handler(WatchForeignDestroy, nullptr);
    WatchDropProtocol();
    return true;
}

}  // namespace fltk

BOOL FltkDisplay::Alarm(ULONG style) {
    if (OtherThreadOwnsDisplay()) {
        Fl::awake(RingRequest, reinterpret_cast<void *>(static_cast<uintptr_t>(style)));
        return TRUE;
    }
    if (fl_display == nullptr) {
        // The error report rings the alarm before it shows its box. Opening
        // the display here would make the box's text, which goes to
        // standard error first, wait for the display (for the whole time
        // limit when it does not answer); so the alarm is held and rung by
        // the box that follows, once the display is open.
        static std::atomic<bool> at_exit{false};
        if (!at_exit.exchange(true)) std::atexit(RingHeldAlarm);
        alarm_style = style;
        alarm_pending = true;
        return TRUE;
    }
    Ring(style);
    return TRUE;
}

ULONG FltkDisplay::MessageBox(PCSZ text, PCSZ title, ULONG, ULONG style) {
    std::string text8 = LossyUtf8(text ? text : "");
    std::string title8 = LossyUtf8(title ? title : "");
    if (OtherThreadOwnsDisplay()) {
        BoxRequest req;
        req.text = text8;
        req.title = title8;
        req.style = style;
        if (Fl::awake(ShowBoxRequest, &req) != 0) return MBID_ERROR;
        std::unique_lock<std::mutex> lock(req.m);
        req.cv.wait(lock, [&] { return req.done; });
        return req.result;
    }
    bool ring = alarm_pending.exchange(false);
    if (!fltk::OpenDisplay()) {
        // The text is on standard error already; one line says why no box
        // follows, the first time.
        static std::atomic<bool> said{false};
        if (!fltk::Starved().empty() && !said.exchange(true)) {
            std::string line = "pathmoor: no message box: " + fltk::Starved() + "\n";
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
        }
        return MBID_ERROR;
    }
    if (ring) Ring(alarm_style);
    if (fltk::DisplayLost()) return MBID_ERROR;
    return fltk::RunBoxHere(text8, title8, style);
}

BOOL FltkDisplay::CreateFrame(const FrameSpec &spec) {
    if (OtherThreadOwnsDisplay()) return FALSE;  // one display thread per process
    if (!fltk::OpenDisplay()) {
        const char *name = std::getenv("DISPLAY");
        std::string line = "pathmoor: cannot open the X display";
        if (name == nullptr)
            line += " (DISPLAY is unset)";
        else if (*name == '\0')
            line += " (DISPLAY is empty)";
        else
            line += " " + EscapeForTerminal(name);
        if (!fltk::Starved().empty()) line += ": " + fltk::Starved();
        line += "\n";
        std::fputs(line.c_str(), stderr);
        return FALSE;
    }
    ClaimDisplayThread();
    frames[spec.hwndFrame] = new FrameWindow(spec);
    return TRUE;
}

void FltkDisplay::DestroyFrame(HWND hwndFrame) {
    if (!OnDisplayThread()) return;
    FrameWindow *f = FindFrame(hwndFrame);
    if (f == nullptr) return;
    frames.erase(hwndFrame);
    f->hide();
    // Deferred: the frame may be destroyed from inside one of its own
    // callbacks.
    Fl::delete_widget(f);
}

BOOL FltkDisplay::SetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    if (!OnDisplayThread()) return FALSE;
    FrameWindow *f = FindFrame(hwnd);
    if (f == nullptr) return FALSE;
    if (fl & SWP_MOVE) {
        f->px = x;
        f->py = y;
    }
    if (fl & SWP_SIZE) {
        f->pcx = std::max<LONG>(cx, 1);
        f->pcy = std::max<LONG>(cy, 1);
    }
    if (fl & (SWP_MOVE | SWP_SIZE)) {
        // The platform keeps a frame's lower left corner where it was when
        // only the size changes; X keeps the upper left. The corner counts
        // from the desktop's lower left, in pels of the screen's scale.
        DeviceRect desk = Desktop();
        f->target = FrameOnScreen(desk, Scale(), f->px, f->py, f->pcx, f->pcy);
        f->placed = true;
        f->resize(f->target.x, f->target.y, f->target.w, f->target.h);
    }
    if (fl & SWP_HIDE) f->hide();
    if (fl & SWP_SHOW) {
        bool mapping = !f->shown();
        // FLTK maps the window as it creates it, with hints of its own; the
        // server is held meanwhile so that the window manager reads the
        // hints only once they name the lower left corner.
        if (mapping) XGrabServer(fl_display);
        f->show();
        fltk::AnchorLowerLeft(fl_xid(f), f->x(), f->y(), f->w(), f->h());
        if (mapping) {
            XUngrabServer(fl_display);
            XFlush(fl_display);
            if (f->placed) f->WatchPlacement();
        }
    }
    if (f->shown()) {
        if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_TOP) XRaiseWindow(fl_display, fl_xid(f));
        if ((fl & SWP_ZORDER) && hwndInsertBehind == HWND_BOTTOM) XLowerWindow(fl_display, fl_xid(f));
        if (fl & SWP_ACTIVATE) Activate(fl_xid(f));
        XFlush(fl_display);
    }
    return TRUE;
}

LONG FltkDisplay::QuerySysValue(LONG iSysValue) {
    switch (iSysValue) {
    case SV_CXDLGFRAME: return kSysCxDlgFrame;
    case SV_CYDLGFRAME: return kSysCyDlgFrame;
    case SV_CYTITLEBAR: return kSysCyTitleBar;
    case SV_CYMENU: return kSysCyMenu;
    case SV_CXSCREEN:
    case SV_CYSCREEN:
        // Xlib is the display thread's; before a display thread exists the
        // caller is the only thread.
        if (OtherThreadOwnsDisplay() || !fltk::OpenDisplay()) return 0;
        {
            DeviceRect desk = Desktop();
            return iSysValue == SV_CXSCREEN ? Pels(desk.w) : Pels(desk.h);
        }
    default: return 0;
    }
}

BOOL FltkDisplay::QueryWindowRect(HWND hwnd, RECTL *rect) {
    if (rect == nullptr) return FALSE;
    *rect = RECTL{0, 0, 0, 0};
    if (!OnDisplayThread()) return FALSE;
    if (FrameWindow *f = FindFrame(hwnd)) {
        *rect = RECTL{0, 0, Pels(f->w()), Pels(f->h())};
        return TRUE;
    }
    if (ClientArea *c = FindClient(hwnd)) {
        *rect = RECTL{0, 0, Pels(c->w()), Pels(c->h())};
        return TRUE;
    }
    return FALSE;
}

HPS FltkDisplay::BeginPaint(HWND hwnd) {
    // Only the window being drawn gets a presentation space that draws.
    if (!OnDisplayThread() || paint.hps == NULLHANDLE || paint.hwnd != hwnd || paint.begun) return NULLHANDLE;
    paint.begun = true;
    fl_font(kTextFont, Dev(kTextSize));
    return paint.hps;
}

BOOL FltkDisplay::EndPaint(HPS hps) {
    if (!OnDisplayThread() || hps == NULLHANDLE || hps != paint.hps || !paint.begun) return FALSE;
    paint.begun = false;
    return TRUE;
}

BOOL FltkDisplay::FillRect(HPS hps, const RECTL &rect, LONG color) {
    if (!OnDisplayThread() || hps == NULLHANDLE || hps != paint.hps || !paint.begun) return FALSE;
    int x, y, w, h;
    ToFltk(rect, x, y, w, h);
    if (w > 0 && h > 0) {
        fl_color(ColorOf(color));
        fl_rectf(x, y, w, h);
    }
    return TRUE;
}

LONG FltkDisplay::DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG, ULONG flags) {
    if (!OnDisplayThread() || hps == NULLHANDLE || hps != paint.hps || !paint.begun || rect == nullptr ||
        text == nullptr)
        return 0;
    size_t n = cch < 0 ? std::strlen(text) : static_cast<size_t>(cch);
    std::string s = LossyUtf8(std::string_view(text, n));
    int x, y, w, h;
    ToFltk(*rect, x, y, w, h);
    if (w <= 0 || h <= 0) return static_cast<LONG>(n);
    fl_font(kTextFont, Dev(kTextSize));
    // DT_TEXTATTRS takes the presentation space's text colour, which is
    // black; otherwise the foreground argument.
    fl_color((flags & DT_TEXTATTRS) ? ColorOf(CLR_DEFAULT) : ColorOf(fore));
    int tw = static_cast<int>(fl_width(s.c_str(), static_cast<int>(s.size())));
    int th = fl_height();
    int tx = x;
    if (flags & DT_RIGHT)
        tx = x + w - tw;
    else if (flags & DT_CENTER)
        tx = x + (w - tw) / 2;
    int ty = y;
    if (flags & DT_BOTTOM)
        ty = y + h - th;
    else if (flags & DT_VCENTER)
        ty = y + (h - th) / 2;
    fl_push_clip(x, y, w, h);
    fl_draw(s.c_str(), static_cast<int>(s.size()), tx, ty + th - fl_descent());
    fl_pop_clip();
    return static_cast<LONG>(n);
}

EventPump *FltkDisplay::FramePump() { return OnDisplayThread() ? &pump : nullptr; }

FltkDisplay &TheFltkDisplay() {
    static FltkDisplay display;
    return display;
}

}  // namespace pm

// The display module's one entry point, looked up by the program when it
// first needs the display.
extern "C" [[gnu::visibility("default")]] pm::DisplayService *PathmoorDisplayOpen() { return &pm::TheFltkDisplay(); }
