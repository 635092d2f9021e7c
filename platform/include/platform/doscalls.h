// Kernel services: path queries, the default drive and current directory,
// the beep, the module name and process/thread exit.
#pragma once

#include "platform/os2def.h"

// Return codes. The numbering is the original platform's; the codes above
// 200 that it had no use for are chosen here and listed in docs/errors.md.
#define NO_ERROR 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_TOO_MANY_OPEN_FILES 4
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_DRIVE 15
#define ERROR_NOT_READY 21
#define ERROR_GEN_FAILURE 31
#define ERROR_NOT_SUPPORTED 50  // the dropped place has no local folder
#define ERROR_BAD_NETPATH 53  // the path names another machine's object
#define ERROR_INVALID_PARAMETER 87
#define ERROR_BUFFER_OVERFLOW 111
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_INVALID_NAME 123
#define ERROR_INVALID_LEVEL 124
#define ERROR_FILENAME_EXCED_RANGE 206
#define ERROR_TOO_MANY_LINKS 1001      // a loop of symbolic links
#define ERROR_SMG_START_FAILED 1002    // no terminal could be started
#define ERROR_SMG_NO_DISPLAY 1003      // no display and no tmux to open a session in

// DosQueryPathInfo
#define FIL_STANDARD 1
#define FILE_NORMAL 0x0000
#define FILE_READONLY 0x0001
#define FILE_HIDDEN 0x0002
#define FILE_SYSTEM 0x0004
#define FILE_DIRECTORY 0x0010
#define FILE_ARCHIVED 0x0020

struct FDATE {
    USHORT packed;  // day:5 month:4 year-1980:7
};
struct FTIME {
    USHORT packed;  // twosecs:5 minutes:6 hours:5
};

// The standard information level: 24 bytes, as callers pass its size.
struct FILESTATUS3 {
    FDATE fdateCreation;
    FTIME ftimeCreation;
    FDATE fdateLastAccess;
    FTIME ftimeLastAccess;
    FDATE fdateLastWrite;
    FTIME ftimeLastWrite;
    ULONG cbFile;
    ULONG cbFileAlloc;
    ULONG attrFile;
};
static_assert(sizeof(FILESTATUS3) == 24, "FILESTATUS3 is 24 bytes");
typedef FILESTATUS3 *PFILESTATUS3;

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf);
APIRET DosSetDefaultDisk(ULONG disknum);
APIRET DosSetCurrentDir(PCSZ pszDir);
// Copies the current directory's name into pBuf, zero-terminated; *pcbBuf
// is the buffer's size. This host has no drives, so disknum must be 0 (the
// default drive), and the name is the full path from the root, '/' first.
// A buffer too small is left untouched: ERROR_BUFFER_OVERFLOW, with the
// size needed in *pcbBuf.
APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf);
APIRET DosBeep(ULONG freq, ULONG dur);
APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch);

#define EXIT_THREAD 0
#define EXIT_PROCESS 1
[[noreturn]] void DosExit(ULONG action, ULONG result);
