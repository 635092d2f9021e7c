// The launch core: the launch sequence, the command session start, the
// target directory resolution and the error report.
#include "launch/launch.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "launch/globals.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "platform/sesmgr.h"

namespace {

const CHAR szTitlePrefix[] = "Command Prompt - ";
// The prefix's characters, its final space included.
constexpr size_t cchTitlePrefix = sizeof szTitlePrefix - 1;
// A title's fixed part: the prefix and the terminating zero, so a path of n
// characters takes a title buffer of n + cbTitleFixed bytes.
constexpr size_t cbTitleFixed = sizeof szTitlePrefix;
static_assert(cchTitlePrefix == 17 && cbTitleFixed == 18, "a title is 17 characters longer than its path");

// The session-start record's Length: the whole record as the session manager
// counts it (its fields at the widths of the 32-bit layout it was made for,
// not this host's sizeof), so every field is read.
constexpr USHORT cbStartData = 60;

// The code of the drive letter A: a drive character's code less this is its
// drive number, so A is 0 and Z is 25.
constexpr LONG lCodeDriveA = 'A';
static_assert(lCodeDriveA == 65, "drive numbers count from the code of A");

// Only one trailing separator is ever trimmed (the host's, CHTRIMSEPARATOR),
// and never a path's only character: that is the root, and an empty path
// would name nothing.
void TrimTrailingSeparator(PSZ pszPath) {
    size_t cch = std::strlen(pszPath);
    if (cch > 1 && pszPath[cch - 1] == CHTRIMSEPARATOR) pszPath[cch - 1] = '\0';
}

// The host's separators (SZPATHSEPARATORS); any other character, the
// backslash included on this host, belongs to a name.
BOOL IsSeparator(CHAR ch) { return ch != '\0' && std::strchr(SZPATHSEPARATORS, ch) != nullptr; }

// The host's drive marks (SZDRIVESEPARATORS): none on this host, so no path
// has a drive and a colon belongs to a name.
BOOL IsDriveSeparator(CHAR ch) { return ch != '\0' && std::strchr(SZDRIVESEPARATORS, ch) != nullptr; }

// Copies cch characters of pchSrc into pszDest and terminates it; a null
// pszDest discards them.
void CopyComponent(PSZ pszDest, const CHAR *pchSrc, size_t cch) {
    if (pszDest == nullptr) return;
    std::memcpy(pszDest, pchSrc, cch);
    pszDest[cch] = '\0';
}

// A heap copy of pszName as the error box names it: a control character (a
// line break in a name, say) would break the box's lines or act on a
// terminal, so each shows as '?', and the empty name shows as "". Null
// when no memory can be had.
PSZ MakeShownName(PCSZ pszName) {
    if (pszName[0] == '\0') pszName = "\"\"";
    size_t cch = std::strlen(pszName);
    PSZ pszShown = static_cast<PSZ>(RtMalloc(cch + 1));
    if (pszShown == nullptr) return nullptr;
    for (size_t i = 0; i <= cch; ++i) {
        UCHAR ch = static_cast<UCHAR>(pszName[i]);
        pszShown[i] = (ch != '\0' && (ch < 0x20 || ch == 0x7F)) ? '?' : pszName[i];
    }
    return pszShown;
}

}  // namespace

void LaunchPath(PCSZ pszPath) {
    size_t cch = std::strlen(pszPath);
    // Room for the path, or for the name of the directory that stays
    // current should the change fail (ChangeToPathDir).
    PSZ pszCopy = static_cast<PSZ>(RtMalloc(cch + 1 > CCHMAXPATH ? cch + 1 : CCHMAXPATH));
    if (pszCopy == nullptr) return;
    std::memcpy(pszCopy, pszPath, cch + 1);
    ChangeToPathDir(pszCopy);
    StartCommandSession(pszCopy);
    RtFree(pszCopy);
}

APIRET StartCommandSession(PCSZ pszPath) {
    size_t cchPath = std::strlen(pszPath);
    if (cchPath > SIZE_MAX - cbTitleFixed) return ERROR_NOT_ENOUGH_MEMORY;
    // The prefix, the path and the terminating zero.
    PSZ pszTitle = static_cast<PSZ>(RtMalloc(cchPath + cbTitleFixed));
    if (pszTitle == nullptr) return ERROR_NOT_ENOUGH_MEMORY;
    std::memcpy(pszTitle, szTitlePrefix, cchTitlePrefix);
    std::memcpy(pszTitle + cchTitlePrefix, pszPath, cchPath + 1);

    CHAR achObjBuf[100];
    STARTDATA sd;
    std::memset(&sd, 0, sizeof sd);
    sd.Length = cbStartData;
    sd.Related = SSF_RELATED_INDEPENDENT;
    sd.FgBg = SSF_FGBG_FORE;
    sd.TraceOpt = SSF_TRACEOPT_NONE;
    sd.PgmTitle = pszTitle;
    sd.PgmName = nullptr;
    sd.PgmInputs = nullptr;
    sd.TermQ = nullptr;
    sd.Environment = nullptr;
    sd.InheritOpt = SSF_INHERTOPT_PARENT;
    sd.SessionType = SSF_TYPE_WINDOWABLEVIO;
    sd.IconFile = nullptr;
    sd.PgmHandle = 0;
    sd.PgmControl = SSF_CONTROL_VISIBLE;
    sd.InitXPos = 30;
    sd.InitYPos = 40;
    sd.InitXSize = 200;
    sd.InitYSize = 140;
    sd.Reserved = 0;
    sd.ObjectBuffer = achObjBuf;
    sd.ObjectBuffLen = sizeof achObjBuf;

    ULONG idSession;
    PID pid;
    APIRET rc = DosStartSession(&sd, &idSession, &pid);
    RtFree(pszTitle);
    return rc;
}

void ChangeToPathDir(PSZ pszPath) {
    FILESTATUS3 fsts;
    CHAR szDrive[SPLIT_MAXDRIVE];
    CHAR szDir[SPLIT_MAXDIR];
    CHAR szName[SPLIT_MAXDIR];
    CHAR szExt[SPLIT_MAXDIR];
    CHAR chDrive;

    // The buffer's size: at least CCHMAXPATH bytes, or the path's length
    // and its terminating zero when that is more.
    size_t cbPath = std::strlen(pszPath) + 1;
    if (cbPath < CCHMAXPATH) cbPath = CCHMAXPATH;

    TrimTrailingSeparator(pszPath);
    APIRET rc = DosQueryPathInfo(pszPath, FIL_STANDARD, &fsts, sizeof fsts);
    if (rc != NO_ERROR) {
        // The call's line as it always read, then what failed and why. The
        // code is shown as the signed 32-bit value it is on the wire.
        PSZ pszShown = MakeShownName(pszPath);
        ShowError("DosQueryPathInfo error: return code = %ld" "\n%s: %s", static_cast<long>(static_cast<LONG>(rc)),
                  pszShown != nullptr ? pszShown : "?", ErrorReason(rc));
        RtFree(pszShown);
        return;
    }

    if (fsts.attrFile & FILE_DIRECTORY) {
        // The path is not examined for a colon: whatever comes first is
        // taken as the drive character.
        chDrive = pszPath[0];
    } else {
        ULONG flFound = SplitPath(pszPath, szDrive, szDir, szName, szExt);
        // Drive and directory are a leading part of the path, so they always
        // fit in the buffer that held it.
        size_t cch = 0;
        if (flFound & SPLIT_DRIVE) {
            size_t cchDrive = std::strlen(szDrive);
            std::memcpy(pszPath + cch, szDrive, cchDrive);
            cch += cchDrive;
        }
        if (flFound & SPLIT_DIR) {
            size_t cchDir = std::strlen(szDir);
            std::memcpy(pszPath + cch, szDir, cchDir);
            cch += cchDir;
        }
        pszPath[cch] = '\0';
        TrimTrailingSeparator(pszPath);
        chDrive = (flFound & SPLIT_DRIVE) ? szDrive[0] : '\0';
    }

    // Only a to z change case; the kernel counts drives from 1.
    LONG lCode = static_cast<UCHAR>(chDrive);
    if (lCode >= 'a' && lCode <= 'z') lCode -= 'a' - 'A';
    LONG lDrive = lCode - lCodeDriveA;
    DosSetDefaultDisk(static_cast<ULONG>(lDrive + 1));
    rc = DosSetCurrentDir(pszPath);
    if (rc != NO_ERROR) {
        // A folder that answers the query but cannot be entered: said as a
        // failed query is, and the session, which starts in the directory
        // that stays current, is titled with that directory's name.
        PSZ pszShown = MakeShownName(pszPath);
        ShowError("DosSetCurrentDir error: return code = %ld" "\n%s: %s", static_cast<long>(static_cast<LONG>(rc)),
                  pszShown != nullptr ? pszShown : "?", ErrorReason(rc));
        RtFree(pszShown);
        ULONG cbCurrent = static_cast<ULONG>(cbPath);
        DosQueryCurrentDir(0, reinterpret_cast<PBYTE>(pszPath), &cbCurrent);
    }
}

ULONG SplitPath(PCSZ pszPath, PSZ pszDrive, PSZ pszDir, PSZ pszName, PSZ pszExt) {
    ULONG flFound = 0;
    if (pszDrive) pszDrive[0] = '\0';
    if (pszDir) pszDir[0] = '\0';
    if (pszName) pszName[0] = '\0';
    if (pszExt) pszExt[0] = '\0';

    // Only the first SPLIT_MAXDIR - 1 characters take part.
    size_t cchPath = strnlen(pszPath, SPLIT_MAXDIR - 1);
    const CHAR *pch = pszPath;
    const CHAR *pchEnd = pszPath + cchPath;

    if (cchPath >= 2 && IsDriveSeparator(pszPath[1])) {
        CopyComponent(pszDrive, pszPath, 2);
        flFound |= SPLIT_DRIVE;
        pch += 2;
    }

    // The directory runs up to and including the last separator.
    const CHAR *pchRest = pch;
    for (const CHAR *p = pch; p < pchEnd; ++p) {
        if (IsSeparator(*p)) pchRest = p + 1;
    }
    // A last component of exactly "." or ".." belongs to the directory.
    size_t cchRest = static_cast<size_t>(pchEnd - pchRest);
    if ((cchRest == 1 && pchRest[0] == '.') || (cchRest == 2 && pchRest[0] == '.' && pchRest[1] == '.')) {
        pchRest = pchEnd;
    }

    size_t cchDir = static_cast<size_t>(pchRest - pch);
    if (cchDir > 0) {
        if (cchDir > SPLIT_MAXDIR - 1) cchDir = SPLIT_MAXDIR - 1;
        CopyComponent(pszDir, pch, cchDir);
        flFound |= SPLIT_DIR;
    }

    // The rest is the name and, from its last dot, the extension.
    const CHAR *pchDot = pchEnd;
    for (const CHAR *p = pchRest; p < pchEnd; ++p) {
        if (*p == '.') pchDot = p;
    }
    if (pchDot > pchRest) {
        CopyComponent(pszName, pchRest, static_cast<size_t>(pchDot - pchRest));
        flFound |= SPLIT_NAME;
    }
    if (pchDot < pchEnd) {
        CopyComponent(pszExt, pchDot, static_cast<size_t>(pchEnd - pchDot));
        flFound |= SPLIT_EXT;
    }
    return flFound;
}

PCSZ ErrorReason(APIRET rc) {
    switch (rc) {
    case NO_ERROR: return "no failure";
    case ERROR_INVALID_FUNCTION: return "not supported by this system";
    case ERROR_FILE_NOT_FOUND: return "no such file or folder";
    case ERROR_PATH_NOT_FOUND: return "a part of its path is not a folder";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many open files";
    case ERROR_ACCESS_DENIED: return "permission denied";
    case ERROR_INVALID_HANDLE: return "not a valid handle";
    case ERROR_NOT_ENOUGH_MEMORY: return "out of memory";
    case ERROR_INVALID_DRIVE: return "no such drive";
    case ERROR_NOT_READY: return "the device is not ready";
    case ERROR_GEN_FAILURE: return "a device or system failure";
    case ERROR_NOT_SUPPORTED: return "not a local folder";
    case ERROR_BAD_NETPATH: return "on another machine";
    case ERROR_INVALID_PARAMETER: return "not a valid argument";
    case ERROR_BUFFER_OVERFLOW:
    case ERROR_INSUFFICIENT_BUFFER: return "too large for the buffer";
    case ERROR_INVALID_NAME: return "not a file or folder name";
    case ERROR_INVALID_LEVEL: return "not a known information level";
    case ERROR_FILENAME_EXCED_RANGE: return "the name is too long";
    case ERROR_TOO_MANY_LINKS: return "a loop of symbolic links";
    case ERROR_SMG_START_FAILED: return "no terminal could be started";
    case ERROR_SMG_NO_DISPLAY: return "no display and no tmux to open a session in";
    default: return "an unknown failure";
    }
}

void ShowError(PCSZ pszFormat, ...) {
    // 200 bytes hold a call's line alone; a text that names an object gets
    // room for all of it, so the reason behind a long name is never cut off.
    va_list args;
    va_start(args, pszFormat);
    va_list argsMeasure;
    va_copy(argsMeasure, args);
    int cchNeeded = std::vsnprintf(nullptr, 0, pszFormat, argsMeasure);
    va_end(argsMeasure);
    size_t cbText = 200;
    if (cchNeeded >= 0 && static_cast<size_t>(cchNeeded) + 1 > cbText) cbText = static_cast<size_t>(cchNeeded) + 1;
    PSZ pszText = static_cast<PSZ>(RtMalloc(cbText));
    if (pszText == nullptr) {
        va_end(args);
        DosBeep(1000, 1000);
        return;
    }
    std::vsnprintf(pszText, cbText, pszFormat, args);
    va_end(args);
    pszText[cbText - 1] = '\0';

    WinAlarm(HWND_DESKTOP, WA_WARNING);
    WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, pszText, szTitle, 1, MB_OK | MB_MOVEABLE);
    RtFree(pszText);
}
