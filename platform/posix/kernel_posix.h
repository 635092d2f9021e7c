// The kernel service on POSIX: path queries through stat, the current
// directory by name, the module name from /proc, the beep through the
// display's bell. This host has no drive letters.
#pragma once

#include <mutex>
#include <string>

#include "platform/host.h"

namespace pm::posix {

class PosixKernel final : public KernelService {
public:
    // Stats path, following symbolic links; a relative path starts from the
    // current directory. The empty path answers
    // ERROR_INVALID_NAME; a path of CCHMAXPATH bytes or more, or with a
    // component longer than the file system allows,
    // ERROR_FILENAME_EXCED_RANGE; a path of another machine ("//host/...",
    // exactly two slashes first) ERROR_BAD_NETPATH, without a look-up,
    // when a drop named it so (pm::IsRemoteDropPath); a dropped place
    // with no local folder (its URI, pm::IsPlaceDropPath)
    // ERROR_NOT_SUPPORTED, without a look-up;
    // other failures map through ErrnoTable.
    APIRET QueryPathInfo(PCSZ path, ULONG level, PVOID buf, ULONG cb) override;
    // Every number names no drive here: nothing changes.
    APIRET SetDefaultDisk(ULONG disknum) override;
    // Makes dir the current directory, resolved against the current one
    // when relative. The kernel checks that the process could enter it
    // (chdir), then holds it by name alone and puts the process back in
    // "/": a folder that was current (a dropped one on a USB stick) stays
    // free to be removed or unmounted. Sessions are started in it by name
    // (see QueryCurrentDir). A folder that cannot be named (deeper than
    // getcwd can tell) is entered and kept as the process's own. The empty
    // text names the current directory and changes nothing. Failures
    // change nothing: a folder that is not there (or not a folder) is
    // ERROR_PATH_NOT_FOUND, one that may not be entered ERROR_ACCESS_DENIED.
    APIRET SetCurrentDir(PCSZ dir) override;
    // The current directory's full name: the folder last made current, while
    // it is still a folder there; else the process's own (where it started,
    // or "/"). ERROR_PATH_NOT_FOUND when that has no name (removed).
    APIRET QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) override;
    // Rings the display's bell; with no display, does nothing.
    APIRET Beep(ULONG freq, ULONG dur) override;
    // Only the program's own module (NULLHANDLE) has a name.
    APIRET QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) override;
    // Through GIO, bounded in time (posix/places.h).
    void LookUpPlace(PCSZ uri, PlaceFound done, void *context) override;

private:
    std::string CurrentNameLocked() const;

    mutable std::mutex mutex_;
    // The folder made current, by name; empty while the process's own
    // directory is the current one.
    std::string current_;
};

// The process's own working directory, or "" when it has no name (removed).
std::string ProcessDirectory();

// Packs a time into the kernel's date and time words, in local time. Times
// before 1980 read as 1980-01-01 00:00:00, times after 2107 as 2107-12-31
// 23:59:58: the 7-bit year cannot hold them.
void PackDateTime(long long seconds, FDATE &date, FTIME &time);

}  // namespace pm::posix
