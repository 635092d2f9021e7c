#!/usr/bin/env bash
# Pathmoor's window next to the least FLTK program that paints the same:
# time from process start to the first painted frame, and resident memory
# and open descriptors of the idle window, fresh and after many drops.
#
#   bench/display_bench.sh BUILD_DIR [RUNS] [DROPS]
#
# Uses $DISPLAY when set, else a private Xvfb. Drops go through the test
# drag source, and each launch starts a stand-in terminal.
set -euo pipefail
build=$(cd "${1:?usage: display_bench.sh BUILD_DIR [RUNS] [DROPS]}" && pwd)
runs=${2:-20}
drops=${3:-1000}
pathmoor=$build/pathmoor
minimal=$build/bench/fltk_minimal
first_paint=$build/bench/first_paint
source_tool=$build/tests/xdnd_source
terminal=$build/tests/stub_terminal

if [[ -z "${DISPLAY:-}" ]]; then
  for n in $(seq 150 190); do
    if [[ ! -e /tmp/.X11-unix/X$n && ! -e /tmp/.X$n-lock ]]; then disp=":$n"; break; fi
  done
  Xvfb "$disp" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true' EXIT
  for _ in $(seq 1 100); do [[ -e /tmp/.X11-unix/X${disp#:} ]] && break; sleep 0.05; done
  export DISPLAY=$disp
fi
work=$(mktemp -d)
trap 'rm -rf "$work"; [[ -n "${xvfb:-}" ]] && { kill $xvfb 2>/dev/null; wait $xvfb 2>/dev/null || true; }' EXIT
export TERMINAL=$terminal PATHMOOR_STUB_RECORD=$work/terminal.record

echo "== Start-up: process start to first painted frame ($runs runs each, alternating, median)"
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
: > "$work/t_fltk"; : > "$work/t_direct"; : > "$work/t_pm"
for ((i = 0; i < runs; i++)); do
  "$first_paint" 1 ff00ff "$minimal" | awk '/median/ {print $2}' >> "$work/t_fltk"
  "$first_paint" 1 ff00ff "$minimal" --direct-open | awk '/median/ {print $2}' >> "$work/t_direct"
  "$first_paint" 1 ff00ff "$pathmoor" | awk '/median/ {print $2}' >> "$work/t_pm"
done
m_fltk=$(median < "$work/t_fltk")
m_direct=$(median < "$work/t_direct")
m_pm=$(median < "$work/t_pm")
echo "minimal FLTK program:                $m_fltk ms"
echo "minimal FLTK program, direct open:   $m_direct ms"
echo "pathmoor:                            $m_pm ms"
awk -v a="$m_pm" -v b="$m_fltk" 'BEGIN { printf "ratio to the minimal program: %.2f (target <= 1.20)\n", a / b }'
awk -v a="$m_pm" -v b="$m_direct" 'BEGIN { printf "ratio to the direct-open one: %.2f\n", a / b }'

window_of() {  # the mapped top-level window of a process
  local pid=$1 w
  for _ in $(seq 1 200); do
    for w in $(xdotool search --pid "$pid" '.*' 2>/dev/null); do
      if xprop -id "$w" _NET_WM_PID 2>/dev/null | grep -q "= $pid\$" &&
         xwininfo -id "$w" 2>/dev/null | grep -q IsViewable; then echo "$w"; return 0; fi
    done
    sleep 0.05
  done
  return 1
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
fds() { ls "/proc/$1/fd" | wc -l; }

echo "== Memory of the idle window"
"$minimal" & mpid=$!
window_of $mpid >/dev/null; sleep 1
rss_min=$(rss_kb $mpid)
kill $mpid; wait $mpid 2>/dev/null || true

mkdir -p "$work/drop target"
: > "$work/drop target/file.txt"
"$pathmoor" & ppid=$!
win=$(window_of $ppid); sleep 1
rss_idle=$(rss_kb $ppid); fd_idle=$(fds $ppid)
drop_many() {
  local n=$1 i
  for ((i = 0; i < n; i++)); do
    "$source_tool" --window "$win" --uri-list "file://$work/drop%20target/file.txt"$'\r\n' >/dev/null ||
      { echo "drop $i failed" >&2; return 1; }
  done
  sleep 1
}
drop_many 100
rss_100=$(rss_kb $ppid); fd_100=$(fds $ppid)
rest=$((drops > 100 ? drops - 100 : 0))
drop_many $rest
rss_n=$(rss_kb $ppid); fd_n=$(fds $ppid)
# Ended by a signal: a window destroyed by another client is taken for a
# lost display, and the bench has no window manager to close it.
kill $ppid 2>/dev/null; wait $ppid 2>/dev/null || true

echo "minimal FLTK program:              RSS $rss_min kB"
echo "pathmoor idle:                     RSS $rss_idle kB, $fd_idle descriptors"
echo "pathmoor after 100 drops:          RSS $rss_100 kB, $fd_100 descriptors"
echo "pathmoor after $((100 + rest)) drops:         RSS $rss_n kB, $fd_n descriptors"
awk -v a="$rss_100" -v b="$rss_min" 'BEGIN { printf "difference after 100 drops: %d kB (target <= 2048)\n", a - b }'
