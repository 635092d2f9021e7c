// The window route of main: the main window, its place and size, and the
// main thread's message loop.
#include "launch/globals.h"
#include "window/globals.h"
#include "platform/pmwin.h"
#include "resources/ids.h"
#include "window/window.h"

int WindowMain(void) {
    HMQ hmq;
    QMSG qmsg;
    ULONG flCreate = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON | FCF_TASKLIST |
                     FCF_ICON;  // 0x483B
    CHAR szClientClass[] = "CLIENT";

    hab = WinInitialize(0);
    hmq = WinCreateMsgQueue(hab, 0);
    WinRegisterClass(hab, szClientClass, ClientWndProc, 0, 0);

    // The strings are in place before any window exists: the worker thread,
    // started while the frame is created, titles its error boxes with
    // szTitle, and the first WM_PAINT draws the lines.
    WinLoadString(hab, NULLHANDLE, IDS_TITLE, sizeof(szTitle), szTitle);
    WinLoadString(hab, NULLHANDLE, IDS_LINE1, sizeof(szLine1), szLine1);
    WinLoadString(hab, NULLHANDLE, IDS_LINE2, sizeof(szLine2), szLine2);
    WinLoadString(hab, NULLHANDLE, IDS_LINE3, sizeof(szLine3), szLine3);

    hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flCreate, szClientClass, szTitle, 0, NULLHANDLE, ID_FRAME,
                                   &hwndClient);

    PlaceFrameWindow(hwndFrame);
    WinSetWindowPos(hwndFrame, HWND_TOP, 0, 0, 0, 0, SWP_ZORDER | SWP_SHOW | SWP_ACTIVATE);

    while (WinGetMsg(hab, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(hab, &qmsg);

    WinDestroyWindow(hwndFrame);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 0;
}

void PlaceFrameWindow(HWND hwnd) {
    LONG cyTitleBar = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
    LONG cyDlgFrame = WinQuerySysValue(HWND_DESKTOP, SV_CYDLGFRAME);
    LONG cxDlgFrame = WinQuerySysValue(HWND_DESKTOP, SV_CXDLGFRAME);
    LONG cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
    LONG cx = 2 * cxDlgFrame + 200;
    LONG cy = cyMenu + cyTitleBar + 2 * cyDlgFrame + 33;

    // Desktop coordinates: the frame's lower left corner lands 10 pels from
    // the screen's left and bottom edges.
    WinSetWindowPos(hwnd, NULLHANDLE, 10, 10, cx, cy, SWP_SIZE | SWP_MOVE);
}
