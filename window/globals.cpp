/*
 * Defines storage for the drop window's global state.
 */
#include "window/globals.h"

HAB hab;
CHAR szLine1[60];
CHAR szLine2[60];
CHAR szLine3[60];
HWND hwndFrame;
HWND hwndClient;
// While this is null, ClientWndProc refuses drops.
std::atomic<HWND> hwndWatch{NULLHANDLE};
