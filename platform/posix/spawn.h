// How a session's program is started: posix_spawn in a new session, with
// default signal dispositions, an empty signal mask and only the standard
// descriptors that are safe to pass on.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pm {

// Starts argv[0] with argv and envp in a new session, with default signal
// dispositions, an empty signal mask and only descriptors 0 to 2 open (a
// closed one, a pipe, or a socket that does not lead to a named socket gets
// /dev/null). posix_spawn creates the child without copying the caller and
// reports a failed exec as its result, and it is safe in a process with
// threads. A dir that is not empty is entered by the child before the exec,
// and so is the folder dirFd when it is not -1 (a folder with no name the
// child could use).
// Returns 0 and the pid, or an errno.
int Spawn(const std::vector<std::string> &argv, const std::vector<std::string> &envp, pid_t *pid,
          const std::string &dir = {}, int dirFd = -1);

}  // namespace pm
