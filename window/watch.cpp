// The drop worker: a thread of its own with an invisible object window of
// class "WATCH". Every drop notice posted to that window becomes a launch
// here, so the main thread never waits for a path query, a directory change,
// a session start or an error box.
#include <cstring>

#include "window/globals.h"
#include "launch/launch.h"
#include "platform/doscalls.h"
#include "platform/pmwin.h"
#include "platform/runtime.h"
#include "window/window.h"

void WatchThread(void *pArg) {
    HAB habWatch;
    HMQ hmqWatch;
    QMSG qmsg;

    static_cast<void>(pArg);
    habWatch = WinInitialize(0);
    hmqWatch = WinCreateMsgQueue(habWatch, 0);
    WinRegisterClass(habWatch, "WATCH", WatchWndProc, 0, 0);
    // The main thread reads hwndWatch on every drop without a lock, so the
    // handle is published with one atomic store.
    hwndWatch.store(WinCreateWindow(HWND_OBJECT, "WATCH", "", 0, 0, 0, 0, 0, HWND_OBJECT, HWND_BOTTOM, 0,
                                    nullptr, nullptr));

    while (WinGetMsg(habWatch, &qmsg, NULLHANDLE, 0, 0)) WinDispatchMsg(habWatch, &qmsg);

    // A WM_QUIT reached this queue: end the main thread's loop as well.
    WinPostMsg(hwndClient, WM_QUIT, MPVOID, MPVOID);
    WinDestroyWindow(hwndWatch.load());
    WinDestroyMsgQueue(hmqWatch);
    WinTerminate(habWatch);
    DosExit(EXIT_THREAD, 0);
}

MRESULT WatchWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
    switch (msg) {
    case WM_DROPNOTICE: {
        // Both buffers are ours now and are released whatever happens.
        PSZ pszContainer = static_cast<PSZ>(PVOIDFROMMP(mp1));
        PSZ pszSource = static_cast<PSZ>(PVOIDFROMMP(mp2));
        // A notice that lacks one of its names cannot name a path, so it
        // launches nothing; the buffer it does carry is still released.
        if (pszContainer != nullptr && pszSource != nullptr) {
            size_t cchContainer = std::strlen(pszContainer);
            size_t cchSource = std::strlen(pszSource);
            // Room for the joined path, or for the name of the directory
            // that stays current should the change fail (ChangeToPathDir).
            size_t cbPath = cchContainer + cchSource + 1;
            if (cbPath < CCHMAXPATH) cbPath = CCHMAXPATH;
            PSZ pszPath = static_cast<PSZ>(RtMalloc(cbPath));
            if (pszPath != nullptr) {
                // The names are joined as they stand: the container name
                // brings its own trailing separator.
                std::memcpy(pszPath, pszContainer, cchContainer);
                std::memcpy(pszPath + cchContainer, pszSource, cchSource + 1);
                ChangeToPathDir(pszPath);
                StartCommandSession(pszPath);
                RtFree(pszPath);
            }
        }
        RtFree(pszContainer);
        RtFree(pszSource);
        return 0;
    }
    case WM_DESTROY:
        return 0;
    default:
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}
