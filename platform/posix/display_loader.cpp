#include "posix/display_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/text.h"

#ifndef PATHMOOR_DISPLAY_MODULE_RELDIR
#define PATHMOOR_DISPLAY_MODULE_RELDIR "../lib/pathmoor"
#endif

namespace pm::posix {
namespace {

// The module is looked for beside the executable (a build tree) and in the
// installed module folder relative to it, by absolute path only: never
// through the library search path, which the environment could redirect.
std::string ExecutableDir() {
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string path(buf, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// base joined with a relative folder, each leading "../" taking away one
// folder of base, so that a report names the folder plainly.
std::string JoinFolder(std::string base, std::string_view rel) {
    while (rel.starts_with("../")) {
        size_t slash = base.rfind('/');
        if (slash == std::string::npos || slash == 0) break;
        base.resize(slash);
        rel.remove_prefix(3);
    }
    return rel.empty() ? base : base + "/" + std::string(rel);
}

// Opens the first display module found. Null when there is none or it
// cannot be opened, with why saying what went wrong; a module that was
// opened stays loaded for good.
DisplayService *OpenModule(std::string &why) {
    std::string dir = ExecutableDir();
    if (dir.empty()) {
        why = "the executable's folder is unknown";
        return nullptr;
    }
    const std::string folders[] = {dir, JoinFolder(dir, PATHMOOR_DISPLAY_MODULE_RELDIR)};
    for (const std::string &folder : folders) {
        std::string candidate = folder + "/" + kDisplayModuleName;
        if (access(candidate.c_str(), F_OK) != 0) continue;
        void *module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            const char *error = dlerror();
            why = error ? error : candidate;
            return nullptr;
        }
        auto open = reinterpret_cast<DisplayService *(*)()>(dlsym(module, kDisplayModuleEntry));
        DisplayService *display = open ? open() : nullptr;
        if (display == nullptr) why = candidate + " has no display";
        return display;
    }
    why = std::string(kDisplayModuleName) + " not found in " + folders[0] + " or " + folders[1];
    return nullptr;
}

class Lazy final : public DisplayService {
public:
    BOOL Alarm(ULONG style) override { return Get().Alarm(style); }
    ULONG MessageBox(PCSZ text, PCSZ title, ULONG id, ULONG style) override {
        return Get().MessageBox(text, title, id, style);
    }
    BOOL CreateFrame(const FrameSpec &spec) override { return Get().CreateFrame(spec); }
    void DestroyFrame(HWND hwndFrame) override { Get().DestroyFrame(hwndFrame); }
    BOOL SetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) override {
        return Get().SetWindowPos(hwnd, behind, x, y, cx, cy, fl);
    }
    LONG QuerySysValue(LONG iSysValue) override { return Get().QuerySysValue(iSysValue); }
    BOOL QueryWindowRect(HWND hwnd, RECTL *rect) override { return Get().QueryWindowRect(hwnd, rect); }
    HPS BeginPaint(HWND hwnd) override { return Get().BeginPaint(hwnd); }
    BOOL EndPaint(HPS hps) override { return Get().EndPaint(hps); }
    BOOL FillRect(HPS hps, const RECTL &rect, LONG color) override { return Get().FillRect(hps, rect, color); }
    LONG DrawText(HPS hps, LONG cch, PCSZ text, RECTL *rect, LONG fore, LONG back, ULONG flags) override {
        return Get().DrawText(hps, cch, text, rect, fore, back, flags);
    }
    EventPump *FramePump() override { return Get().FramePump(); }

private:
    DisplayService &Get() {
        std::call_once(once_, [this] { target_ = Load(); });
        return *target_;
    }

    // The module's display, or the null display after saying once why the
    // module cannot be had.
    static DisplayService *Load() {
        std::string why;
        if (DisplayService *display = OpenModule(why)) return display;
        std::string line = "pathmoor: cannot load the display: " + EscapeForTerminal(why) + "\n";
        std::fputs(line.c_str(), stderr);
        return &NullDisplay();
    }

    std::once_flag once_;
    DisplayService *target_ = nullptr;
};

}  // namespace

// Never destroyed: a box may still be asked for while the process exits.
DisplayService &LazyDisplay() {
    static auto *lazy = new Lazy;
    return *lazy;
}

}  // namespace pm::posix
