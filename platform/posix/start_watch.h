// Starting a session's program and watching it for a short time: whether it
// ended at once with a failure (a terminal that cannot run here), ended
// well, or still runs; and running a short-lived helper (the tmux client)
// to its end, within a time limit.
#pragma once

#include <string>
#include <vector>

namespace pm {

// Starts argv (argv[0] is the absolute program path) detached: in a new
// session, with default signal dispositions, an empty signal mask and only
// descriptors 0 to 2 open; then waits up to graceMs for it to end. Returns 0
// when it is still running at the end of the wait (a thread of its own
// reaps it later, so no zombie is left), has exited with status 0 (a
// launcher that handed over) or was ended from outside (SIGHUP, SIGINT,
// SIGKILL, SIGTERM: it ran, and someone closed it); ECHILD, with the wait
// status in *status, when it exited with another status or was killed by
// another signal (an abort) within the wait; or the errno
// that made the start fail. *pid is the program's pid once it was executed.
// A dir that is not empty is the directory the program starts in, and a
// dirFd that is not -1 the folder it starts in by descriptor (else it
// inherits the caller's).
int SpawnChecked(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int graceMs, int *pid,
                 int *status, const std::string &dir = {}, int dirFd = -1);

// How a child that ended within the wait ended, for a report: "exited at
// once with status N" or "killed by signal N at once".
std::string DescribeEnd(int status);

// Runs argv as a direct child (in dir, unless empty, or dirFd, unless -1) and waits for it, up
// to timeoutMs; a child still running then is killed and reaped, and the
// result is ETIMEDOUT. Returns 0 with its exit status in *status, or the
// errno of a failed start.
int RunAndWait(const std::vector<std::string> &argv, const std::vector<std::string> &envp, int timeoutMs,
               int *status, const std::string &dir = {}, int dirFd = -1);

}  // namespace pm
