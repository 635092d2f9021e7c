// The drop window: the window route of main, the client window procedure and
// the worker thread with its object window.
#pragma once

#include "platform/pmwin.h"

// The window route of main; returns main's result.
int WindowMain(void);
void PlaceFrameWindow(HWND hwnd);
MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void WatchThread(void *pArg);
MRESULT WatchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
