// The state both routes share. szTitle titles every error box: the window
// route of main loads it before any window exists; on the argument route it
// stays zero, so it reads as an empty string. The drop window's own state is
// in window/globals.h.
#pragma once

#include "platform/os2def.h"

extern CHAR szTitle[64];
