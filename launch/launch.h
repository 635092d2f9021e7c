// The launch core: turning a path into a current directory and a command
// session.
#pragma once

#include "platform/os2def.h"

// SplitPath's result: which components it found.
#define SPLIT_DRIVE 0x0001
#define SPLIT_DIR 0x0002
#define SPLIT_NAME 0x0004
#define SPLIT_EXT 0x0008

// Buffer sizes SplitPath expects, terminating zero included.
#define SPLIT_MAXDRIVE 3
#define SPLIT_MAXDIR CCHMAXPATH

// Rewrites pszPath in place into the directory to open and makes that drive
// and directory current, or reports a path that cannot be queried. A
// directory that cannot be made current is reported too, and the buffer then
// names the directory that stays current, so pszPath's buffer must hold
// CCHMAXPATH bytes, or the path's length and its zero when that is more.
void ChangeToPathDir(PSZ pszPath);

// Splits pszPath into drive, directory, name and extension; every buffer but
// the drive's holds SPLIT_MAXDIR bytes, and a null buffer discards its part.
// Only the first SPLIT_MAXDIR - 1 characters of the path take part, and the
// directory keeps at most SPLIT_MAXDIR - 1 characters. Returns the SPLIT_*
// bits of the components found.
ULONG SplitPath(PCSZ pszPath, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt);

// The reason a return code stands for, in plain words ("no such file or
// folder"), for the error report's second line; never null.
PCSZ ErrorReason(APIRET rc);

// The printf-style error report: alarm and a message box titled szTitle, or
// a beep when no memory for the text can be had. The text is never cut: its
// buffer holds 200 bytes, or the whole text when that is longer.
[[gnu::format(printf, 1, 2)]] void ShowError(PCSZ pszFormat, ...);

// The launch sequence of the argument route: copies pszPath into a heap
// buffer, makes its directory current and starts the command session there.
// When no memory can be had for the copy, nothing happens.
void LaunchPath(PCSZ pszPath);

// Starts a windowed command session in the current directory, titled
// "Command Prompt - " and pszPath. Returns the session start's code.
APIRET StartCommandSession(PCSZ pszPath);
