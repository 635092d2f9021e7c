#include "posix/terminal_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include "platform/text.h"
#include "posix/file_text.h"

namespace pm {
namespace {

bool IsExecutableFile(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string BaseName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string RealPath(const std::string &path) {
    char *real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return path;
    std::string out(real);
    std::free(real);
    return out;
}

std::vector<std::string> DesktopNames() {
    std::vector<std::string> names;
    std::string all = GetEnv("XDG_CURRENT_DESKTOP");
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string name = all.substr(start, end - start);
        for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (!name.empty()) names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::string ConfigHome() {
    std::string xdg = GetEnv("XDG_CONFIG_HOME");
    if (!xdg.empty() && xdg[0] == '/') return xdg;
    std::string home = GetEnv("HOME");
    if (!home.empty() && home[0] == '/') return home + "/.config";
    return {};
}

// How much of a settings file is read: far more than any desktop writes.
constexpr size_t kSettingsReadLimit = 1 << 20;

std::string Trim(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// Reads key in section ("" for lines before any section header) of an
// ini-style file. KDE's "[$e]"-style key suffixes are ignored.
std::string ReadIniValue(const std::string &path, std::string_view section, std::string_view key) {
    std::string text;
    if (!posix::ReadFilePrefix(path, kSettingsReadLimit, &text)) return {};
    std::string current;
    std::string value;
    posix::ForEachLine(text, [&](std::string_view line) {
        std::string t = Trim(line);
        if (t.empty() || t[0] == '#' || t[0] == ';') return true;
        if (t[0] == '[') {
            size_t close = t.find(']');
            current = close == std::string::npos ? std::string() : t.substr(1, close - 1);
            return true;
        }
        if (current != section) return true;
        size_t eq = t.find('=');
        if (eq == std::string::npos) return true;
        std::string k = Trim(std::string_view(t).substr(0, eq));
        size_t bracket = k.find('[');
        if (bracket != std::string::npos) k = Trim(std::string_view(k).substr(0, bracket));
        if (k != key) return true;
        value = Trim(std::string_view(t).substr(eq + 1));
        return false;
    });
    return value;
}

// The program a desktop setting names: its first word, less a ".desktop"
// suffix; Xfce's Debian helper stands for x-terminal-emulator.
std::string ProgramFromSetting(const std::string &value) {
    std::string word = value.substr(0, value.find_first_of(" \t"));
    if (word.ends_with(".desktop")) word.resize(word.size() - 8);
    if (word == "debian-x-terminal-emulator") word = "x-terminal-emulator";
    return word;
}

// The terminals named in the settings files of the desktops in use (all
// three when XDG_CURRENT_DESKTOP says nothing).
std::vector<std::string> DesktopSettingTerminals() {
    std::vector<std::string> out;
    std::string config = ConfigHome();
    if (config.empty()) return out;
    std::vector<std::string> desktops = DesktopNames();
    bool any = desktops.empty();
    auto uses = [&](const char *name) {
        if (any) return true;
        for (const auto &d : desktops)
            if (d == name) return true;
        return false;
    };
    // Desktops in the order XDG_CURRENT_DESKTOP lists them.
    std::vector<std::string> order = any ? std::vector<std::string>{"KDE", "XFCE", "LXDE"} : desktops;
    for (const auto &d : order) {
        if (!uses(d.c_str())) continue;
        std::string value;
        if (d == "KDE") {
            value = ReadIniValue(config + "/kdeglobals", "General", "TerminalApplication");
        } else if (d == "XFCE") {
            value = ReadIniValue(config + "/xfce4/helpers.rc", "", "TerminalEmulator");
        } else if (d == "LXDE") {
            value = ReadIniValue(config + "/libfm/libfm.conf", "config", "terminal");
        }
        std::string program = ProgramFromSetting(value);
        if (!program.empty()) out.push_back(program);
    }
    return out;
}

// The desktop's own terminals, from XDG_CURRENT_DESKTOP.
std::vector<const char *> DesktopTerminals() {
    std::vector<const char *> out;
    for (const auto &d : DesktopNames()) {
        if (d == "GNOME" || d == "UNITY" || d == "X-CINNAMON" || d == "CINNAMON" || d == "BUDGIE" ||
            d == "PANTHEON") {
            out.push_back("gnome-terminal");
        } else if (d == "KDE") {
            out.push_back("konsole");
        } else if (d == "XFCE") {
            out.push_back("xfce4-terminal");
        } else if (d == "LXDE") {
            out.push_back("lxterminal");
        } else if (d == "LXQT") {
            out.push_back("qterminal");
        } else if (d == "MATE") {
            out.push_back("mate-terminal");
        }
    }
    return out;
}

// What a resolved program is: a terminal from the table by its own name or,
// for a link such as x-terminal-emulator, by the name of what it points to.
// A Debian ".wrapper" script is passed over for the terminal it wraps.
TerminalChoice Identify(const std::string &path) {
    TerminalChoice choice{path, FindTerminal(path)};
    if (choice.info != nullptr && !BaseName(path).ends_with(".wrapper")) return choice;
    std::string real = RealPath(path);
    const TerminalInfo *info = FindTerminal(real);
    if (info == nullptr) return choice;
    std::string program = real;
    if (BaseName(real).ends_with(".wrapper")) {
        std::string plain = ResolveProgram(info->name);
        if (plain.empty()) return {path, nullptr};
        program = plain;
    }
    return {program, info};
}

// xdg-terminal-exec: versions before the title and directory options treat
// every argument as the command to run, so they are told nothing and open
// the user's terminal in the inherited directory.
const TerminalInfo kXdgTerminalExec{"xdg-terminal-exec", nullptr, {}, {}, nullptr, {}, false, "",
                                    ShellSource::Environment, nullptr};
const TerminalInfo kXdgTerminalExecWithOptions{
    "xdg-terminal-exec", nullptr, {"--title="}, {"--dir="}, nullptr, {}, true, "", ShellSource::Environment, nullptr};

// How many bytes of xdg-terminal-exec are searched for its options.
constexpr size_t kXdgScanLimit = 1 << 20;

// Whether the installed xdg-terminal-exec takes --title= and --dir=. Running
// it to ask (--help, --version) would open a terminal in the versions that
// do not, so its file is read instead: a version that parses the options
// holds both option names as text, whether it is a script or a program.
bool XdgTerminalExecTakesOptions(const std::string &path) {
    std::string data;
    if (!posix::ReadFilePrefix(path, kXdgScanLimit, &data)) return false;
    return data.find("--title=") != std::string::npos && data.find("--dir=") != std::string::npos;
}

// Whether a Qt 5 program picks its Wayland platform plugin: as
// QGuiApplication does, QT_QPA_PLATFORM (a ';'-separated list tried in
// order) decides when set; otherwise XDG_SESSION_TYPE=wayland does, except
// under GNOME, where Qt keeps to X.
bool QtUsesWayland() {
    std::string platforms = GetEnv("QT_QPA_PLATFORM");
    if (!platforms.empty()) {
        size_t start = 0;
        while (start <= platforms.size()) {
            size_t end = platforms.find(';', start);
            if (end == std::string::npos) end = platforms.size();
            if (std::string_view(platforms).substr(start, end - start).starts_with("wayland")) return true;
            start = end + 1;
        }
        return false;
    }
    if (GetEnv("XDG_SESSION_TYPE") != "wayland") return false;
    for (const char *var : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"}) {
        std::string desktop = GetEnv(var);
        for (char &c : desktop) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (desktop.find("gnome") != std::string::npos) return false;
    }
    return true;
}

// Why a terminal cannot open its window on the displays this session has,
// or empty when it can (or is unknown). Only called with a display set.
std::string WhyNoDisplay(const TerminalInfo *info) {
    if (info == nullptr) return {};
    const bool x11 = !GetEnv("DISPLAY").empty();
    const bool wayland = !GetEnv("WAYLAND_DISPLAY").empty();
    switch (info->display) {
    case DisplayNeed::Any: return {};
    case DisplayNeed::Wayland: return wayland ? "" : "needs a Wayland display; WAYLAND_DISPLAY is unset";
    case DisplayNeed::X11: return x11 ? "" : "needs an X display; DISPLAY is unset";
    case DisplayNeed::X11UnlessQtWayland:
        if (x11 || (wayland && QtUsesWayland())) return {};
        return "needs an X display; DISPLAY is unset, and neither QT_QPA_PLATFORM nor XDG_SESSION_TYPE names wayland";
    }
    return {};
}

}  // namespace

std::string ResolveProgram(std::string_view name) {
    if (name.empty()) return {};
    if (name.find('/') != std::string_view::npos) {
        std::string path(name);
        return path[0] == '/' && IsExecutableFile(path) ? path : std::string();
    }
    std::string pathVar = GetEnv("PATH");
    if (std::getenv("PATH") == nullptr) {
        size_t n = ::confstr(_CS_PATH, nullptr, 0);
        std::vector<char> buf(n > 0 ? n : 1);
        if (n > 0) ::confstr(_CS_PATH, buf.data(), buf.size());
        pathVar = buf.data();
    }
    size_t start = 0;
    while (start <= pathVar.size()) {
        size_t end = pathVar.find(':', start);
        if (end == std::string::npos) end = pathVar.size();
        std::string dir = pathVar.substr(start, end - start);
        start = end + 1;
        // An empty or relative entry names the current directory or one
        // below it: the dropped folder, whose files must never run.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate = dir + (dir.back() == '/' ? "" : "/") + std::string(name);
        if (IsExecutableFile(candidate)) return candidate;
    }
    return {};
}

bool ForEachTerminal(const std::function<bool(const TerminalChoice &)> &tryOne, std::vector<std::string> *notes) {
    std::set<std::string> offered;
    auto note = [&](std::string text) {
        if (notes) notes->push_back(std::move(text));
    };
    // A terminal that cannot run on this session's displays is not offered.
    auto offer = [&](const TerminalChoice &choice) {
        if (!offered.insert(choice.program).second) return false;
        std::string why = WhyNoDisplay(choice.info);
        if (!why.empty()) {
            note(choice.program + " (" + why + ")");
            return false;
        }
        return tryOne(choice);
    };

    std::string terminal = GetEnv("TERMINAL");
    if (!terminal.empty()) {
        std::string path = ResolveProgram(terminal);
        if (!path.empty()) {
            if (offer(Identify(path))) return true;
        } else {
            note("$TERMINAL=" + terminal + " (not an absolute path or a program on PATH)");
        }
    }

    std::string xte = ResolveProgram("xdg-terminal-exec");
    if (!xte.empty()) {
        const TerminalInfo *info =
            XdgTerminalExecTakesOptions(xte) ? &kXdgTerminalExecWithOptions : &kXdgTerminalExec;
        if (offer({xte, info})) return true;
    }

    for (const std::string &name : DesktopSettingTerminals()) {
        std::string path = ResolveProgram(name);
        if (path.empty()) {
            note("the desktop's setting " + name + " (not found)");
            continue;
        }
        if (offer(Identify(path))) return true;
    }

    std::string xte2 = ResolveProgram("x-terminal-emulator");
    if (!xte2.empty() && offer(Identify(xte2))) return true;

    std::vector<const char *> probe = DesktopTerminals();
    for (const TerminalInfo &info : KnownTerminals()) probe.push_back(info.name);
    std::vector<std::string> missing;
    std::set<std::string> seen;
    for (const char *name : probe) {
        if (!seen.insert(name).second) continue;
        std::string path = ResolveProgram(name);
        if (path.empty()) {
            missing.push_back(name);
            continue;
        }
        if (offer(Identify(path))) return true;
    }
    if (terminal.empty()) note("$TERMINAL unset");
    if (xte.empty()) note("no xdg-terminal-exec");
    if (xte2.empty()) note("no x-terminal-emulator");
    if (!missing.empty() && missing.size() == seen.size()) note("none of " + Join(missing, ", ") + " on PATH");
    return false;
}

}  // namespace pm
