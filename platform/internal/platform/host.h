// The services behind Pathmoor's platform API. Each service is an abstract
// interface with one host implementation (POSIX, FLTK on X11), a null
// implementation that gives harmless defaults so window procedures can run
// headless, and recording doubles for tests (platform/testing/).
//
// The API functions (Dos*, Win*, Drg*, Rt*) forward to whichever
// implementation is installed. select_host.cpp installs the real hosts for
// the program; anything that does not install one gets the null service.
//
// Only platform code and tests include this header; the program's own code
// (launch/, window/) sees nothing but the API headers.
#pragma once

#include <atomic>

#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "platform/sesmgr.h"

namespace pm {

// Holds a service built before any code runs (constinit) and never
// destroyed: when the window route ends, the process exits while the worker
// may still be in a launch that calls one.
template <class T>
union NeverDestroyed {
    T value;
    constexpr NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
};

class KernelService {
public:
    virtual ~KernelService() = default;
    virtual APIRET QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) = 0;
    virtual APIRET SetDefaultDisk(ULONG disknum) = 0;
    virtual APIRET SetCurrentDir(PCSZ dir) = 0;
    virtual APIRET QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) = 0;
    virtual APIRET Beep(ULONG freq, ULONG dur) = 0;
    virtual APIRET QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) = 0;
    // Looks up the local file or folder of a dropped place (a URI of
    // another scheme than file:) off the calling thread, and calls
    // done(context, path) exactly once, on another thread or at once, with
    // its absolute path or "" when it has none. This default knows none.
    using PlaceFound = void (*)(void *context, const char *localPath);
    virtual void LookUpPlace(PCSZ uri, PlaceFound done, void *context) {
        (void)uri;
        done(context, "");
    }
};

class SessionService {
public:
    virtual ~SessionService() = default;
    virtual APIRET StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) = 0;
};

class EventPump;

// The display half of the window manager. The message core (platform/core)
// keeps queues and window procedures; the display gives windows a presence
// on screen. The FLTK host implements it on X11; NullDisplay() is the
// display to use when there is none.
class DisplayService {
public:
    virtual ~DisplayService() = default;
    virtual BOOL Alarm(ULONG style) = 0;
    // Shows a modal box and returns when the user has dismissed it. May be
    // called on any thread.
    virtual ULONG MessageBox(PCSZ text, PCSZ title, ULONG id, ULONG style) = 0;

    // Frame windows. The message core keeps the frame's and the client's
    // window records; the display gives the frame a window on screen whose
    // client area sends the client's WM_PAINT, WM_ERASEBACKGROUND, WM_CLOSE,
    // DM_DRAGOVER and DM_DROP. Called on the thread that owns the frame,
    // which from then on runs the display's event loop.
    struct FrameSpec {
        HWND hwndFrame;
        HWND hwndClient;
        ULONG flCreateFlags;
        PCSZ title;
        // The frame's icon as 32-bit RGBA rows, or null for none.
        const unsigned char *iconRgba;
        int cxIcon;
        int cyIcon;
    };
    virtual BOOL CreateFrame(const FrameSpec &spec) = 0;
    virtual void DestroyFrame(HWND hwndFrame) = 0;
    // Coordinates are the platform's: origin at the screen's lower left.
    virtual BOOL SetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) = 0;
    virtual LONG QuerySysValue(LONG iSysValue) = 0;
    // Painting. A presentation space exists between BeginPaint and EndPaint
    // of a window that the display is drawing; outside that, painting calls
    // draw nothing and fail.
    virtual BOOL QueryWindowRect(HWND hwnd, RECTL *rect) = 0;
    virtual HPS BeginPaint(HWND hwnd) = 0;
    virtual BOOL EndPaint(HPS hps) = 0;
    virtual BOOL FillRect(HPS hps, const RECTL &rect, LONG color) = 0;
    virtual LONG DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG back, ULONG flags) = 0;
    // The event pump for the thread that owns a frame, or null when this
    // display has no event loop.
    virtual EventPump *FramePump() = 0;
};

// The one display with no display (services.cpp): no alarm sounds, a box
// returns MBID_OK at once (its text has gone to standard error already), a
// frame cannot be created, so the window route ends instead of waiting for
// ever, and painting draws nothing. It is the display whenever none is
// installed, and the display module's loader falls back to it.
DisplayService &NullDisplay();

// The runtime's thread start and heap, behind a service so tests can make
// them fail.
class RuntimeService {
public:
    virtual ~RuntimeService() = default;
    virtual int BeginThread(void (*start)(void *), ULONG cbStack, void *arg) = 0;
    virtual void *Malloc(size_t cb) = 0;
    virtual void Free(void *p) = 0;
};

// The runtime when none is installed: the C heap and POSIX threads
// (runtime.cpp).
RuntimeService &DefaultRuntime();

// Installing null restores the null service. Installation is meant for
// start-up and for tests, before the threads that use a service exist.
void SetKernelService(KernelService *service);
void SetSessionService(SessionService *service);
void SetDisplayService(DisplayService *service);
void SetRuntimeService(RuntimeService *service);
KernelService &Kernel();
SessionService &Session();
DisplayService &Display();
RuntimeService &Runtime();

// Told of each call that hands a message on or takes something down
// (WinPostMsg, WinDestroyWindow, WinDestroyMsgQueue, WinTerminate,
// DrgDeleteDraginfoStrHandles, DrgFreeDraginfo) as it begins, on the calling
// thread, with its first two arguments as numbers (0 for one it lacks). The
// program promises an order for some of these calls that no outcome shows
// (a queue destroyed before its frame takes the frame along all the same),
// so tests record them (platform/testing/). None is installed unless a test
// does; installing null removes it.
class CallObserver {
public:
    virtual ~CallObserver() = default;
    virtual void Called(PCSZ api, uintptr_t arg1, uintptr_t arg2) = 0;
};
void SetCallObserver(CallObserver *observer);
// The one installed, or null (services.cpp); read through NoteCall, which
// stays inline so that a post without an observer costs one load.
extern std::atomic<CallObserver *> installed_call_observer;
// Tells the installed observer, if any.
inline void NoteCall(PCSZ api, uintptr_t arg1 = 0, uintptr_t arg2 = 0) {
    if (CallObserver *observer = installed_call_observer.load(std::memory_order_acquire))
        observer->Called(api, arg1, arg2);
}

// Installs the real host services; defined in select_host.cpp, which only
// the program links.
void InstallHostServices();

// A thread whose queue also waits for display events (the main thread once
// it owns a frame window) gives its queue an event pump. WinGetMsg then calls
// WaitForEvents while the queue is empty, and WinPostMsg from any thread calls
// Wake so the waiting thread returns at once.
class EventPump {
public:
    virtual ~EventPump() = default;
    // Blocks until a display event has been handled or Wake was called.
    virtual void WaitForEvents() = 0;
    // Callable from any thread.
    virtual void Wake() = 0;
};
void SetThreadEventPump(HMQ hmq, EventPump *pump);

}  // namespace pm
