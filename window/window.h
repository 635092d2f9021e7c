// The drop window: the window route of main, the client window procedure and
// the worker thread with its object window.
#pragma once

#include "platform/pmwin.h"

// The drop notice, posted by ClientWndProc to the worker's object window
// hwndWatch: mp1 is the container name, mp2 the source name, each in a heap
// buffer of its own that belongs to the receiver, WatchWndProc, once the
// post succeeds.
constexpr ULONG WM_DROPNOTICE = WM_USER;
// The size of each of the notice's name buffers, terminating zero included:
// the host's longest path fits, so a deep folder's name reaches the worker
// whole.
constexpr ULONG CBDROPNAME = CCHMAXPATH;

// The window route of main; returns main's result.
int WindowMain(void);
void PlaceFrameWindow(HWND hwnd);
MRESULT ClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
void WatchThread(void *pArg);
MRESULT WatchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
