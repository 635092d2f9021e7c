"""Reading other processes from /proc, for the end-to-end tests."""
import os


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


def start_session_bus(env=None):
    """Starts a private D-Bus session daemon; returns (address, pid). Stop it
    with stop_process(pid)."""
    import subprocess
    r = subprocess.run(["dbus-daemon", "--session", "--fork", "--nosyslog", "--print-address=1", "--print-pid=1"],
                       env=env, capture_output=True, text=True, timeout=20, check=True)
    address, pid = r.stdout.split("\n")[:2]
    return address.strip(), int(pid)


def stop_process(pid, timeout=5.0):
    """Ends process pid (not a child of ours) with SIGTERM, then SIGKILL."""
    import signal
    import time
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
