// Which terminal emulator a session runs in: $TERMINAL, xdg-terminal-exec,
// the desktop's settings, x-terminal-emulator, then a probe of PATH. This is
// the home for supporting another desktop setting; how each terminal is
// told the title and directory is in terminals.h.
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
// an unknown terminal).
struct TerminalChoice {
    std::string program;
    const TerminalInfo *info = nullptr;
};

// Offers the terminals to try, in order ($TERMINAL, xdg-terminal-exec, the
// desktop's settings file, x-terminal-emulator, then a probe of PATH with the
// desktop's own terminal first and xterm last), each program once, until
// tryOne returns true. Each source that gave nothing adds a note to *notes
// for the error line. Returns whether tryOne accepted one.
bool ForEachTerminal(const std::function<bool(const TerminalChoice &)> &tryOne, std::vector<std::string> *notes);

}  // namespace pm
