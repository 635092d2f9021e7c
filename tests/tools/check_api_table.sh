#!/usr/bin/env bash
# The table of platform calls in docs/architecture.md must be the one that
# docs/api-table.sh makes from the code today: a call added, moved or
# removed without the table following fails here, with the difference.
set -euo pipefail
cd "$(dirname "$0")/../.."
git rev-parse --is-inside-work-tree >/dev/null 2>&1 || { echo "not a git checkout: the table is made from git's file list" >&2; exit 77; }
made=$(docs/api-table.sh)
written=$(awk '/^\| Call \| Declared in /{on=1} on&&/^$/{exit} on' docs/architecture.md)
[[ -n "$written" ]] || { echo "docs/architecture.md has no table of calls" >&2; exit 1; }
if [[ "$made" != "$written" ]]; then
  echo "docs/architecture.md's table of calls is out of date; run docs/api-table.sh and paste its output:" >&2
  diff <(printf '%s\n' "$written") <(printf '%s\n' "$made") >&2 || true
  exit 1
fi
echo "the table of calls names $(($(printf '%s\n' "$made" | wc -l) - 2)) calls, as the code has them"
