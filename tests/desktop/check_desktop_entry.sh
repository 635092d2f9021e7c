#!/usr/bin/env bash
# The desktop entry passes desktop-file-validate without a word and carries
# what menus need: the argument route for a path chosen under "Open With"
# (it claims no type), and an action that starts the drop window.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
entry=$1
[[ -f "$entry" ]] || fail "no desktop entry at $entry"

out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed: $out"
[[ -z "$out" ]] || fail "desktop-file-validate has remarks: $out"

main="Desktop Entry"
expect() {
  local group=$1 key=$2 want=$3 got
  got=$(desktop_key "$entry" "$group" "$key") || fail "[$group] has no $key"
  [[ "$got" == "$want" ]] || fail "[$group] $key is '$got', want '$want'"
}
expect "$main" Type Application
expect "$main" Name Pathmoor
expect "$main" Icon pathmoor
expect "$main" Terminal false
# %f hands one local path as the first argument, and nothing when started
# from the menu, which then shows the drop window.
expect "$main" Exec "pathmoor %f"

# No MimeType at all: a type listed there makes Pathmoor a registered
# handler, and GLib's default for folders where none is written down.
if mimes=$(desktop_key "$entry" "$main" MimeType); then
  fail "the entry lists MimeType '$mimes'; it must claim no type"
fi
categories=$(desktop_key "$entry" "$main" Categories) || fail "no Categories"
[[ ";$categories" == *";System;"* ]] || fail "Categories '$categories' lacks System"

# Every listed action has its group, and one of them starts the drop
# window: the program with no argument at all.
actions=$(desktop_key "$entry" "$main" Actions) || fail "no Actions"
drop_window=0
IFS=';' read -ra names <<<"$actions"
for a in "${names[@]}"; do
  [[ -n "$a" ]] || continue
  desktop_key "$entry" "Desktop Action $a" Name >/dev/null || fail "action $a has no Name"
  exec_line=$(desktop_key "$entry" "Desktop Action $a" Exec) || fail "action $a has no Exec"
  [[ "$exec_line" == "pathmoor" ]] && drop_window=1
done
[[ $drop_window -eq 1 ]] || fail "no action starts the drop window (Exec=pathmoor)"
echo "desktop entry ok: $entry"
