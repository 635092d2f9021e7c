#!/usr/bin/env bash
# The man page renders without a single warning from man and groff, names
# the right version, has the sections a reader looks for, and quotes the
# program's own texts exactly.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
src=$1 version=$2
page=$src/docs/pathmoor.1
[[ -f "$page" ]] || fail "no man page at $page"
export LC_ALL=C.UTF-8 MANPAGER=cat PAGER=cat

err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l failed: $err"
[[ -z "$err" ]] || fail "man -l warns: $err"
err=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed: $err"
[[ -z "$err" ]] || fail "groff warns: $err"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)

th=$(grep -m1 '^\.TH ' "$page")
[[ "$th" == *"\"Pathmoor $version\""* ]] || fail "the .TH line does not name Pathmoor $version: $th"

for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" DIAGNOSTICS FILES EXAMPLES; do
  grep -qx "$section" <<<"$text" || fail "no $section section"
done
# No line runs past the 80 columns it was rendered for.
long=$(awk 'length($0) > 80' <<<"$text")
[[ -z "$long" ]] || fail "lines longer than 80 columns: $long"

# The texts the page quotes are the ones the program uses.
literal() {
  local found
  found=$(grep -rhoF -- "$1" "$src/launch" "$src/window" 2>/dev/null | head -n1) || true
  [[ -n "$found" ]] || fail "the program has no literal '$1' any more"
}
literal '"DosQueryPathInfo error: return code = %ld"'
grep -qF 'DosQueryPathInfo error: return code = N' <<<"$text" ||
  fail "the page does not show the error message"
literal '"Command Prompt - "'
grep -qF '"Command Prompt - "' <<<"$text" || fail "the page does not show the title prefix"
grep -qF '"pathmoor: cannot open a command window:"' <<<"$text" ||
  fail "the page does not show the session's error line"
grep -rqF 'cannot open a command window: ' "$src/platform/posix" ||
  fail "the session no longer reports 'cannot open a command window: '"

# Every terminal Pathmoor knows by name is listed, so the page's order of
# terminals stays the program's.
table=$src/platform/posix/terminals.cpp
[[ -f "$table" ]] || fail "no table of terminals at $table"
mapfile -t names < <(grep -oE '^[[:space:]]*\{"[a-z0-9-]+",' "$table" | grep -oE '[a-z0-9-]+')
[[ ${#names[@]} -ge 5 ]] || fail "could not read the names of the terminal table (${#names[@]} found)"
flat=$(tr -s ' \n' '  ' <<<"$text")
for name in "${names[@]}"; do
  grep -qE "(^|[ (,])$name([ ,.;)]|\(1\)|$)" <<<"$flat" || fail "the page does not list the terminal $name"
done

# Every return code the page explains is one the path query can give: it is
# named in the errno table or returned by the POSIX kernel itself.
codes=$(awk '/^\.SH DIAGNOSTICS/ { on = 1; next } /^\.SH/ { on = 0 }
             on && prev == ".TP" && /^\.B [0-9]+$/ { print $2 } { prev = $0 }' "$page")
[[ -n "$codes" ]] || fail "the page explains no return codes"
query=$(awk '/PosixKernel::QueryPathInfo\(/ { on = 1 } on { print } on && /^}/ { exit }' \
          "$src/platform/posix/kernel_posix.cpp")
[[ -n "$query" ]] || fail "cannot find the path query in kernel_posix.cpp"
for code in $codes; do
  name=$(awk -v c="$code" '$1 == "#define" && $2 ~ /^ERROR_/ && $3 == c { print $2 }' \
           "$src/platform/include/platform/doscalls.h")
  [[ -n "$name" ]] || fail "code $code is not defined in doscalls.h"
  { grep -qw "$name" "$src/platform/posix/errors.cpp" || grep -qw "$name" <<<"$query"; } ||
    fail "the page explains $code ($name), which the path query never returns"
done
echo "man page ok: $page"
