#!/usr/bin/env python3
"""Drop to launch: the time from the drag source sending XdndDrop to the
terminal's exec, for Pathmoor's window and for the least FLTK program that
does the same (bench/tools/fltk_drop_launch.cpp), drops alternating between
the two; and beside it the argument route, `pathmoor DIR`, from its start to
the terminal's exec, with bench/baseline_launch as its yardstick.

  bench/drop_bench.py BUILD_DIR [DROPS] [RUNS]

DROPS (default 500) drops on each window after 20 that warm up; RUNS
(default 500) runs of each argument-route program. The terminal is
bench/tools/exec_stamp.c, which notes the moment it starts; the drag source
is tests/tools/xdnd_source.c with --stamp. Uses $DISPLAY when set, else a
private Xvfb. With REALTIME=1 (root only) everything it starts runs under
SCHED_FIFO, which takes the other load of a busy machine out of the
figures. Also reports the resident memory and open descriptors of
Pathmoor's window after the warm-up, half way and at the end.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

WARMUP = 20
PAUSE = 0.005  # between drops, so that each finds the programs idle


def percentiles(values):
    s = sorted(values)

    def rank(p):  # nearest rank
        return s[max(0, math.ceil(p * len(s)) - 1)]
    return rank(0.5), rank(0.99), s[-1]


def ms(ns):
    return "%.3f" % (ns / 1e6)


class Stamps:
    """The exec_stamp terminal's notes in one file: (time, pid, cwd) a line."""

    def __init__(self, path):
        self.path = path
        open(path, "w").close()
        self.count = 0

    def next(self, timeout=10.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            with open(self.path) as f:
                lines = f.read().split("\n")[:-1]  # a line being written has no end yet
            if len(lines) > self.count:
                when, _, cwd = lines[self.count].split(" ", 2)
                self.count += 1
                return int(when), cwd
            time.sleep(0.0005)
        raise RuntimeError("no terminal started within %.0f s (%s)" % (timeout, self.path))


def start_xvfb():
    for n in range(150, 191):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            break
    else:
        raise RuntimeError("no free display number")
    proc = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.exists("/tmp/.X11-unix/X%d" % n):
            break
        time.sleep(0.05)
    return proc, ":%d" % n


def window_of(pid, env):
    for _ in range(200):
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)], env=env,
                           capture_output=True, text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.05)
    raise RuntimeError("no window for process %d" % pid)


def usage(pid):
    with open("/proc/%d/status" % pid) as f:
        rss = next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))
    return rss, len(os.listdir("/proc/%d/fd" % pid))


class Target:
    def __init__(self, name, argv, env, stamps_path):
        self.name = name
        self.stamps = Stamps(stamps_path)
        env = dict(env, PATHMOOR_EXEC_STAMPS=stamps_path)
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = window_of(self.proc.pid, env)
        self.latency = []
        self.answer = []
        self.after_data = []  # from the source's answer with the data to the exec

    def close(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def drop_once(source, target, uri, want_cwd, env, keep):
    r = subprocess.run([source, "--window", target.window, "--stamp", "--uri-list", uri], env=env,
                       capture_output=True, text=True, timeout=30)
    lines = r.stdout.splitlines()
    sent = [int(line.split()[1]) for line in lines if line.startswith("drop-sent ")]
    took = [int(line.split()[1]) for line in lines if line.startswith("answer-took ")]
    answered = [int(line.split()[1]) for line in lines if line.startswith("answered-at ")]
    if r.returncode != 0 or len(sent) != 1:
        raise RuntimeError("%s: drop failed (%d): %r" % (target.name, r.returncode, lines))
    when, cwd = target.stamps.next()
    if cwd != want_cwd:
        raise RuntimeError("%s: terminal started in %r, not %r" % (target.name, cwd, want_cwd))
    if keep:
        target.latency.append(when - sent[0])
        target.answer.append(sum(took))
        target.after_data.append(when - answered[-1])


def argument_route(argv, stamps, runs, env):
    """Start-to-exec times of runs of argv (which must start the terminal,
    or be it)."""
    times = []
    for i in range(WARMUP + runs):
        start = time.monotonic_ns()
        pid = os.posix_spawn(argv[0], argv, env)
        os.waitpid(pid, 0)
        when, _ = stamps.next()
        if i >= WARMUP:
            times.append(when - start)
        time.sleep(PAUSE)
    return times


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if os.environ.get("REALTIME") == "1":
        # Once: the programs it starts inherit the policy.
        os.environ["REALTIME"] = "on"
        os.execvp("chrt", ["chrt", "-f", "10", sys.executable, *sys.argv])
    build = os.path.abspath(sys.argv[1])
    drops = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 500
    tools = {
        "pathmoor": os.path.join(build, "pathmoor"),
        "yardstick": os.path.join(build, "bench", "fltk_drop_launch"),
        "baseline": os.path.join(build, "bench", "baseline_launch"),
        "terminal": os.path.join(build, "bench", "exec_stamp"),
        "source": os.path.join(build, "tests", "xdnd_source"),
    }
    for path in tools.values():
        if not os.access(path, os.X_OK):
            sys.exit("drop_bench: %s is missing; build the target bench_drop" % path)

    xvfb = None
    env = dict(os.environ)
    for name in ("WAYLAND_DISPLAY", "TMUX", "PATHMOOR_STUB_RECORD"):
        env.pop(name, None)
    if not env.get("DISPLAY"):
        xvfb, env["DISPLAY"] = start_xvfb()
    work = tempfile.mkdtemp(prefix="pm-drop-bench-")
    targets = []
    try:
        folder = os.path.join(work, "drop target")
        os.mkdir(folder)
        open(os.path.join(folder, "file.txt"), "w").close()
        uri = "file://" + urllib.parse.quote(folder) + "/file.txt\r\n"
        env.update(TERMINAL=tools["terminal"], SHELL="/bin/sh")
        targets = [Target("pathmoor", [tools["pathmoor"]], env, os.path.join(work, "pm.stamps")),
                   Target("yardstick", [tools["yardstick"], tools["terminal"]], env,
                          os.path.join(work, "fltk.stamps"))]
        pathmoor = targets[0]
        use = {}
        for i in range(WARMUP + drops):
            if i == WARMUP:
                use["after warm-up"] = usage(pathmoor.proc.pid)
            if i == WARMUP + drops // 2:
                use["half way"] = usage(pathmoor.proc.pid)
            for t in targets:
                drop_once(tools["source"], t, uri, folder, env, keep=i >= WARMUP)
                time.sleep(PAUSE)
        time.sleep(0.2)  # the last terminal's waiter ends
        use["at the end"] = usage(pathmoor.proc.pid)

        arg_env = dict(env, PATHMOOR_EXEC_STAMPS=os.path.join(work, "arg.stamps"))
        stamps = Stamps(arg_env["PATHMOOR_EXEC_STAMPS"])
        arg_pm = argument_route([tools["pathmoor"], folder], stamps, runs, arg_env)
        arg_base = argument_route([tools["baseline"], folder, tools["terminal"]], stamps, runs, arg_env)
        # The floor under both routes: the terminal's own start, spawned
        # straight from here.
        bare = argument_route([tools["terminal"]], stamps, runs, arg_env)
    finally:
        for t in targets:
            t.close()
        shutil.rmtree(work, ignore_errors=True)
        if xvfb:
            xvfb.terminate()
            xvfb.wait()

    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print("load average at the end: %s; %d CPUs" % (" ".join(load), os.cpu_count()))
    print("%-46s %9s %9s %9s   (ms)" % ("", "p50", "p99", "max"))
    rows = [("drop to exec, Pathmoor (%d drops)" % drops, pathmoor.latency),
            ("drop to exec, least FLTK program", targets[1].latency),
            ("  of which the source answering (Pathmoor)", pathmoor.answer),
            ("data answered to exec, Pathmoor", pathmoor.after_data),
            ("data answered to exec, least FLTK program", targets[1].after_data),
            ("start to exec, pathmoor DIR (%d runs)" % runs, arg_pm),
            ("start to exec, baseline_launch", arg_base),
            ("spawn to exec, the terminal alone", bare)]
    for label, values in rows:
        print("%-46s %9s %9s %9s" % ((label,) + tuple(ms(v) for v in percentiles(values))))
    share = [p - y for p, y in zip(percentiles(pathmoor.latency), percentiles(targets[1].latency))]
    print("%-46s %9s %9s %9s" % (("Pathmoor less the least program",) + tuple(ms(v) for v in share)))
    for when, (rss, fds) in use.items():
        print("Pathmoor %-14s RSS %6d kB, %d descriptors" % (when + ":", rss, fds))


if __name__ == "__main__":
    main()
