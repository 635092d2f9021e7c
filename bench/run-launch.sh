#!/usr/bin/env bash
# Times the whole argument route, `pathmoor DIR` with a stub terminal that
# exits at once (named by $TERMINAL), against baseline_launch, a C program
# that does what Pathmoor does on success and no more: it checks DISPLAY,
# stats the path, changes to it and starts the same stub once in a new
# session, without waiting for it. Pathmoor also watches the start (it waits
# until the terminal ends, at most 200 ms, to catch one that fails at once),
# so the stub's own life counts in its time; `baseline_launch --watch` does
# that too and gives a second ratio. Prints the medians and both ratios,
# then the ratio to `baseline_launch --watch` measured side by side
# (bench/launch_ratio.py: one run of each in turn, so that the load of a
# shared machine falls on both alike), the figure to go by.
# Usage: bench/run-launch.sh [BUILD]
# With REALTIME=1 (root only) all run under SCHED_FIFO, which takes the
# other load of a busy machine out of the figures.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
stub=$(find "$build" -name stub_terminal -type f -perm -u+x | head -n1)
for f in "$build/pathmoor" "$build/bench/baseline_launch" "$stub"; do
  [[ -x "$f" ]] || { echo "run-launch: $f is missing; build first" >&2; exit 1; }
done
command -v hyperfine >/dev/null || { echo "run-launch: hyperfine is missing (apt-get install hyperfine)" >&2; exit 1; }

work=$(mktemp -d /tmp/pm-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/target dir"
json="$work/result.json"

# The stub records nothing and exits at once; DISPLAY only has to be set.
export TERMINAL="$stub" DISPLAY="${DISPLAY:-:0}"
unset PATHMOOR_STUB_RECORD PATHMOOR_STUB_SLEEP WAYLAND_DISPLAY TMUX

prefix=()
[[ "${REALTIME:-0}" == 1 ]] && prefix=(chrt -f 10)
"${prefix[@]}" hyperfine -N --warmup 50 --runs "${RUNS:-500}" --export-json "$json" \
  -n pathmoor "$build/pathmoor '$work/target dir'" \
  -n baseline "$build/bench/baseline_launch '$work/target dir' $stub" \
  -n baseline-watch "$build/bench/baseline_launch '$work/target dir' $stub --watch"

python3 - "$json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name in ("pathmoor", "baseline", "baseline-watch"):
    x = r[name]
    print(f"{name}: median {x['median']*1000:.3f} ms, min {x['min']*1000:.3f} ms, "
          f"user {x['user']*1000:.3f} ms, system {x['system']*1000:.3f} ms")
p, b, w = r["pathmoor"]["median"], r["baseline"]["median"], r["baseline-watch"]["median"]
print(f"median pathmoor {p*1000:.3f} ms, baseline {b*1000:.3f} ms, ratio {p/b:.2f}; "
      f"baseline --watch {w*1000:.3f} ms, ratio {p/w:.2f}")
PY
"${prefix[@]}" python3 "$(dirname "$0")/launch_ratio.py" "$build/pathmoor" "$build/bench/baseline_launch" \
  "$stub" "$work/target dir" "${RUNS:-500}"
