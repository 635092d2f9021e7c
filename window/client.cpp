// The client window procedure: painting, the drop target, and the start of
// the worker thread.
#include <cstring>

#include "window/globals.h"
#include "platform/pmdrag.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "window/window.h"

namespace {

// The worker's stack as the program asks for it; the runtime raises it to
// the least that a launch needs here (RtBeginThread). The main thread's
// stack is not the program's to set: see main.
constexpr ULONG cbWorkerStack = 8192;

// From the top of one line of text to the top of the next, in pels.
constexpr LONG cyLineStep = 15;

}  // namespace

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        if (RtBeginThread(WatchThread, cbWorkerStack, nullptr) == -1) {
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Creation of second thread failed!", "Step 2", 0,
                          MB_OK | MB_ICONHAND);
        }
        return 0;

    case WM_PAINT: {
        HPS hps;
        RECTL rcl;

        hps = WinBeginPaint(hwnd, NULLHANDLE, nullptr);
        WinQueryWindowRect(hwnd, &rcl);
        WinFillRect(hps, &rcl, CLR_PINK);
        WinDrawText(hps, static_cast<LONG>(std::strlen(szLine1)), szLine1, &rcl, CLR_BACKGROUND, CLR_BACKGROUND,
                    DT_TEXTATTRS);
        rcl.yTop -= cyLineStep;
        WinDrawText(hps, static_cast<LONG>(std::strlen(szLine2)), szLine2, &rcl, CLR_BACKGROUND, CLR_BACKGROUND,
                    DT_TEXTATTRS);
        rcl.yTop -= cyLineStep;
        WinDrawText(hps, static_cast<LONG>(std::strlen(szLine3)), szLine3, &rcl, CLR_BACKGROUND, CLR_BACKGROUND,
                    DT_TEXTATTRS);
        WinEndPaint(hps);
        return 0;
    }

    case WM_ERASEBACKGROUND:
        return MRFROMLONG(TRUE);

    case DM_DRAGOVER:
        // Every drag may be dropped; what is dragged is not looked at.
        return MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);

    case DM_DROP: {
        PDRAGINFO pdinfo = static_cast<PDRAGINFO>(PVOIDFROMMP(mp1));
        PDRAGITEM pditem;
        PSZ pszContainer;
        PSZ pszSource;
        HWND hwndTarget;

        pszContainer = static_cast<PSZ>(RtMalloc(CBDROPNAME));
        pszSource = static_cast<PSZ>(RtMalloc(CBDROPNAME));
        // A notice is posted only when both buffers were had, an object
        // window can take it (the worker may not run yet, or at all), and
        // the drag information can be read and holds an item. Otherwise the
        // drop is refused.
        hwndTarget = hwndWatch.load();
        if (pszContainer != nullptr && pszSource != nullptr && hwndTarget != NULLHANDLE && DrgAccessDraginfo(pdinfo) &&
            (pditem = DrgQueryDragitemPtr(pdinfo, 0)) != nullptr) {
            DrgQueryStrName(pditem->hstrContainerName, CBDROPNAME, pszContainer);
            DrgQueryStrName(pditem->hstrSourceName, CBDROPNAME, pszSource);
            // The buffers belong to the worker once the post succeeds.
            if (WinPostMsg(hwndTarget, WM_DROPNOTICE, MPFROMP(pszContainer), MPFROMP(pszSource))) {
                pszContainer = nullptr;
                pszSource = nullptr;
            }
        }
        // Whatever the notice did not take is released here, and the drag
        // information in every case.
        RtFree(pszContainer);
        RtFree(pszSource);
        DrgDeleteDraginfoStrHandles(pdinfo);
        DrgFreeDraginfo(pdinfo);
        return 0;
    }

    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
