"""Shared helpers of the end-to-end tests: waiting, the programs and paths
CTest passes in, the private X server (scripts/run-tests.sh names it in
PATHMOOR_TEST_DISPLAY) and its windows, and other processes read from /proc."""
import os
import re
import signal
import subprocess
import time
import unittest


# Waiting.

def wait_for(what, timeout=10.0, step=0.05):
    """Polls what() until it gives a true value; returns that value, or the
    last (false) one once timeout seconds have passed."""
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def wait_or_fail(description, what, timeout=30.0, step=0.05):
    """wait_for, but a timeout fails the test, naming what was awaited."""
    value = wait_for(what, timeout, step)
    if not value:
        raise AssertionError(f"timed out waiting for {description}")
    return value


# The test's environment.

def env_path(name):
    """The path CTest passed in environment variable name; the test is
    skipped when it is missing (a run by hand without it)."""
    value = os.environ.get(name, "")
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


def read_file(path):
    """A file's text, or None while it does not exist."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


# The X server.

def display():
    """The private X server's display name."""
    return os.environ["PATHMOOR_TEST_DISPLAY"]


def x_env(extra=None, **more):
    """This process's environment aimed at the private X server, with the
    changes in extra and more."""
    env = dict(os.environ)
    env["DISPLAY"] = display()
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra or {})
    env.update(more)
    return env


def x_run(*args, timeout=20):
    """Runs an X client on the private server; its output stays bytes."""
    return subprocess.run(list(args), env=x_env(), capture_output=True, timeout=timeout)


def x_out(*args, timeout=30):
    """An X client's standard output as text. A tool that trips over a
    window vanishing meanwhile (tests share the server) still gives what it
    found before."""
    return x_run(*args, timeout=timeout).stdout.decode("utf-8", "replace")


def x_property(window, name):
    """A window property as xprop shows it, with a string unquoted and
    unescaped; None when the window does not have it."""
    out = x_out("xprop", "-notype", "-id", str(window), name).strip()
    m = re.match(re.escape(name) + r"\s*=\s*(.*)$", out, re.S)
    if not m:
        return None
    value = m.group(1).strip()
    if len(value) >= 2 and value.startswith('"') and value.endswith('"'):
        # xprop escapes '"' and '\\' inside the quotes.
        value = value[1:-1].replace('\\"', '"').replace("\\\\", "\\")
    return value


def is_viewable(window):
    return "Map State: IsViewable" in x_out("xwininfo", "-id", str(window))


def windows_of(pid, wm_class, viewable=False):
    """The ids (text) of process pid's windows of this WM_CLASS, only those
    mapped and viewable when asked."""
    found = x_out("xdotool", "search", "--all", "--pid", str(pid), "--class", "^%s$" % wm_class).split()
    return [w for w in found if not viewable or is_viewable(w)]


# Other processes.

def children_of(pid, state=None):
    """The pids whose parent is pid (only those in the given state, such as
    "Z" for zombies, when one is named)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                # The command name in brackets may hold spaces and brackets;
                # the state and the parent follow its last ")".
                fields = f.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if int(fields[1]) == pid and (state is None or fields[0] == state):
            found.append(int(entry))
    return found


def parent_of(pid):
    """The parent of process pid, or None once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


def shell_cwd(pid):
    """The working directory of the shell (SHELL=/bin/sh) that process pid
    runs, or None while it has none; a terminal may run short-lived helpers
    first."""
    for child in children_of(pid):
        try:
            with open("/proc/%d/comm" % child) as f:
                if f.read().strip() != "sh":
                    continue
            return os.readlink("/proc/%d/cwd" % child)
        except OSError:
            continue
    return None


def pids_with_env(name, value):
    """The pids whose environment holds name=value: a marker handed to a
    program finds it and everything it started, whatever their parents."""
    needle = ("%s=%s" % (name, value)).encode()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/environ" % entry, "rb") as f:
                if needle in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:
            continue
    return found


def idle_descriptors_of(pid, timeout=5.0):
    """The descriptors of pid, sorted by number, once it holds no pidfd: a
    start is watched through a pidfd until the terminal has ended or stayed
    up for a moment, which is after the terminal has begun to run. Waits at
    most timeout seconds."""
    folder = "/proc/%d/fd" % pid

    def links():
        out = []
        for fd in os.listdir(folder):
            try:
                out.append(os.readlink(os.path.join(folder, fd)))
            except OSError:
                pass
        return out
    end = time.monotonic() + timeout
    while "anon_inode:[pidfd]" in links() and time.monotonic() < end:
        time.sleep(0.02)
    return sorted(os.listdir(folder), key=int)


def start_session_bus(env=None):
    """Starts a private D-Bus session daemon; returns (address, pid). Stop it
    with stop_process(pid)."""
    r = subprocess.run(["dbus-daemon", "--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"],
                       env=env, capture_output=True, text=True, timeout=20, check=True)
    address, pid = r.stdout.split("\n")[:2]
    return address.strip(), int(pid)


def stop_process(pid, timeout=5.0):
    """Ends process pid (not a child of ours) with SIGTERM, then SIGKILL."""
    for sig, wait in ((signal.SIGTERM, timeout), (signal.SIGKILL, timeout)):
        try:
            os.kill(pid, sig)
        except ProcessLookupError:
            return
        end = time.monotonic() + wait
        while time.monotonic() < end:
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        return  # ended; its parent reaps it
            except (OSError, IndexError):
                return
            time.sleep(0.02)
