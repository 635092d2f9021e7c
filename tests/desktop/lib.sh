# Shared helpers for the desktop tests (sourced, not run).
fail() { echo "FAIL: $*" >&2; exit 1; }

# desktop_key FILE GROUP KEY: the value of KEY in [GROUP] of a desktop
# entry, or nothing (and status 1) when it is missing.
desktop_key() {
  awk -v group="[$2]" -v key="$3" '
    /^\[/ { in_group = ($0 == group); next }
    in_group && index($0, key "=") == 1 { print substr($0, length(key) + 2); found = 1; exit }
    END { exit found ? 0 : 1 }' "$1"
}

# wait_for_file FILE: waits up to ten seconds for FILE to appear.
wait_for_file() {
  local i
  for i in $(seq 1 200); do
    [[ -e "$1" ]] && return 0
    sleep 0.05
  done
  return 1
}

# record_field RECORD KEY: the values of KEY in the stand-in terminal's
# RECORD (tests/tools/stub_terminal.c: NUL-terminated KEY=VALUE fields), one
# a line.
record_field() {
  local field
  while IFS= read -r -d '' field; do
    [[ "$field" == "$2="* ]] && printf '%s\n' "${field#"$2="}"
  done <"$1"
  return 0
}

# run_with_stub PROGRAM DIR PATH RECORD: runs the installed PROGRAM on PATH
# from DIR with the stand-in terminal as $TERMINAL and checks it exits 0.
run_with_stub() {
  local program=$1 from=$2 path=$3 record=$4
  [[ -n "${PATHMOOR_TEST_DISPLAY:-}" ]] ||
    fail "PATHMOOR_TEST_DISPLAY is not set: run the tests through scripts/run-tests.sh"
  local rc=0
  (cd "$from" && env -u TMUX DISPLAY="$PATHMOOR_TEST_DISPLAY" TERMINAL="$STUB" \
      PATHMOOR_STUB_RECORD="$record" "$program" "$path") || rc=$?
  [[ $rc -eq 0 ]] || fail "$program exited with $rc"
  wait_for_file "$record" || fail "no terminal was started by $program for $path"
}

# check_window_route PROGRAM TMPDIR: starts PROGRAM without an argument on
# the test display and checks that its window, titled Pathmoor, appears:
# the display module was found where the install put it. The window is
# found by the process id, so parallel tests cannot be mistaken for it.
check_window_route() {
  local program=$1 tmp=$2 pid found="" i w
  [[ -n "${PATHMOOR_TEST_DISPLAY:-}" ]] ||
    fail "PATHMOOR_TEST_DISPLAY is not set: run the tests through scripts/run-tests.sh"
  # A drop that strays onto the window starts only the stub terminal.
  DISPLAY="$PATHMOOR_TEST_DISPLAY" TERMINAL="$STUB" PATHMOOR_STUB_RECORD="$tmp/window.record" \
    "$program" 2>"$tmp/window.err" &
  pid=$!
  for i in $(seq 1 100); do
    for w in $(DISPLAY="$PATHMOOR_TEST_DISPLAY" xdotool search --pid "$pid" 2>/dev/null); do
      [[ "$(DISPLAY="$PATHMOOR_TEST_DISPLAY" xdotool getwindowname "$w" 2>/dev/null)" == Pathmoor ]] && found=$w
    done
    [[ -n "$found" ]] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  [[ -n "$found" ]] || fail "$program showed no window titled Pathmoor: $(cat "$tmp/window.err")"
  ! grep -q 'cannot load the display' "$tmp/window.err" || fail "$program: $(cat "$tmp/window.err")"
}

# check_autostart PROGRAM ENTRY TMPDIR: starts the autostart ENTRY as a
# session does, with no file (GLib's launcher, which GNOME's session and
# others use), and checks that PROGRAM's drop window appears, and that no
# terminal and no message box do.
check_autostart() {
  local program=$1 entry=$2 tmp=$3 out w pid found="" i
  out=$(desktop-file-validate "$entry" 2>&1) || fail "the autostart entry is not valid: $out"
  grep -qE '^(Hidden=true|OnlyShowIn=|NotShowIn=)' "$entry" && fail "the autostart entry is hidden or limited to some desktops"
  (cd "$tmp" && env -u TMUX PATH="$(dirname "$program"):$PATH" DISPLAY="$PATHMOOR_TEST_DISPLAY" TERMINAL="$STUB" \
      PATHMOOR_STUB_RECORD="$tmp/autostart.record" gio launch "$entry") >"$tmp/autostart.log" 2>&1 ||
    fail "gio launch of the autostart entry failed: $(cat "$tmp/autostart.log")"
  # The launcher does not wait for the program; its window names its process.
  for i in $(seq 1 100); do
    for w in $(DISPLAY="$PATHMOOR_TEST_DISPLAY" xdotool search --name '^Pathmoor$' 2>/dev/null); do
      pid=$(DISPLAY="$PATHMOOR_TEST_DISPLAY" xdotool getwindowpid "$w" 2>/dev/null) || continue
      [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$program" ]] && found=$pid
    done
    [[ -n "$found" ]] && break
    sleep 0.1
  done
  [[ -n "$found" ]] || fail "the autostart entry showed no Pathmoor window: $(cat "$tmp/autostart.log")"
  sleep 0.5
  local boxes
  boxes=$(DISPLAY="$PATHMOOR_TEST_DISPLAY" xdotool search --all --pid "$found" --class PathmoorBox 2>/dev/null || true)
  kill "$found" 2>/dev/null || true
  for i in $(seq 1 50); do kill -0 "$found" 2>/dev/null || break; sleep 0.1; done
  [[ -z "$boxes" ]] || fail "the autostart entry showed a message box"
  [[ ! -e "$tmp/autostart.record" ]] || fail "the autostart entry started a terminal in $(record_field "$tmp/autostart.record" cwd)"
}
