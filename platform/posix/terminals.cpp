#include "posix/terminals.h"

#include <cstring>

#include "platform/text.h"
#include "posix/codeset.h"

namespace pm {
namespace {

using enum ShellSource;
using enum DisplayNeed;

// Each row was checked against the terminal's own manual or source, and
// under a real X server (tests/e2e/terminal_matrix.py):
//  - xterm: -T (manual); it keeps no title of its own against the shell's
//    title escapes unless the allowTitleOps resource is false (manual); it
//    runs $SHELL, then the password entry (manual, "One parameter ...").
//    The -T title goes to WM_NAME only, through the toolkit: utf8Title
//    governs titles set by escapes, which allowTitleOps turns off, so the
//    toolkit's titleEncoding resource types WM_NAME as UTF8_STRING, and the
//    title is given as UTF-8.
//  - gnome-terminal: --title=, --working-directory= (manual); a client of
//    one server that forwards the client's environment and has no option for
//    a process of its own; the shell comes from the password entry (VTE).
//    The server feeds the title to the terminal as an OSC 0 escape and stops
//    at the first ';' (terminal-screen.cc), so ';' is replaced; being an
//    escape, the title is the shell's to replace.
//  - konsole: -p tabtitle= (the profile property's short name), --workdir,
//    --separate (Application.cpp); -p splits its value at ';', and the tab
//    title format reads '%' escapes, so both are replaced in the title.
//  - xfce4-terminal: --title=, --working-directory=, --disable-server,
//    --dynamic-title-mode=none keeps the title (manual).
//  - alacritty: --title= turns the dynamic title off (its CLI code),
//    --working-directory=; one process per start.
//  - kitty: --title= fixes the window title for good, --directory=
//    (manual); one process per start unless --single-instance is given.
//    Its default shell is the password entry's (the "shell ." setting), so
//    another shell is named as the program to run, after the options.
//  - foot: --title=, --working-directory=, the main section's locked-title
//    option through --override= (foot.1, foot.ini.5); footclient is the
//    shared-server variant, foot itself is one process per start. It is a
//    Wayland client only.
//  - urxvt: -T, -cd (manual); urxvtc is the shared-daemon variant.
//  - tilix: --title=, --working-directory=, --new-process (tilix.1). Its
//    --title= names the terminal inside the window; the window's own title
//    is its app-title setting ("Tilix: " and the session's name), which no
//    option overrides.
//  - terminator: --title= forces the window title, --working-directory=,
//    --no-dbus keeps it out of a running instance (optionparse.py).
//  - lxterminal: --title= (a comma separates tab titles, so it is
//    replaced), --working-directory=, --no-remote (lxterminal.1).
//  - mate-terminal: --title=, --working-directory=, --disable-factory
//    (mate-terminal.1); the shell comes from the password entry.
//  - qterminal: --workdir= (its usage text); no title option of its own,
//    but Qt's -qwindowtitle titles its first window (QGuiApplication).
//  - st (Debian: stterm): -t; no directory option, the inherited one is used.
//  - sakura: --title= (a hidden option: "Set window title" in the
//    program's option table, absent from --help), --working-directory=
//    (--help); one process per start.
//  - terminology: --title=, --current-directory= (--help); -e defaults to
//    $SHELL.
//  - wezterm: start --cwd= --always-new-process (the start subcommand's
//    options); no title option.
//
// The display column was found by running each terminal Debian 12 ships,
// with its own session bus, under weston with only WAYLAND_DISPLAY set, and
// looking for its window in the compositor's list of top-level windows
// (weston-debug scene-graph), not merely for a live process:
//  - X11: xterm and stterm exit 1 ("can't open display"); urxvt tries the
//    X server ":0" in DISPLAY's place, and opens no Wayland window.
//  - X11UnlessQtWayland: konsole and qterminal abort in Qt's xcb plugin,
//    and open a Wayland window once XDG_SESSION_TYPE=wayland is set (Qt's
//    own choice; its Wayland plugin is Debian's qtwayland5).
//  - Any: the GTK 3 terminals (gnome-terminal, xfce4-terminal,
//    mate-terminal, lxterminal, tilix, terminator, sakura), alacritty,
//    kitty and terminology open a Wayland window.
//  - Wayland: foot. wezterm (not in Debian) is not checked and left Any.
// Never destroyed: the drop worker may still be choosing a terminal when the
// window's thread ends the process, and exit must not free the table under it.
const std::vector<TerminalInfo> &Table() {
    static const std::vector<TerminalInfo> &table = *new std::vector<TerminalInfo>{
        {"gnome-terminal", nullptr, {"--title="}, {"--working-directory="}, nullptr, {}, true, ";", Passwd, "--"},
        {"konsole", nullptr, {"-p", "tabtitle="}, {"--workdir="}, "--separate", {}, true, ";%", Environment, "-e",
         X11UnlessQtWayland},
        {"xfce4-terminal", nullptr, {"--title="}, {"--working-directory="}, "--disable-server",
         {"--dynamic-title-mode=none"}, true, "", Environment, "-x"},
        {"mate-terminal", nullptr, {"--title="}, {"--working-directory="}, "--disable-factory", {}, true, "", Passwd,
         "-x"},
        {"lxterminal", nullptr, {"--title="}, {"--working-directory="}, "--no-remote", {}, true, ",", Environment,
         nullptr},
        {"qterminal", nullptr, {"-qwindowtitle"}, {"--workdir="}, nullptr, {}, true, "", Environment, nullptr,
         X11UnlessQtWayland},
        {"tilix", nullptr, {"--title="}, {"--working-directory="}, "--new-process", {}, true, "", Passwd, "-e"},
        {"terminator", nullptr, {"--title="}, {"--working-directory="}, "--no-dbus", {}, true, "", Passwd, "-x"},
        {"alacritty", nullptr, {"--title="}, {"--working-directory="}, nullptr, {}, true, "", Environment, "-e"},
        {"kitty", nullptr, {"--title="}, {"--directory="}, nullptr, {}, true, "", Passwd, ""},
        {"foot", nullptr, {"--title="}, {"--working-directory="}, nullptr, {"--override=locked-title=yes"}, true, "",
         Environment, nullptr, Wayland},
        {"wezterm", "start", {}, {"--cwd="}, "--always-new-process", {}, true, "", Environment, "--"},
        {"sakura", nullptr, {"--title="}, {"--working-directory="}, nullptr, {}, true, "", Environment, nullptr},
        {"terminology", nullptr, {"--title="}, {"--current-directory="}, nullptr, {}, true, "", Environment, nullptr},
        {"urxvt", nullptr, {"-T"}, {"-cd"}, nullptr, {}, false, "", Environment, "-e", X11},
        {"rxvt-unicode", nullptr, {"-T"}, {"-cd"}, nullptr, {}, false, "", Environment, "-e", X11},
        {"st", nullptr, {"-t"}, {}, nullptr, {}, false, "", Environment, "-e", X11},
        {"stterm", nullptr, {"-t"}, {}, nullptr, {}, false, "", Environment, "-e", X11},
        {"xterm", nullptr, {"-T"}, {}, nullptr, {"-xrm", "*allowTitleOps: false", "-xrm", "*titleEncoding: UTF8_STRING"},
         true, "", Environment, "-e", X11},
    };
    return table;
}

// Adds one option with its value, in the flag's own form.
void AddOption(std::vector<std::string> &argv, const ValueOption &opt, const std::string &value) {
    if (opt.flag == nullptr) return;
    size_t n = std::strlen(opt.flag);
    if (n > 0 && opt.flag[n - 1] == '=') {
        argv.push_back(std::string(opt.flag) + opt.valuePrefix + value);
    } else {
        argv.emplace_back(opt.flag);
        argv.push_back(opt.valuePrefix + value);
    }
}

// The look-alike that replaces a reserved character in a title.
const char *LookAlike(char c) {
    switch (c) {
    case ';': return "\xEF\xBC\x9B";  // U+FF1B fullwidth semicolon
    case '%': return "\xEF\xBC\x85";  // U+FF05 fullwidth percent sign
    case ',': return "\xEF\xBC\x8C";  // U+FF0C fullwidth comma
    default: return "?";
    }
}

}  // namespace

std::span<const TerminalInfo> KnownTerminals() { return Table(); }

const TerminalInfo *FindTerminal(std::string_view program) {
    size_t slash = program.rfind('/');
    std::string_view name = slash == std::string_view::npos ? program : program.substr(slash + 1);
    constexpr std::string_view kWrapper = ".wrapper";
    if (name.size() > kWrapper.size() && name.ends_with(kWrapper)) name.remove_suffix(kWrapper.size());
    for (const TerminalInfo &info : Table()) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

std::string TitleFor(const TerminalInfo &info, std::string_view title) {
    // Names are in the locale's codeset; a terminal that needs UTF-8 gets
    // them converted, the others get the locale's bytes.
    std::string out = info.utf8Title ? LocaleToUtf8(title) : std::string(title);
    if (*info.titleReserved == '\0') return out;
    std::string safe;
    safe.reserve(out.size());
    for (char c : out) {
        if (std::strchr(info.titleReserved, c) != nullptr && c != '\0') {
            safe += LookAlike(c);
        } else {
            safe += c;
        }
    }
    return safe;
}

std::vector<std::string> BuildTerminalArgv(const TerminalInfo *info, const TerminalRequest &request) {
    std::vector<std::string> argv;
    argv.push_back(request.program);
    if (info == nullptr) return argv;
    if (info->subcommand) argv.emplace_back(info->subcommand);
    if (info->newProcess) argv.emplace_back(info->newProcess);
    for (const char *arg : info->extra) argv.emplace_back(arg);
    AddOption(argv, info->title, TitleFor(*info, request.title));
    if (!request.directory.empty()) AddOption(argv, info->directory, request.directory);
    if (!request.shell.empty() && info->execute != nullptr) {
        if (*info->execute != '\0') argv.emplace_back(info->execute);
        argv.push_back(request.shell);
    }
    return argv;
}

}  // namespace pm
