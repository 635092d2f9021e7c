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
    // when relative. The kernel opens the folder and enters it once, which
    // proves the process may (search permission included), then holds it by
    // name and puts the process back in "/": a folder that was current (a
    // dropped one on a USB stick) stays free to be removed or unmounted.
    // The name is the one given, made absolute and freed of "." and ".."
    // steps, as long as it still names that folder (so a link to a folder
    // keeps its own path, as a shell's PWD does); else getcwd's. A folder
    // no name of which this process can use (deeper than PATH_MAX, or
    // below a folder it may not search) is held by an open descriptor
    // instead, and sessions are entered through it. The empty text names
    // the current directory and changes nothing. Failures change nothing:
    // a folder that is not there (or not a folder) is ERROR_PATH_NOT_FOUND,
    // one that may not be entered ERROR_ACCESS_DENIED.
    APIRET SetCurrentDir(PCSZ dir) override;
    // The current directory's full name: where a session would start (see
    // FolderForSession).
    APIRET QueryCurrentDir(ULONG disknum, PBYTE buf, PULONG pcb) override;
    // Rings the display's bell; with no display, does nothing.
    APIRET Beep(ULONG freq, ULONG dur) override;
    // Only the program's own module (NULLHANDLE) has a name.
    APIRET QueryModuleName(HMODULE hmod, ULONG cb, PCHAR buf) override;
    // Through GIO, bounded in time (posix/places.h).
    void LookUpPlace(PCSZ uri, PlaceFound done, void *context) override;

    ~PosixKernel() override;

    // Where a session starts: the folder last made current while it can
    // still be entered; when it cannot (removed, locked), $HOME, else "/";
    // with none made current, the process's own directory.
    struct SessionFolder {
        std::string name;  // its name, "" when it has none this process can use
        int fd = -1;       // a duplicate of the held descriptor (the caller closes it), or -1
        std::string left;  // the remembered folder that could not be entered, or ""
        std::string why;   // why not (strerror)
    };
    SessionFolder FolderForSession();

    // The window route's rest: holds the process's starting folder by name
    // as the current directory and moves the process to "/", so that the
    // folder it was started in is not kept busy while the window runs. A
    // starting folder that cannot be named so stays the process's own.
    void RestInRoot();

private:
    SessionFolder FolderLocked() const;
    void ForgetLocked();

    mutable std::mutex mutex_;
    // The folder made current, by name; empty while the process's own
    // directory is the current one, or when only fd_ reaches it.
    std::string current_;
    // The folder made current, when no name of it can be used; else -1.
    int fd_ = -1;
};

// The process's own working directory, or "" when it has no name (removed).
std::string ProcessDirectory();

// The PosixKernel installed as the kernel service, or null (a test double).
PosixKernel *InstalledPosixKernel();

// Packs a time into the kernel's date and time words, in local time. Times
// before 1980 read as 1980-01-01 00:00:00, times after 2107 as 2107-12-31
// 23:59:58: the 7-bit year cannot hold them.
void PackDateTime(long long seconds, FDATE &date, FTIME &time);

}  // namespace pm::posix
