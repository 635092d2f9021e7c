// The session manager on Linux: a windowed command session is a new
// terminal-emulator window running the user's shell in the current directory,
// or, with no graphical display, a new tmux window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/host.h"
#include "posix/terminal_choice.h"

namespace pm {

class LinuxSession final : public SessionService {
public:
    APIRET StartSession(const STARTDATA &sd, PULONG pidSession, PPID ppid) override;
};

// The pieces of a start, open to tests.

// Why path cannot be a session's shell ("not an absolute path", "not a
// regular file", or the errno text of stat or of the execute check), or
// empty when it can.
std::string ShellProblem(const std::string &path);

// The user's shell: $SHELL when it is an absolute path to an executable
// regular file, else the password entry's shell when that is one, else
// /bin/sh. When $SHELL is set and not used, *why says why
// ("$SHELL=VALUE cannot run (REASON)"); otherwise it is left empty.
std::string UserShell(std::string *why = nullptr);

// The environment for a session: the caller's, less DESKTOP_STARTUP_ID and
// DESKTOP_AUTOSTART_ID, with PWD set to pwd (removed when pwd is empty) and
// SHELL set to shell.
std::vector<std::string> SessionEnvironment(const std::string &pwd, const std::string &shell);

}  // namespace pm
