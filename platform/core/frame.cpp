// Standard frame windows, placement, system values and painting: the API
// functions that join the message core's window records to the display.
#include <cstdio>

#include "platform/host.h"
#include "platform/msgcore.h"
#include "platform/pmwin.h"
#include "platform/resource.h"

namespace pm {
namespace {

// The frame window's class, registered for each thread that makes a frame.
constexpr const char *kFrameClass = "#1";
// The client window's identifier within its frame.
constexpr ULONG kFidClient = 0x8008;

// The frame's own procedure: the display sends the client its messages
// directly, so the frame needs nothing beyond the default processing.
MRESULT FrameWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Takes the frame's presence on screen away with the frame's record.
class FrameHost final : public WindowHost {
public:
    void WindowDestroyed(HWND hwnd) override {
        Display().DestroyFrame(hwnd);
        delete this;
    }
};

bool IsLiveWindow(HWND hwnd) {
    WindowInfo info;
    return QueryWindow(hwnd, &info) != FALSE;
}

}  // namespace
}  // namespace pm

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient) {
    HAB habCurrent = pm::QueryCurrentAnchor();
    if (habCurrent == NULLHANDLE || pm::QueryCurrentQueue() == NULLHANDLE) return NULLHANDLE;
    if (!WinRegisterClass(habCurrent, pm::kFrameClass, pm::FrameWndProc, 0, 0)) return NULLHANDLE;
    ULONG fl = pflCreateFlags ? *pflCreateFlags : 0;
    const char *title = pszTitle ? pszTitle : "";

    pm::WindowSpec frameSpec;
    frameSpec.hwndParent = hwndParent;
    frameSpec.className = pm::kFrameClass;
    frameSpec.text = title;
    frameSpec.flStyle = flStyle & ~WS_VISIBLE;
    frameSpec.id = idResources;
    HWND hwndFrameNew = pm::CreateWindowRecord(frameSpec);
    if (hwndFrameNew == NULLHANDLE) return NULLHANDLE;

    HWND hwndClientNew = NULLHANDLE;
    if (pszClientClass != nullptr && *pszClientClass != '\0') {
        pm::WindowSpec clientSpec;
        clientSpec.hwndParent = hwndFrameNew;
        clientSpec.className = pszClientClass;
        clientSpec.flStyle = styleClient;
        clientSpec.hwndOwner = hwndFrameNew;
        clientSpec.id = pm::kFidClient;
        hwndClientNew = pm::CreateWindowRecord(clientSpec);
        if (hwndClientNew == NULLHANDLE) {
            WinDestroyWindow(hwndFrameNew);
            return NULLHANDLE;
        }
    }

    pm::IconImage icon;
    bool haveIcon = (fl & FCF_ICON) && hmod == NULLHANDLE && pm::LoadProgramIcon(idResources, &icon);
    pm::DisplayService::FrameSpec spec{hwndFrameNew,
                                       hwndClientNew,
                                       fl,
                                       title,
                                       haveIcon ? icon.rgba.data() : nullptr,
                                       haveIcon ? icon.width : 0,
                                       haveIcon ? icon.height : 0};
    if (!pm::Display().CreateFrame(spec)) {
        WinDestroyWindow(hwndFrameNew);
        // Without a frame on screen nothing could ever end this thread's
        // message loop, so the loop is ended at once.
        pm::PostQueueMsg(pm::QueryCurrentQueue(), WM_QUIT, MPVOID, MPVOID);
        return NULLHANDLE;
    }
    pm::SetWindowHost(hwndFrameNew, new pm::FrameHost);
    // From here this thread waits for display events while its queue is
    // empty, so posts from other threads and display events both wake it.
    if (pm::EventPump *pump = pm::Display().FramePump()) pm::SetThreadEventPump(pm::QueryCurrentQueue(), pump);

    // The frame is created first, then its client, which gets WM_CREATE
    // before this call returns.
    if (!pm::CompleteCreate(hwndFrameNew)) return NULLHANDLE;
    if (hwndClientNew != NULLHANDLE && !pm::CompleteCreate(hwndClientNew)) {
        WinDestroyWindow(hwndFrameNew);
        return NULLHANDLE;
    }
    if (flStyle & WS_VISIBLE) pm::Display().SetWindowPos(hwndFrameNew, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW);
    if (phwndClient != nullptr) *phwndClient = hwndClientNew;
    return hwndFrameNew;
}

LONG WinQuerySysValue(HWND, LONG iSysValue) { return pm::Display().QuerySysValue(iSysValue); }

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
    if (!pm::IsLiveWindow(hwnd)) return FALSE;
    return pm::Display().SetWindowPos(hwnd, hwndInsertBehind, x, y, cx, cy, fl);
}

BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest) {
    if (prclDest == nullptr || !pm::IsLiveWindow(hwnd)) return FALSE;
    return pm::Display().QueryWindowRect(hwnd, prclDest);
}

HPS WinBeginPaint(HWND hwnd, HPS, PRECTL prclPaint) {
    if (!pm::IsLiveWindow(hwnd)) return NULLHANDLE;
    // The update area is always the whole window: the display redraws a
    // window as a whole.
    if (prclPaint != nullptr) pm::Display().QueryWindowRect(hwnd, prclPaint);
    return pm::Display().BeginPaint(hwnd);
}

BOOL WinEndPaint(HPS hps) { return pm::Display().EndPaint(hps); }

BOOL WinFillRect(HPS hps, const RECTL *prcl, LONG lColor) {
    if (prcl == nullptr) return FALSE;
    return pm::Display().FillRect(hps, *prcl, lColor);
}

LONG WinDrawText(HPS hps, LONG cchText, PCSZ lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd) {
    if (lpchText == nullptr || prcl == nullptr) return 0;
    return pm::Display().DrawText(hps, cchText, lpchText, prcl, clrFore, clrBack, flCmd);
}
