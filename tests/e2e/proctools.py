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
