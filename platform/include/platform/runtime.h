// The language runtime's services that Pathmoor relies on beyond the C++
// standard library: a heap both threads may use, thread start and end, and
// the splitting of an argument text into words.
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

// Splits an argument text into words by the program's quoting rules (space
// and tab separate, double quotes group, backslash-quote is a literal quote).
// Fills argv[1..] with words copied into one heap block and argv[argc] with
// null; argv[0] is left for the caller. Returns the number of words plus one,
// or -1 when no memory can be had. RtFreeArgs releases the vector.
int RtSplitArgText(const char *pszText, char ***pargv);
void RtFreeArgs(char **argv);
