// Whether an X display answers, asked with a time limit. Xlib's own opening
// waits for the server's reply to the connection set-up without any limit,
// so a server that accepts connections but never replies (stopped, or a
// socket that some other program listens on) would hang Pathmoor for good.
// The probe makes the same connection and sends the same set-up request,
// and gives up when no reply has come within the limit.
// It is plain POSIX (hence pm::posix), but only the display module asks it,
// before it opens the display, so it is built into the module alone.
#pragma once

#include <string>

namespace pm::posix {

// How long the display may take to answer the connection set-up: a local
// server answers in milliseconds even on a busy machine, and a display
// forwarded over a network within a few round trips, so three seconds is
// generous for any display in working order and short enough that a user
// waiting for a terminal is not left wondering.
constexpr int kDisplayAnswerMs = 3000;

enum class DisplayAnswer {
    kAnswers,    // the server replied to the set-up (accepted or refused it)
    kSilent,     // connected, or stuck connecting, with no reply in time
    kNoServer,   // nothing to connect to, or the connection was refused
    kUnknown,    // a display name the probe cannot read; Xlib decides
};

struct DisplayProbeResult {
    DisplayAnswer answer = DisplayAnswer::kUnknown;
    std::string where;  // what was connected to, for messages
};

// How many descriptors must be free for the display to open and work: its
// X connection, FLTK's wake-up pipe, the font file that stays open, and
// fontconfig's configuration and cache files while it first reads them
// (without them FLTK ends the process), with some to spare for the launches
// that follow (each start watches its terminal). The window needs about
// half as many; under a limit this low the display is not opened at all.
constexpr long kDisplayDescriptors = 12;

// How many more descriptors the process may open under its soft limit
// (RLIMIT_NOFILE), given those open now under it (one open above the limit
// takes no number the process could be given); *limit receives the limit.
long FreeDescriptors(long *limit);

// Connects to the display named as in $DISPLAY ([protocol/][host]:number
// [.screen]) and waits at most timeoutMs for the reply to the set-up.
DisplayProbeResult ProbeDisplay(const std::string &name, int timeoutMs = kDisplayAnswerMs);

}  // namespace pm::posix
