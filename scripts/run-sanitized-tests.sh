#!/usr/bin/env bash
# Runs the tests of a sanitizer build (scripts/run-tests.sh does the work)
# and fails on any sanitizer report. Reports go to files, so one written by a
# child process whose exit status no test looks at (a terminal the program
# started, a tool a test runs) still fails the run.
#
#   scripts/run-sanitized-tests.sh address|thread [BUILD_DIR [ctest options]]
#
# BUILD_DIR (build-asan or build-tsan unless given) must hold a build made
# with -DPATHMOOR_SANITIZE=KIND; `make test-asan` and `make test-tsan` make
# it and run this.
set -euo pipefail
kind=${1:?usage: run-sanitized-tests.sh address|thread [BUILD_DIR [ctest options]]}
shift
build=${1:-build-$([[ $kind == thread ]] && echo tsan || echo asan)}
shift || true
here=$(cd "$(dirname "$0")" && pwd)

reports=$(mktemp -d /tmp/pm-sanitizer-XXXXXX)
trap 'rm -rf "$reports"' EXIT

case "$kind" in
  address)
    # halt_on_error stops at the first fault, detect_leaks makes LeakSanitizer
    # check every process at its exit. The one suppression file is for a
    # third-party library only: fontconfig keeps the font patterns FLTK's
    # text asks for until the process ends (tests/lsan_display.supp).
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$reports/asan"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan"
    export LSAN_OPTIONS="log_path=$reports/lsan:suppressions=$here/../tests/lsan_display.supp:print_suppressions=0"
    ;;
  thread)
    # The one suppression file is for a third-party library only: libX11's
    # lock once the X server is gone (tests/tsan.supp).
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$reports/tsan:suppressions=$here/../tests/tsan.supp:print_suppressions=0"
    ;;
  *)
    echo "run-sanitized-tests: unknown sanitizer '$kind' (address or thread)" >&2
    exit 2
    ;;
esac

status=0
"$here/run-tests.sh" "$build" "$@" || status=$?

shopt -s nullglob
found=("$reports"/*)
if [[ ${#found[@]} -gt 0 ]]; then
  echo "run-sanitized-tests: ${#found[@]} sanitizer report(s):" >&2
  for f in "${found[@]}"; do
    echo "==== $(basename "$f")" >&2
    cat "$f" >&2
  done
  status=1
fi
exit "$status"
