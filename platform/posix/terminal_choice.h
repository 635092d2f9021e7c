// Which terminal emulator a session runs in: $TERMINAL, what the user chose
// (their lists of preferred terminals, their desktop's settings), what the
// system chose (the system's settings and lists, xdg-terminal-exec),
// x-terminal-emulator, then a probe of PATH. Where the choices are written
// down is terminal_sources.h; how each terminal is told the title and
// directory is in terminals.h.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "posix/terminals.h"

namespace pm {

// The absolute path of an executable program: a name with a slash must be an
// absolute path; a bare name is looked up in the absolute entries of PATH
// (empty and relative entries are skipped, since the current directory is
// the target directory when a session starts). Empty when not found.
std::string ResolveProgram(std::string_view name);

// A terminal to try: the program to run and its row in the table (null for
// an unknown terminal). A desktop entry adds what its Exec line puts before
// the terminal's own options (a Flatpak's "run ... APP"; all of an unknown
// terminal's arguments) and, for an unknown terminal, the options the entry
// names for the title, the directory and a program to run.
struct TerminalChoice {
    std::string program;
    const TerminalInfo *info = nullptr;
    std::vector<std::string> launcher;
    std::string titleOption, dirOption, execOption;
};

// The whole argument vector for a choice: the table's options for a known
// terminal (after the launcher's arguments), else the entry's options.
std::vector<std::string> BuildChoiceArgv(const TerminalChoice &choice, const TerminalRequest &request);

// Whether the choice must be told the shell to run: a terminal that takes
// the password entry's shell, or an unknown one whose setting names the
// option that runs a program.
bool NamesShell(const TerminalChoice &choice);

// Offers the terminals to try, in the order docs/session.md gives ($TERMINAL,
// the user's choices, the system's, x-terminal-emulator, then a probe of
// PATH with the desktop's own terminal first and xterm last), each program
// once, until tryOne returns true. Each source that gave nothing adds a note
// to *notes for the error line. Returns whether tryOne accepted one.
bool ForEachTerminal(const std::function<bool(const TerminalChoice &)> &tryOne, std::vector<std::string> *notes);

}  // namespace pm
