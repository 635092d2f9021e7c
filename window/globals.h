// The drop window's state. Each global is written once, before it is read:
// hab, the lines and hwndFrame/hwndClient by the window route of main;
// hwndWatch by the worker thread once its object window exists. The
// argument route never touches them.
#pragma once

#include <atomic>

#include "platform/pmwin.h"

extern HAB hab;
extern CHAR szLine1[60];
extern CHAR szLine2[60];
extern CHAR szLine3[60];
extern HWND hwndFrame;
extern HWND hwndClient;
// Read by the main thread on every drop while the worker writes it once, so
// the one write is a single atomic store.
extern std::atomic<HWND> hwndWatch;
