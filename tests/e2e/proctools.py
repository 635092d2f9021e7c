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


def idle_descriptors_of(pid, timeout=5.0):
    """The descriptors of pid, sorted by number, once it holds no pidfd: a
    start is watched through a pidfd until the terminal has ended or stayed
    up for a moment, which is after the terminal has begun to run. Waits at
    most timeout seconds."""
    import time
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
