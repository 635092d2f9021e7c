// The window manager's message core: anchor blocks, message queues, window
// classes, window records, posting, sending and the message loop. It knows
// nothing of a display. The display host builds frame and client windows on
// top of it through the functions below; the program itself sees only the
// Win* API of pmwin.h.
//
// Model:
// - Each thread has at most one anchor block (WinInitialize) and one message
//   queue (WinCreateMsgQueue). A window belongs to the thread that created it
//   and is served by that thread's queue: posted messages wait in the queue
//   and are delivered by WinGetMsg/WinDispatchMsg on that thread.
// - Handles (HAB, HMQ, HWND) are opaque numbers made of a kind, a table index
//   and a generation. Every function checks a handle against the tables
//   before it uses it, so a stale handle, or a handle of the wrong kind, is
//   refused and never dereferenced.
// - WinPostMsg may be called from any thread. It appends to the receiving
//   queue (posting order is kept; the queue has no fixed size) and wakes the
//   receiving thread at once: through its condition variable, or through its
//   event pump when one is installed (host.h, SetThreadEventPump).
// - WinSendMsg on the window's own thread calls the window procedure
//   directly. From another thread the message is handed to the window's
//   thread, which handles it ahead of posted messages the next time it is in
//   WinGetMsg (or itself waiting in a send), while the sender waits and
//   meanwhile handles messages sent to its own queue, so two threads that
//   send to each other do not deadlock. The sender needs a queue of its own;
//   without one, or when the receiving queue goes away, the send returns 0.
// - Windows are destroyed only by their own thread. WinDestroyWindow sends
//   WM_DESTROY to the window and then to each of its children (of the same
//   thread), tells each window's host (WindowHost::WindowDestroyed), and then
//   the handles are dead. Destroying a queue destroys the thread's remaining
//   windows the same way; WinTerminate destroys a queue that is left. When a
//   thread ends without either, its windows, queue and anchor block die with
//   it, without any message (no procedure can run on a thread that is gone).
// - A posted message whose window dies before it is dispatched goes nowhere:
//   WinDispatchMsg returns 0 for it.
//
// All functions here are thread-safe.
#pragma once

#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/pmwin.h"

namespace pm {

// What a display host keeps with a window (its widget, for instance). The
// core stores the pointer and never deletes it.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Called on the window's thread after the window has handled WM_DESTROY,
    // while its handle still resolves; the host releases what it keeps here.
    virtual void WindowDestroyed(HWND hwnd) = 0;
};

// The arguments of a window's creation, as WinCreateWindow takes them.
struct WindowSpec {
    HWND hwndParent = NULLHANDLE;  // HWND_OBJECT, HWND_DESKTOP or a window
    std::string className;
    std::string text;
    ULONG flStyle = 0;
    LONG x = 0, y = 0, cx = 0, cy = 0;
    HWND hwndOwner = NULLHANDLE;
    HWND hwndInsertBehind = NULLHANDLE;
    ULONG id = 0;
    PVOID pCtlData = nullptr;
    PVOID pPresParams = nullptr;
};

// What QueryWindow reports of a live window.
struct WindowInfo {
    PFNWP pfnwp = nullptr;
    HAB hab = NULLHANDLE;  // the owning thread's anchor block
    HMQ hmq = NULLHANDLE;  // the owning thread's queue
    bool ownedByCallingThread = false;
    WindowSpec spec;  // as created (className as registered)
    WindowHost *host = nullptr;
};

// Creates the record of a window of a registered class, owned by the calling
// thread, which must have a message queue. The parent and owner must be
// NULLHANDLE, HWND_OBJECT, HWND_DESKTOP or live windows. Sends no message.
// Returns NULLHANDLE when the class is unknown, the thread has no queue or a
// handle is refused.
HWND CreateWindowRecord(const WindowSpec &spec);

// Attaches host data to a window of the calling thread (null detaches).
// FALSE for a refused handle or a window of another thread.
BOOL SetWindowHost(HWND hwnd, WindowHost *host);

// Ends a window's creation: sends WM_CREATE (mp1 = the creation's pCtlData,
// mp2 = 0). A non-zero result refuses the creation: the window is destroyed
// as by WinDestroyWindow and the result is FALSE. FALSE too when the
// procedure destroyed its window itself while handling WM_CREATE.
BOOL CompleteCreate(HWND hwnd);

// Looks a window up. FALSE (and *info untouched) for a refused handle.
BOOL QueryWindow(HWND hwnd, WindowInfo *info);
// The host data of a live window, or null.
WindowHost *QueryWindowHost(HWND hwnd);
// The live children of a window (windows whose parent it is), oldest first.
std::vector<HWND> QueryChildren(HWND hwnd);

// The calling thread's anchor block and queue, or NULLHANDLE.
HAB QueryCurrentAnchor();
HMQ QueryCurrentQueue();

// Posts to a queue directly (the message's hwnd is NULLHANDLE), from any
// thread. FALSE for a refused handle.
BOOL PostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2);

// WinCreateWindow makes object windows (parent HWND_OBJECT) alone and
// refuses every other parent with NULLHANDLE; the display host makes frame
// and client windows with the functions above (WinCreateStdWindow).

// SetThreadEventPump (host.h) installs a pump on a queue; it must be called
// on the queue's own thread, and null removes the pump. The pump's Wake must
// be remembered: a Wake that comes before WaitForEvents makes that
// WaitForEvents return at once. Wake runs under the core's lock, so it must
// not call back into the core. A post from the queue's own thread (a
// procedure run by the pump) does not call Wake: the pump returns after the
// event it is handling.
//
// WinGetMsg's filter: a window filter of NULLHANDLE and the range 0..0 take
// every message; a range whose first number is above its last takes the
// numbers outside it. Messages sent from other threads are handled first,
// whatever the filter.

}  // namespace pm
