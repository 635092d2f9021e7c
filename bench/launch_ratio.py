#!/usr/bin/env python3
"""The argument route's cost as a ratio, measured side by side.

Runs `pathmoor DIR` and `baseline_launch DIR STUB --watch` alternately, one
run of each per round (which goes first alternates too), so that a change in
the machine's load falls on both alike, and prints each one's median wall
time and the ratio of the medians. hyperfine (bench/run-launch.sh) runs all
of one command before the next, so on a shared machine its ratio moves with
whatever else ran meanwhile; this one does not.

Usage: bench/launch_ratio.py PATHMOOR BASELINE STUB DIR [ROUNDS]
Each run is started with posix_spawn and reaped with waitpid; that costs
both commands the same, and is counted in both.
"""
import os
import statistics
import sys
import time


def run_once(argv, env):
    start = time.perf_counter_ns()
    pid = os.posix_spawn(argv[0], argv, env)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter_ns() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"launch_ratio: {argv[0]} failed ({status})")
    return elapsed


def main():
    if len(sys.argv) < 5:
        sys.exit(__doc__)
    pathmoor, baseline, stub, folder = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 500
    env = dict(os.environ, TERMINAL=stub, DISPLAY=os.environ.get("DISPLAY") or ":0")
    for var in ("PATHMOOR_STUB_RECORD", "PATHMOOR_STUB_SLEEP", "WAYLAND_DISPLAY", "TMUX"):
        env.pop(var, None)
    commands = {"pathmoor": [pathmoor, folder], "baseline-watch": [baseline, folder, stub, "--watch"]}
    times = {name: [] for name in commands}
    names = list(commands)
    for i in range(rounds + 50):
        order = names if i % 2 == 0 else names[::-1]
        for name in order:
            t = run_once(commands[name], env)
            if i >= 50:  # the first rounds warm the caches
                times[name].append(t)
    med = {name: statistics.median(v) / 1e6 for name, v in times.items()}
    print(f"side by side, {rounds} rounds: pathmoor {med['pathmoor']:.3f} ms, "
          f"baseline --watch {med['baseline-watch']:.3f} ms, "
          f"ratio {med['pathmoor'] / med['baseline-watch']:.2f}")


if __name__ == "__main__":
    main()
