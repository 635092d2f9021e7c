// The kernel service on POSIX: path queries through stat, the current
// directory through chdir, the module name from /proc, the beep through the
// display's bell. This host has no drive letters.
#pragma once

#include "platform/host.h"

namespace pm::posix {

class PosixKernel final : public KernelService {
public:
    // Stats path, following symbolic links. The empty path answers
    // ERROR_INVALID_NAME; a path of CCHMAXPATH bytes or more, or with a
    // component longer than the file system allows,
    // ERROR_FILENAME_EXCED_RANGE; a path of another machine ("//host/...",
    // exactly two slashes first) ERROR_BAD_NETPATH, without a look-up,
    // when a drop named it so (pm::IsRemoteDropPath);
    // other failures map through ErrnoTable.
    APIRET QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) override;
    // Every number names no drive here: nothing changes.
    APIRET SetDefaultDisk(ULONG disknum) override;
    APIRET SetCurrentDir(PCSZ dir) override;
    // Rings the display's bell; with no display, does nothing.
    APIRET Beep(ULONG freq, ULONG dur) override;
    // Only the program's own module (NULLHANDLE) has a name.
    APIRET QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) override;
};

// Packs a time into the kernel's date and time words, in local time. Times
// before 1980 read as 1980-01-01 00:00:00, times after 2107 as 2107-12-31
// 23:59:58: the 7-bit year cannot hold them.
void PackDateTime(long long seconds, FDATE &date, FTIME &time);

}  // namespace pm::posix
