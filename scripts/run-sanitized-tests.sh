#!/usr/bin/env bash
# Builds the unit tests with a sanitizer in a build directory of their own
# and runs them: address (AddressSanitizer, LeakSanitizer, UBSan) or thread
# (ThreadSanitizer). Any report fails the run.
set -euo pipefail
kind=${1:-address}
case "$kind" in
  address|thread) ;;
  *) echo "usage: $0 [address|thread]" >&2; exit 2 ;;
esac
dir=build-$([[ $kind == address ]] && echo asan || echo tsan)
cmake -S . -B "$dir" -DPATHMOOR_SANITIZE="$kind" >/dev/null
cmake --build "$dir" -j2 --target pathmoor_tests
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
"$dir"/tests/pathmoor_tests
