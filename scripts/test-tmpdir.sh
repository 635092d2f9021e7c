#!/usr/bin/env bash
# Runs a command (the test runner) with TMPDIR pointing at a folder of this
# run's own, also named in PATHMOOR_TEST_TMPDIR. Every folder the tests make
# goes there, so what stays in it at the end is this run's, even while
# other runs share the machine: the suite's last test
# (tests/e2e/leftovers_check.py) fails naming it. The folder is open to the
# tests' users as /tmp is, and removed afterwards.
#
#   scripts/test-tmpdir.sh COMMAND [ARGS...]
set -euo pipefail
dir=$(mktemp -d /tmp/pm-run-XXXXXX)
chmod 1777 "$dir"
status=0
TMPDIR=$dir PATHMOOR_TEST_TMPDIR=$dir "$@" || status=$?
if ! rmdir "$dir" 2>/dev/null; then
  # The last test has named what stayed; it goes now, a mount left in it
  # too, so that failed runs do not pile up.
  while read -r point; do
    fusermount3 -u -z "$point" 2>/dev/null || umount -l "$point" 2>/dev/null || true
  done < <(awk -v d="$dir/" 'index($5, d) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
  rm -rf "$dir" 2>/dev/null || echo "test-tmpdir: could not remove $dir" >&2
fi
exit "$status"
