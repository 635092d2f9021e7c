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

// Starts argv (argv[0] is the absolute program path) detached: in a new
// session, with default signal dispositions, an empty signal mask and only
// descriptors 0 to 2 open; then waits up to graceMs for it to end. Returns 0
// when it is still running at the end of the wait (a thread of its own
// reaps it later, so no zombie is left) or has exited with status 0 (a
// launcher that handed over); ECHILD, with the wait status in *status, when
// it exited with another status or was killed within the wait; or the errno
// that made the start fail. *pid is the program's pid once it was executed.
int SpawnChecked(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int graceMs, int *pid,
                 int *status);

// How a child that ended within the wait ended, for a report: "exited at
// once with status N" or "killed by signal N at once".
std::string DescribeEnd(int status);

// The environment for a session: the caller's, less DESKTOP_STARTUP_ID and
// DESKTOP_AUTOSTART_ID, with PWD set to pwd (removed when pwd is empty) and
// SHELL set to shell.
std::vector<std::string> SessionEnvironment(const std::string &pwd, const std::string &shell);

}  // namespace pm
