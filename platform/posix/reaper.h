// Reaping the session programs Pathmoor started: a session is independent
// of Pathmoor, but while Pathmoor runs the terminal is its child, and its
// end must never leave a zombie however long the program runs.
#pragma once

#include <sys/types.h>

namespace pm {

// Waits for the child pid to end (through interruptions) and reaps it;
// stores its wait status in *status unless status is null.
void WaitReap(pid_t pid, int *status);

// Reaps the child pid once it ends, from a small detached thread that takes
// no signal meant for the program's own threads. When no thread can be
// started, the child is kept on a list for ReapLeftovers.
void ReapWhenDone(pid_t pid);

// Reaps those children on the list of ReapWhenDone that have ended (or are
// gone); called before each start.
void ReapLeftovers();

}  // namespace pm
