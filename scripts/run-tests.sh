#!/usr/bin/env bash
# Runs every test of a build directory. Tests that need a display get a
# private X server (Xvfb) that this script starts and stops; a person's own
# display is never used.
set -euo pipefail
build=${1:-build}
shift || true

# Xvfb picks a free display number itself and writes it to a pipe once it
# listens (-displayfd): choosing one here could race with another server
# starting at the same moment, and the tests would then run on that one.
# -noreset: without it the server resets whenever its last client leaves,
# and a test that connects during the reset finds no display.
numfile=$(mktemp /tmp/pm-xvfb-XXXXXX)
exec {numfd}>"$numfile"
Xvfb -displayfd "$numfd" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec {numfd}>&-
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null || true; rm -f "$numfile"' EXIT
for _ in $(seq 1 200); do
  [[ -s $numfile ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.05
done
number=$(tr -dc '0-9' <"$numfile")
rm -f "$numfile"
[[ -n "$number" ]] || { echo "run-tests: Xvfb did not start" >&2; exit 1; }
disp=":$number"

export PATHMOOR_TEST_DISPLAY="$disp"
unset DISPLAY WAYLAND_DISPLAY TMUX TERMINAL
# A TMPDIR of the run's own: what the tests leave there is theirs to answer
# for (scripts/test-tmpdir.sh, tests/leftovers.cmake).
"$(dirname "$0")/test-tmpdir.sh" ctest --test-dir "$build" --output-on-failure -j2 "$@"
