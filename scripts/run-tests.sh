#!/usr/bin/env bash
# Runs every test of a build directory. Tests that need a display get a
# private X server (Xvfb) that this script starts and stops; a person's own
# display is never used.
set -euo pipefail
build=${1:-build}
shift || true

disp=""
for n in $(seq 90 140); do
  if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then disp=":$n"; break; fi
done
[[ -n "$disp" ]] || { echo "run-tests: no free X display number" >&2; exit 1; }

# -noreset: without it the server resets whenever its last client leaves, and
# a test that connects during the reset finds no display.
Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; wait $xvfb_pid 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  [[ -e /tmp/.X11-unix/X${disp#:} ]] && break
  sleep 0.05
done

export PATHMOOR_TEST_DISPLAY="$disp"
unset DISPLAY WAYLAND_DISPLAY TMUX TERMINAL
ctest --test-dir "$build" --output-on-failure -j2 "$@"
