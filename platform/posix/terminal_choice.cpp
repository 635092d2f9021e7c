#include "posix/terminal_choice.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>

#include "platform/text.h"
#include "posix/desktop_entry.h"
#include "posix/file_text.h"
#include "posix/terminal_sources.h"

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


// The table's row for a Flatpak's terminal: its --command= program, else
// the last part of the application's id (org.kde.konsole: konsole).
const TerminalInfo *FlatpakTerminal(const std::vector<std::string> &args) {
    std::string command, app;
    bool run = false;
    for (const std::string &arg : args) {
        if (!run) {
            run = arg == "run";
            continue;
        }
        if (arg.starts_with("--command=")) command = arg.substr(10);
        if (!arg.starts_with("-")) {
            app = arg;
            break;
        }
    }
    if (!command.empty()) return FindTerminal(command);
    std::string last = app.substr(app.rfind('.') + 1);
    for (char &c : last) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return last.empty() ? nullptr : FindTerminal(last);
}

// The terminal a desktop entry starts, or why it cannot be used. A list of
// preferred terminals names terminals only (the TerminalEmulator category).
std::optional<TerminalChoice> ResolveEntry(const NamedTerminal &named, bool terminalsOnly, std::string *why) {
    std::optional<DesktopEntry> entry = FindDesktopEntry(named.name, named.action);
    if (!entry) {
        *why = named.action.empty() ? "no such desktop entry" : "no such desktop entry or action";
        return std::nullopt;
    }
    if (entry->type != "Application" || entry->hidden) {
        *why = entry->path + " is not an application";
        return std::nullopt;
    }
    if (terminalsOnly && std::find(entry->categories.begin(), entry->categories.end(), "TerminalEmulator") ==
                             entry->categories.end()) {
        *why = entry->path + " is not a terminal emulator";
        return std::nullopt;
    }
    if (!entry->tryExec.empty() && ResolveProgram(entry->tryExec).empty()) {
        *why = "TryExec " + entry->tryExec + " not found";
        return std::nullopt;
    }
    std::string program = entry->exec.empty() ? std::string() : ResolveProgram(entry->exec[0]);
    if (program.empty()) {
        *why = entry->exec.empty() ? entry->path + " has no Exec" : entry->exec[0] + " not found";
        return std::nullopt;
    }
    std::vector<std::string> args(entry->exec.begin() + 1, entry->exec.end());
    if (BaseName(program) == "flatpak") {
        // Flatpak's exports hand the entry's files over between "@@"
        // markers; there are none to hand.
        std::erase_if(args, [](const std::string &a) { return a.starts_with("@@"); });
        TerminalChoice choice{program, FlatpakTerminal(args), args, {}, {}, {}};
        if (choice.info == nullptr) {
            choice.titleOption = entry->argTitle;
            choice.dirOption = entry->argDir;
            choice.execOption = entry->argExec;
        }
        return choice;
    }
    // A terminal of the table gets its own options alone: the entry's
    // arguments could ask for a shared instance or another folder.
    TerminalChoice choice = Identify(program);
    if (choice.info != nullptr) return choice;
    return TerminalChoice{program, nullptr, args, entry->argTitle, entry->argDir, entry->argExec};
}

// The terminal a setting names by its program, or empty when not found.
std::optional<TerminalChoice> ResolveNamed(const NamedTerminal &named, bool terminalsOnly, std::string *why) {
    if (named.isEntry) return ResolveEntry(named, terminalsOnly, why);
    std::string path = ResolveProgram(named.name);
    if (path.empty()) {
        *why = "not found";
        return std::nullopt;
    }
    TerminalChoice choice = Identify(path);
    if (choice.info == nullptr) choice.execOption = named.execArg;
    return choice;
}

// Adds an option the way a desktop entry spells it: "--opt=" joins its
// value, any other option takes it as the next argument.
void AddEntryOption(std::vector<std::string> &argv, const std::string &option, const std::string &value) {
    if (option.empty()) return;
    if (option.back() == '=') {
        argv.push_back(option + value);
    } else {
        argv.push_back(option);
        argv.push_back(value);
    }
}

}  // namespace

std::vector<std::string> BuildChoiceArgv(const TerminalChoice &choice, const TerminalRequest &request) {
    std::vector<std::string> argv;
    if (choice.info != nullptr) {
        argv = BuildTerminalArgv(choice.info, request);
        argv.insert(argv.begin() + 1, choice.launcher.begin(), choice.launcher.end());
        return argv;
    }
    argv.push_back(request.program);
    argv.insert(argv.end(), choice.launcher.begin(), choice.launcher.end());
    AddEntryOption(argv, choice.titleOption, LossyUtf8(request.title));
    if (!request.directory.empty()) AddEntryOption(argv, choice.dirOption, request.directory);
    if (!request.shell.empty() && !choice.execOption.empty()) {
        argv.push_back(choice.execOption);
        argv.push_back(request.shell);
    }
    return argv;
}

bool NamesShell(const TerminalChoice &choice) {
    return choice.info != nullptr ? choice.info->shell == ShellSource::Passwd : !choice.execOption.empty();
}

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
    // Each is offered once: a program with its launcher's arguments, since
    // one flatpak program runs many terminals.
    auto offer = [&](const TerminalChoice &choice) {
        std::string key = choice.program;
        for (const std::string &arg : choice.launcher) key += '\0' + arg;
        if (!offered.insert(key).second) return false;
        std::string why = WhyNoDisplay(choice.info);
        if (!why.empty()) {
            note(choice.program + " (" + why + ")");
            return false;
        }
        return tryOne(choice);
    };
    // Offers what settings or lists name, in order.
    auto offerNamed = [&](const std::vector<NamedTerminal> &named, bool terminalsOnly) {
        for (const NamedTerminal &n : named) {
            std::string why;
            std::optional<TerminalChoice> choice = ResolveNamed(n, terminalsOnly, &why);
            if (!choice) {
                note(n.name + (n.action.empty() ? "" : ":" + n.action) + " from " + n.source + " (" + why + ")");
                continue;
            }
            if (offer(*choice)) return true;
        }
        return false;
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

    // A current xdg-terminal-exec reads the lists of preferred terminals
    // itself, and is told the title and directory; an older one is neither,
    // so Pathmoor reads the lists then, and offers it after them.
    std::string xte = ResolveProgram("xdg-terminal-exec");
    const TerminalInfo *xteInfo = nullptr;
    if (!xte.empty()) xteInfo = XdgTerminalExecTakesOptions(xte) ? &kXdgTerminalExecWithOptions : &kXdgTerminalExec;
    const bool xteReadsLists = xteInfo == &kXdgTerminalExecWithOptions;

    DesktopSettings settings;
    // What the user chose: their own lists, then their desktop's settings.
    std::vector<NamedTerminal> userLists = settings.ListEntries(ChoiceTier::User);
    if (xteReadsLists) {
        std::string why;
        bool named = std::any_of(userLists.begin(), userLists.end(),
                                 [&](const NamedTerminal &n) { return ResolveEntry(n, true, &why).has_value(); });
        if (named && offer({xte, xteInfo})) return true;
    } else if (offerNamed(userLists, true)) {
        return true;
    }
    if (offerNamed(settings.Terminals(ChoiceTier::User), false)) return true;

    // What the system chose: the desktops' system-wide settings, then the
    // system's lists (or xdg-terminal-exec, which reads them).
    if (offerNamed(settings.Terminals(ChoiceTier::System), false)) return true;
    if (!xteReadsLists && offerNamed(settings.ListEntries(ChoiceTier::System), true)) return true;
    if (xteInfo != nullptr && offer({xte, xteInfo})) return true;
    for (const std::string &problem : settings.Problems()) note(problem);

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
