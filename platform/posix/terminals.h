// The terminal emulators the Linux session manager knows, and how each is
// told the title, the working directory and to run in a process of its own.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pm {

// Where a terminal takes the shell it runs when no program is named.
enum class ShellSource {
    Environment,  // $SHELL, then the password entry
    Passwd,       // the password entry, ignoring $SHELL
};

// One option that carries a value. A flag ending in '=' takes its value in
// the same argv element ("--title=VALUE"); any other flag takes it in the
// next element, behind valuePrefix ("-p" "tabtitle=VALUE"). Values given in
// the next element never start with a dash here: titles start with the
// title prefix and directories with a slash.
struct ValueOption {
    const char *flag = nullptr;
    const char *valuePrefix = "";
};

// The displays a terminal opens its window on.
enum class DisplayNeed {
    Any,      // an X display or a Wayland one
    X11,      // an X client only: passed over without DISPLAY
    Wayland,  // a Wayland client only: passed over without WAYLAND_DISPLAY
    // A Qt 5 program: Qt picks X unless it is told to use Wayland
    // (QT_QPA_PLATFORM, or XDG_SESSION_TYPE=wayland outside GNOME), so
    // without DISPLAY it runs only when told.
    X11UnlessQtWayland,
};

struct TerminalInfo {
    const char *name;              // the program's file name
    const char *subcommand;        // a word that must come first, or null
    ValueOption title;             // sets the window title, or no flag
    ValueOption directory;         // sets the shell's working directory, or no flag
    const char *newProcess;        // forces a process of its own, or null
    std::vector<const char *> extra;  // further fixed arguments
    bool utf8Title;                // refuses or mangles a title that is not UTF-8
    const char *titleReserved;     // characters with a meaning of their own in the title value
    ShellSource shell;
    const char *execute;           // the rest of argv is the program to run ("": the first word after
                                   // the options is), or null
    DisplayNeed display = DisplayNeed::Any;  // the displays it can open its window on
};

// The table, in the order a probe of PATH tries them (xterm last).
std::span<const TerminalInfo> KnownTerminals();

// The table's row for a program's file name (a path's last component, with a
// Debian ".wrapper" suffix dropped), or null for an unknown terminal.
const TerminalInfo *FindTerminal(std::string_view program);

// What a start asks of the terminal.
struct TerminalRequest {
    std::string program;    // absolute path of the terminal
    std::string title;      // the session title, as given
    std::string directory;  // absolute working directory, or empty
    std::string shell;      // a shell to name explicitly, or empty
};

// The terminal's whole argument vector, argv[0] first. An unknown terminal
// (info null) gets no options at all and relies on the inherited directory.
std::vector<std::string> BuildTerminalArgv(const TerminalInfo *info, const TerminalRequest &request);

// The title as a terminal accepts it: a lossy UTF-8 copy for terminals that
// need UTF-8, with the characters the terminal reads as syntax replaced by
// look-alikes, so a directory name can never add options or tabs.
std::string TitleFor(const TerminalInfo &info, std::string_view title);

}  // namespace pm
