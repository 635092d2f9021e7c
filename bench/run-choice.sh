#!/usr/bin/env bash
# Times the argument route when the terminal comes from the desktop's
# settings rather than $TERMINAL: `pathmoor DIR` with a stub terminal that
# exits at once, in a private HOME, on a desktop whose choice is a file
# (KDE: kdeglobals, GIO never loaded) and on one whose choice is a GSettings
# key (MATE: org.mate.applications-terminal through GIO and dconf, over a
# private session bus). Prints the medians and whether GIO was loaded.
# Usage: bench/run-choice.sh [BUILD]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
stub=$(find "$build" -name stub_terminal -type f -perm -u+x | head -n1)
[[ -x "$build/pathmoor" && -x "$stub" ]] || { echo "run-choice: build first" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "run-choice: hyperfine is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/pm-bench-choice-XXXXXX)
bus_pid=
cleanup() {
  [[ -n "$bus_pid" ]] && kill "$bus_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/target dir" "$work/bin" "$work/home/.config" "$work/runtime"
chmod 700 "$work/runtime"
for name in konsole mate-terminal; do cp "$stub" "$work/bin/$name"; done
printf '[General]\nTerminalApplication=konsole\n' > "$work/home/.config/kdeglobals"

env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  dbus-daemon --session --fork --print-address=1 --print-pid=1 > "$work/bus"
bus=$(sed -n 1p "$work/bus")
bus_pid=$(sed -n 2p "$work/bus")

common=(PATH="$work/bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" DBUS_SESSION_BUS_ADDRESS="$bus"
        DISPLAY="${DISPLAY:-:0}" XDG_CONFIG_DIRS="$work/etc" XDG_DATA_DIRS="$work/share:/usr/share")
for desktop in KDE MATE; do
  loaded=no
  env -i "${common[@]}" XDG_CURRENT_DESKTOP=$desktop LD_DEBUG=files "$build/pathmoor" "$work/target dir" \
    2> "$work/ld.log"
  grep -q 'libgio-2.0.so.0' "$work/ld.log" && loaded=yes
  echo "$desktop: GIO loaded: $loaded"
done
hyperfine -N --warmup 20 --runs "${RUNS:-200}" --export-json "$work/result.json" \
  -n kde "env -i ${common[*]} XDG_CURRENT_DESKTOP=KDE $build/pathmoor '$work/target dir'" \
  -n mate "env -i ${common[*]} XDG_CURRENT_DESKTOP=MATE $build/pathmoor '$work/target dir'" >/dev/null
python3 - "$work/result.json" <<'PY'
import json, sys
for x in json.load(open(sys.argv[1]))["results"]:
    print(f"{x['command']}: median {x['median']*1000:.3f} ms, min {x['min']*1000:.3f} ms, "
          f"user {x['user']*1000:.3f} ms, system {x['system']*1000:.3f} ms")
PY
