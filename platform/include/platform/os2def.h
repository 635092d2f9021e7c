// Basic types of Pathmoor's platform API. The names and widths follow the
// desktop platform the program was written for: ULONG and LONG are 32 bits
// wide on every host, while handles and message parameters are pointer-sized
// because a drop notice carries heap pointers in its parameters.
#pragma once

#include <cstddef>
#include <cstdint>

typedef uint32_t ULONG;
typedef int32_t LONG;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef BYTE *PBYTE;
typedef char CHAR;
typedef ULONG BOOL;
typedef ULONG APIRET;
typedef void *PVOID;
typedef char *PSZ;
typedef const char *PCSZ;
typedef char *PCHAR;
typedef ULONG *PULONG;
typedef LONG *PLONG;
typedef ULONG PID;
typedef PID *PPID;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles are opaque pointer-sized numbers. The platform checks every handle
// it is given against its own tables, so a stale one is refused, never
// dereferenced.
typedef uintptr_t LHANDLE;
typedef LHANDLE HWND;
typedef LHANDLE HAB;
typedef LHANDLE HMQ;
typedef LHANDLE HPS;
typedef LHANDLE HMODULE;
typedef HWND *PHWND;

#define NULLHANDLE ((LHANDLE)0)

typedef void *MPARAM;
typedef void *MRESULT;

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMLONG(l) ((MPARAM)(uintptr_t)(ULONG)(l))
#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define LONGFROMMP(mp) ((ULONG)(uintptr_t)(mp))
#define MRFROMLONG(l) ((MRESULT)(uintptr_t)(ULONG)(l))
#define LONGFROMMR(mr) ((ULONG)(uintptr_t)(mr))
#define MRFROM2SHORT(s1, s2) \
    ((MRESULT)(uintptr_t)(((ULONG)(USHORT)(s1)) | (((ULONG)(USHORT)(s2)) << 16)))
#define SHORT1FROMMR(mr) ((USHORT)((uintptr_t)(mr) & 0xFFFF))
#define SHORT2FROMMR(mr) ((USHORT)(((uintptr_t)(mr) >> 16) & 0xFFFF))

typedef MRESULT (*PFNWP)(HWND, ULONG, MPARAM, MPARAM);

// The longest path this host can name, terminating zero included. The
// original platform's limit was 260; Linux paths reach PATH_MAX (4096), and
// cutting a real path short would open a terminal in the wrong directory.
#define CCHMAXPATH 4096

// This host's path separators. Only '/' separates a path's components here;
// '\' is an ordinary character of a name (the original platform took both,
// and trimmed a trailing '\'). SplitPath splits at any character of
// SZPATHSEPARATORS; ChangeToPathDir trims one trailing CHTRIMSEPARATOR, but
// never a path's only character, so the root "/" stays the root.
#define SZPATHSEPARATORS "/"
#define CHTRIMSEPARATOR '/'

// The characters that, second in a path, mark its first character as a
// drive. This host has no drive letters, so there are none: ':' is an
// ordinary character of a name wherever it stands ("/:notes" is the file
// ":notes" at the root, "c:notes.txt" the file of that name here). The
// original platform took a character and ':' at a path's start as a drive.
#define SZDRIVESEPARATORS ""
