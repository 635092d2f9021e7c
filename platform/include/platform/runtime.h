// The language runtime's services that Pathmoor relies on beyond the C++
// standard library: a heap both threads may use, and thread start and end.
// There is no splitting of an argument text: on this host the process gets
// its words one by one from whoever started it (execve's argument vector).
#pragma once

#include "platform/os2def.h"

// Heap. Blocks may be obtained on one thread and released on another.
// Returns null when no memory can be had.
void *RtMalloc(size_t cb);
void RtFree(void *p);

// Starts a thread running pfnStart(pArg) with at least cbStack bytes of stack.
// Returns the new thread's identifier, or -1 when no thread can be started.
int RtBeginThread(void (*pfnStart)(void *), ULONG cbStack, void *pArg);
// Ends the calling thread at once.
[[noreturn]] void RtEndThread(void);
