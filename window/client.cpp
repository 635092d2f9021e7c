// The client window procedure: painting, the drop target, and the start of
// the worker thread.
#include <cstring>

#include "window/globals.h"
#include "platform/pmdrag.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "window/window.h"

// The drop notice's name buffers. The host's longest path fits, so a deep
// folder's name reaches the worker whole.
#define CCHNAME CCHMAXPATH

MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_CREATE:
        if (RtBeginThread(WatchThread, 8192, NULL) == -1) {
            WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Creation of second thread failed!", "Step 2", 0,
                          MB_OK | MB_ICONHAND);
        }
        return 0;

    case WM_PAINT: {
        HPS hps;
        RECTL rcl;

        hps = WinBeginPaint(hwnd, NULLHANDLE, NULL);
        WinQueryWindowRect(hwnd, &rcl);
        WinFillRect(hps, &rcl, CLR_PINK);
        WinDrawText(hps, (LONG)strlen(szLine1), szLine1, &rcl, CLR_BACKGROUND, CLR_BACKGROUND, DT_TEXTATTRS);
        rcl.yTop -= 15;
        WinDrawText(hps, (LONG)strlen(szLine2), szLine2, &rcl, CLR_BACKGROUND, CLR_BACKGROUND, DT_TEXTATTRS);
        rcl.yTop -= 15;
        WinDrawText(hps, (LONG)strlen(szLine3), szLine3, &rcl, CLR_BACKGROUND, CLR_BACKGROUND, DT_TEXTATTRS);
        WinEndPaint(hps);
        return 0;
    }

    case WM_ERASEBACKGROUND:
        return (MRESULT)TRUE;

    case DM_DRAGOVER:
        // Every drag may be dropped; what is dragged is not looked at.
        return MRFROM2SHORT(DOR_DROP, DO_UNKNOWN);

    case DM_DROP: {
        PDRAGINFO pdinfo = (PDRAGINFO)PVOIDFROMMP(mp1);
        PDRAGITEM pditem;
        PSZ pszContainer;
        PSZ pszSource;
        HWND hwndTarget;

        pszContainer = (PSZ)RtMalloc(CCHNAME);
        pszSource = (PSZ)RtMalloc(CCHNAME);
        // A notice is posted only when both buffers were had, an object
        // window can take it (the worker may not run yet, or at all), and
        // the drag information can be read and holds an item. Otherwise the
        // drop is refused.
        hwndTarget = hwndWatch.load();
        if (pszContainer != NULL && pszSource != NULL && hwndTarget != NULLHANDLE && DrgAccessDraginfo(pdinfo) &&
            (pditem = DrgQueryDragitemPtr(pdinfo, 0)) != NULL) {
            DrgQueryStrName(pditem->hstrContainerName, CCHNAME, pszContainer);
            DrgQueryStrName(pditem->hstrSourceName, CCHNAME, pszSource);
            // The buffers belong to the worker once the post succeeds.
            if (WinPostMsg(hwndTarget, WM_USER, MPFROMP(pszContainer), MPFROMP(pszSource))) {
                pszContainer = NULL;
                pszSource = NULL;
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
