// Service registry, the null services, and the API functions that forward
// to the installed kernel, session and display services. The runtime's
// default service and its API functions are in runtime.cpp.
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/host.h"
#include "platform/runtime.h"
#include "platform/text.h"

namespace pm {
namespace {

// Null services: every call succeeds harmlessly or fails the way the real
// one would when the thing it needs is absent, so the program's code runs
// headless and in tests without a host.
class NullKernel final : public KernelService {
public:
    APIRET QueryPathInfo(PCSZ, ULONG, PVOID, ULONG) override { return ERROR_FILE_NOT_FOUND; }
    APIRET SetDefaultDisk(ULONG) override { return ERROR_INVALID_DRIVE; }
    APIRET SetCurrentDir(PCSZ) override { return ERROR_PATH_NOT_FOUND; }
    APIRET QueryCurrentDir(ULONG, PBYTE, PULONG) override { return ERROR_PATH_NOT_FOUND; }
    APIRET Beep(ULONG, ULONG) override { return NO_ERROR; }
    APIRET QueryModuleName(HMODULE, ULONG cb, PCHAR buf) override {
        if (cb == 0) return ERROR_BUFFER_OVERFLOW;
        buf[0] = '\0';
        return NO_ERROR;
    }
};

class NullSession final : public SessionService {
public:
    APIRET StartSession(const STARTDATA &, PULONG, PPID) override { return ERROR_SMG_START_FAILED; }
};

class NullDisplayService final : public DisplayService {
public:
    BOOL Alarm(ULONG) override { return FALSE; }
    ULONG MessageBox(PCSZ, PCSZ, ULONG, ULONG) override { return MBID_OK; }
    BOOL CreateFrame(const FrameSpec &) override { return FALSE; }
    void DestroyFrame(HWND) override {}
    BOOL SetWindowPos(HWND, HWND, LONG, LONG, LONG, LONG, ULONG) override { return TRUE; }
    LONG QuerySysValue(LONG) override { return 0; }
    BOOL QueryWindowRect(HWND, RECTL *rect) override {
        if (rect != nullptr) *rect = RECTL{0, 0, 0, 0};
        return FALSE;
    }
    HPS BeginPaint(HWND) override { return NULLHANDLE; }
    BOOL EndPaint(HPS) override { return FALSE; }
    BOOL FillRect(HPS, const RECTL &, LONG) override { return FALSE; }
    LONG DrawText(HPS, LONG, PCSZ, RECTL *, LONG, LONG, ULONG) override { return 0; }
    EventPump *FramePump() override { return nullptr; }
};

constinit NeverDestroyed<NullKernel> null_kernel;
constinit NeverDestroyed<NullSession> null_session;
constinit NeverDestroyed<NullDisplayService> null_display;

KernelService *kernel = &null_kernel.value;
SessionService *session = &null_session.value;
DisplayService *display = &null_display.value;
// Null until one is installed: the runtime's default lives in runtime.cpp,
// and the start-up may allocate before any constructor has run.
RuntimeService *runtime = nullptr;

}  // namespace

DisplayService &NullDisplay() { return null_display.value; }

void SetKernelService(KernelService *service) { kernel = service ? service : &null_kernel.value; }
void SetSessionService(SessionService *service) { session = service ? service : &null_session.value; }
void SetDisplayService(DisplayService *service) { display = service ? service : &null_display.value; }
void SetRuntimeService(RuntimeService *service) { runtime = service; }
KernelService &Kernel() { return *kernel; }
SessionService &Session() { return *session; }
DisplayService &Display() { return *display; }
RuntimeService &Runtime() { return runtime ? *runtime : DefaultRuntime(); }

// Read by every thread that posts or takes something down; tests install it
// before those threads start.
std::atomic<CallObserver *> installed_call_observer{nullptr};
void SetCallObserver(CallObserver *observer) { installed_call_observer.store(observer, std::memory_order_release); }

}  // namespace pm

APIRET DosQueryPathInfo(PCSZ pszPathName, ULONG ulInfoLevel, PVOID pInfoBuf, ULONG cbInfoBuf) {
    if (pszPathName == nullptr || pInfoBuf == nullptr) return ERROR_INVALID_PARAMETER;
    return pm::Kernel().QueryPathInfo(pszPathName, ulInfoLevel, pInfoBuf, cbInfoBuf);
}

APIRET DosSetDefaultDisk(ULONG disknum) { return pm::Kernel().SetDefaultDisk(disknum); }

APIRET DosSetCurrentDir(PCSZ pszDir) {
    if (pszDir == nullptr) return ERROR_INVALID_PARAMETER;
    return pm::Kernel().SetCurrentDir(pszDir);
}

APIRET DosQueryCurrentDir(ULONG disknum, PBYTE pBuf, PULONG pcbBuf) {
    if (pBuf == nullptr || pcbBuf == nullptr) return ERROR_INVALID_PARAMETER;
    return pm::Kernel().QueryCurrentDir(disknum, pBuf, pcbBuf);
}

APIRET DosBeep(ULONG freq, ULONG dur) { return pm::Kernel().Beep(freq, dur); }

APIRET DosQueryModuleName(HMODULE hmod, ULONG cbName, PCHAR pch) {
    if (pch == nullptr) return ERROR_INVALID_PARAMETER;
    return pm::Kernel().QueryModuleName(hmod, cbName, pch);
}

void DosExit(ULONG action, ULONG result) {
    if (action == EXIT_THREAD) RtEndThread();
    std::exit(static_cast<int>(result));
}

APIRET DosStartSession(PSTARTDATA psd, PULONG pidSession, PPID ppid) {
    if (psd == nullptr) return ERROR_INVALID_PARAMETER;
    return pm::Session().StartSession(*psd, pidSession, ppid);
}

BOOL WinAlarm(HWND, ULONG rgfType) { return pm::Display().Alarm(rgfType); }

ULONG WinMessageBox(HWND, HWND, PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle) {
    // A box may go unseen (no display, or a display nobody looks at), so its
    // text always goes to standard error too, made safe for a terminal.
    const char *text = pszText ? pszText : "";
    const char *caption = pszCaption ? pszCaption : "";
    // Each line of the text is a line of its own, starting with the
    // program's name; a caption that is that name again ("Pathmoor") would
    // only repeat it.
    std::string lead = "pathmoor: ";
    if (*caption && strcasecmp(caption, "pathmoor") != 0) lead += pm::EscapeForTerminal(caption) + ": ";
    std::string lines;
    std::string_view rest(text);
    do {
        size_t end = rest.find('\n');
        lines += lead + pm::EscapeForTerminal(rest.substr(0, end)) + "\n";
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    } while (!rest.empty());
    std::fputs(lines.c_str(), stderr);
    std::fflush(stderr);
    return pm::Display().MessageBox(text, caption, idWindow, flStyle);
}
