#!/usr/bin/env bash
# Makes the screenshots that the README and the AppStream entry show, under a
# private X server (Xvfb) with a window manager (openbox) that draws title
# bars, so they can be made again whenever the window changes:
#
#   scripts/screenshots.sh BUILD [OUTDIR]
#
# BUILD is a test build (make test builds build-test): it holds pathmoor, its
# display module and the test drag source. OUTDIR defaults to docs/.
#   screenshot-window.png    the drop window, as the window manager frames it
#   screenshot-terminal.png  the xterm that a drop of a file opened, titled
#                            "Command Prompt - " and the file's folder
# Before it saves the terminal's picture it reads the terminal's title on the
# X server and fails, saving nothing, unless it is exactly that.
# Needs Xvfb, openbox, xterm, xdotool, x11-utils and imagemagick.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: scripts/screenshots.sh BUILD [OUTDIR]}" && pwd)
out=${2:-$src/docs}
mkdir -p "$out"
out=$(cd "$out" && pwd)
for tool in Xvfb openbox xterm xdotool xwininfo xdpyinfo xprop import convert; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing" >&2; exit 1; }
done
pathmoor=$build/pathmoor
source_tool=$build/tests/xdnd_source
[[ -x "$pathmoor" && -x "$source_tool" ]] || { echo "screenshots: build $build lacks pathmoor or tests/xdnd_source" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/pathmoor-shots.XXXXXX")
pids=()
demo_root=""
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$tmp" ${demo_root:+"$demo_root"}
}
trap cleanup EXIT

# A display number that no X server holds: no lock file, no socket in the
# file system and none in the abstract namespace (an X server started with
# -nolock, such as a compositor's Xwayland, leaves only sockets). Another
# server may still take the number first; then the next one is tried.
display_is_free() {
  [[ ! -e /tmp/.X$1-lock && ! -e /tmp/.X11-unix/X$1 ]] && ! grep -q "@/tmp/.X11-unix/X$1\$" /proc/net/unix
}
xvfb=""
for n in $(seq 400 499); do
  display_is_free "$n" || continue
  # -noreset: otherwise the server resets when its last client (the probe
  # below, xsetroot) leaves, and a program connecting meanwhile finds none.
  Xvfb ":$n" -screen 0 800x480x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  for _ in $(seq 1 200); do
    [[ -e /tmp/.X11-unix/X$n ]] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$xvfb" 2>/dev/null && [[ -e /tmp/.X11-unix/X$n ]] && xdpyinfo -display ":$n" >/dev/null 2>&1; then
    pids+=("$xvfb")
    break
  fi
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  xvfb=""
done
[[ -n "$xvfb" ]] || { echo "screenshots: could not start Xvfb: $(cat "$tmp/xvfb.log")" >&2; exit 1; }
export DISPLAY=:$n

# A plain session: its own home, no settings of the person running this.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_RUNTIME_DIR=$tmp/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
xsetroot -solid '#3a6ea5' 2>/dev/null || true

# frame_of WINDOW: the window manager's frame around a client window.
frame_of() {
  local w=$1 parent root
  root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
  while :; do
    parent=$(xwininfo -tree -id "$w" | awk '/Parent window id:/ { print $4 }')
    [[ -z "$parent" || "$parent" == "$root" ]] && break
    w=$parent
  done
  echo "$w"
}

# wait_window NAME PID: the id of the window named NAME of process PID, once
# the window manager has framed it (a busy machine may take a while).
wait_window() {
  local name=$1 pid=$2 w
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || return 1
    for w in $(xdotool search --all --pid "$pid" --name "^$name\$" 2>/dev/null); do
      [[ "$(frame_of "$w")" != "$w" ]] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

# title_of WINDOW: the window's title as the window manager shows it, byte
# for byte: its _NET_WM_NAME, else its WM_NAME. xprop prints the bytes in
# hexadecimal, so none of its quoting stands in the way.
title_of() {
  local prop out byte hex esc title
  for prop in _NET_WM_NAME WM_NAME; do
    out=$(xprop -id "$1" -notype -f "$prop" 8x ' $0+\n' "$prop" 2>/dev/null) || continue
    [[ -z "$out" || "$out" == "$prop:"* ]] && continue  # "not found.", "no such atom"
    esc=""
    for byte in ${out#"$prop"}; do
      printf -v hex '\\x%02x' "${byte%,}"
      esc+=$hex
    done
    printf -v title '%b' "$esc"
    printf '%s\n' "$title"
    return 0
  done
  return 1
}

# uri_of PATH: the file URI of an absolute PATH, each byte other than an
# unreserved character or a slash escaped.
uri_of() {
  local LC_ALL=C path=$1 uri="file://" i c
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case "$c" in
      [A-Za-z0-9/._~-]) uri+=$c ;;
      *) printf -v c '%%%02X' "'$c"; uri+=$c ;;
    esac
  done
  printf '%s\n' "$uri"
}

# The folder to drop from: its path is the terminal's title, so it is a short
# one of its own, made here and removed at the end.
# Set only once made, so the clean-up never removes a folder that was there.
mkdir "${TMPDIR:-/tmp}/pathmoor-demo" || { echo "screenshots: ${TMPDIR:-/tmp}/pathmoor-demo exists; remove it first" >&2; exit 1; }
# Its name as the drop gives it to Pathmoor: absolute, with single slashes.
demo_root=$(cd "${TMPDIR:-/tmp}/pathmoor-demo" && pwd)
demo=$demo_root/Projects/website
mkdir -p "$demo"
: >"$demo/index.html"
: >"$demo/style.css"

env TERMINAL=xterm SHELL=/bin/sh PS1='$ ' "$pathmoor" >"$tmp/pathmoor.log" 2>&1 &
pm=$!
pids+=("$pm")
# describe_failure: what the X server shows, for a failure's message.
describe_failure() {
  echo "pathmoor $(kill -0 "$pm" 2>/dev/null && echo runs || echo ended), openbox $(kill -0 "$wm" 2>/dev/null && echo runs || echo ended) on $DISPLAY"
  xwininfo -root -children 2>&1 | sed -n '1,20p'
  cat "$tmp/pathmoor.log" "$tmp/openbox.log"
}
# The window manager starts once the window is up, and frames it as it
# takes over the screen: a window mapped while a window manager is still
# starting may be left unframed.
wm=""
for _ in $(seq 1 300); do
  [[ -n "$(xdotool search --all --onlyvisible --pid "$pm" --name '^Pathmoor$' 2>/dev/null)" ]] && break
  kill -0 "$pm" 2>/dev/null || break
  sleep 0.1
done
openbox >"$tmp/openbox.log" 2>&1 &
wm=$!
pids+=("$wm")
# The window manager is up once it names itself on the root window.
for _ in $(seq 1 200); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done
xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' ||
  { echo "screenshots: openbox did not start: $(cat "$tmp/openbox.log")" >&2; exit 1; }
win=$(wait_window Pathmoor "$pm") || { echo "screenshots: no framed Pathmoor window: $(describe_failure)" >&2; exit 1; }
xdotool windowmove "$(frame_of "$win")" 40 40
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 0.5
import -window "$(frame_of "$win")" "$tmp/window.png"

# Drop the file on the window, as a file manager does; the terminal opens in
# its folder.
"$source_tool" --window "$win" --uri-list "$(uri_of "$demo/index.html")" >"$tmp/drop.log" 2>&1 ||
  { echo "screenshots: the drop failed: $(cat "$tmp/drop.log")" >&2; exit 1; }
term=""
for _ in $(seq 1 300); do
  term=$(xdotool search --onlyvisible --name "^Command Prompt - " 2>/dev/null | head -n1) || true
  [[ -n "$term" ]] && break
  sleep 0.1
done
[[ -n "$term" ]] || { echo "screenshots: no terminal appeared: $(cat "$tmp/pathmoor.log")" >&2; exit 1; }
xdotool windowmove "$(frame_of "$term")" 280 40
sleep 0.3
xdotool windowactivate --sync "$term" 2>/dev/null || true
xdotool type --window "$term" --delay 20 $'pwd; ls\n'
sleep 0.7
# The picture shows the title Pathmoor gives a file's folder: "Command
# Prompt - " and the folder, without a trailing "/". Read it on the server,
# where the window manager reads it, just before the picture is taken.
want="Command Prompt - $demo"
title=""
for _ in $(seq 1 100); do
  title=$(title_of "$term") && [[ "$title" == "$want" ]] && break
  sleep 0.05
done
if [[ "$title" != "$want" ]]; then
  echo "screenshots: the terminal's title is wrong; no picture saved" >&2
  echo "  expected: $(printf '%q' "$want")" >&2
  echo "  on the X server: $(printf '%q' "$title") ($(xprop -id "$term" WM_NAME _NET_WM_NAME 2>&1 | tr '\n' ' '))" >&2
  exit 1
fi
import -window "$(frame_of "$term")" "$tmp/terminal.png"
echo "terminal title on the X server: $title"
xdotool windowkill "$term" 2>/dev/null || true

# Small files: no metadata, and a palette when the picture has few colours.
for name in window terminal; do
  convert "$tmp/$name.png" -strip "PNG8:$tmp/$name-8.png" 2>/dev/null || cp "$tmp/$name.png" "$tmp/$name-8.png"
  cp "$tmp/$name-8.png" "$out/screenshot-$name.png"
  echo "$out/screenshot-$name.png: $(identify -format '%wx%h' "$out/screenshot-$name.png"), $(stat -c %s "$out/screenshot-$name.png") bytes"
done
