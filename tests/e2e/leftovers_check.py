#!/usr/bin/env python3
"""What the suite leaves behind: the first and the last test of a run.

Usage: leftovers_check.py before STATE
       leftovers_check.py after STATE
       leftovers_check.py watch STATE (started by "before")

"before" records the machine's state in the file STATE; "after" compares
the machine with it and fails, naming each, on what a test left:

- anything in the run's own TMPDIR (scripts/test-tmpdir.sh makes one for a
  run and names it in PATHMOOR_TEST_TMPDIR; every test folder is made
  there);
- a new mount in that folder;
- a process of the run: one whose environment or working folder lies in
  the run's TMPDIR (every session's HOME, runtime folder and TMPDIR do,
  whichever user it runs as), still there GRACE seconds after the last
  test;
- an X display's lock file or socket in /tmp whose server is gone, of a
  display whose server was the run's (a watcher started by "before" notes
  each new lock file's server while it runs, by its environment).

A run may share the machine with other runs, a developer's own desktop
and the machine's daemons: the check judges only what is its own. A run
without a TMPDIR of its own (ctest run directly, not through
scripts/test-tmpdir.sh) cannot tell its own from theirs: both steps are
then skipped (exit status SKIPPED), saying so.
"""
import json
import os
import signal
import subprocess
import pwd
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctools as pt  # noqa: E402

# How long a process of the run that is still there at the end may take to
# go before it counts as left behind.
GRACE = 60

# Folders in /tmp that hold the sockets of servers; their entries are
# judged, the folders themselves belong to the system.
SOCKET_FOLDERS = ("/tmp/.X11-unix", "/tmp/.ICE-unix", "/tmp/.XIM-unix", "/tmp/.font-unix")


# The exit status CTest counts as a skipped test (tests/leftovers.cmake).
SKIPPED = 77


def run_tmpdir():
    """The run's own TMPDIR, or None when the run has none."""
    path = os.environ.get("PATHMOOR_TEST_TMPDIR", "")
    if path and os.environ.get("TMPDIR") == path and os.path.isdir(path):
        return os.path.realpath(path)
    return None


def tmp_entries():
    found = set()
    for folder in ("/tmp",) + SOCKET_FOLDERS:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        found.update(os.path.join(folder, n) for n in names)
    return found - set(SOCKET_FOLDERS)


def mounts():
    return set(pt.mounts_under("/tmp"))


def test_users():
    return {e.pw_uid: e.pw_name for e in pwd.getpwall() if e.pw_name.startswith("pmtest-")}


def owner(pid):
    try:
        return os.stat("/proc/%d" % pid).st_uid
    except OSError:
        return None


def ancestors():
    """This process and those above it (ctest, the run's script)."""
    found = set()
    pid = os.getpid()
    while pid and pid not in found:
        found.add(pid)
        pid = pt.parent_of(pid)
    return found


def listening_sockets():
    """The paths of the Unix sockets some process listens on."""
    paths = set()
    try:
        with open("/proc/net/unix") as f:
            next(f)
            for line in f:
                fields = line.split()
                # Flags 00010000: __SO_ACCEPTCON, a listening socket.
                if len(fields) >= 8 and int(fields[3], 16) & 0x10000:
                    paths.add(fields[7])
    except OSError:
        pass
    return paths


def stale(path, listening):
    """Whether an entry in /tmp is one nothing uses any more: an X lock file
    whose server is gone, a socket no one listens on."""
    name = os.path.basename(path)
    m = re.fullmatch(r"\.X(\d+)-lock", name)
    if m:
        owner_pid = pt.x_lock_owner(int(m.group(1)))
        return owner_pid is None or not pt.alive(owner_pid)
    try:
        is_socket = os.path.exists(path) and (os.stat(path).st_mode & 0o170000) == 0o140000
    except OSError:
        is_socket = False
    return is_socket and path not in listening


def processes_in(folder, pids=None):
    """Processes (of pids, or all) whose environment or working folder lies
    in folder."""
    prefix = folder.rstrip("/") + "/"
    found = []
    for pid in pids if pids is not None else [int(e) for e in os.listdir("/proc") if e.isdigit()]:
        try:
            cwd = os.readlink("/proc/%d/cwd" % pid)
        except OSError:
            cwd = ""
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                values = [item.partition(b"=")[2] for item in f.read().split(b"\0")]
        except OSError:
            values = []
        wanted = prefix.encode()
        if (cwd + "/").startswith(prefix) or any((v + b"/").startswith(wanted) for v in values):
            found.append(pid)
    return found


def in_folder(pid, folder):
    """Whether process pid's environment or working folder lies in folder."""
    return pid in processes_in(folder, [pid])


def socket_owners(path):
    """The pids of the processes that hold the listening socket at path."""
    inodes = set()
    try:
        with open("/proc/net/unix") as f:
            next(f)
            for line in f:
                fields = line.split()
                if len(fields) >= 8 and fields[7] == path:
                    inodes.add("socket:[%s]" % fields[6])
    except OSError:
        return []
    owners = []
    for entry in os.listdir("/proc") if inodes else []:
        if not entry.isdigit():
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % entry)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (entry, fd)) in inodes:
                    owners.append(int(entry))
                    break
            except OSError:
                continue
    return owners


def x_server_of(path):
    """The server of an X display's lock file or socket in /tmp, or None
    while it cannot be told (the lock being written, the socket bound but
    not listening yet)."""
    m = re.fullmatch(r"/tmp/\.X(\d+)-lock", path)
    if m:
        return pt.x_lock_owner(int(m.group(1)))
    owners = socket_owners(path)
    return owners[0] if owners else None


def watch(state):
    """Until the run's TMPDIR goes (or SIGTERM), notes in STATE.displays the
    number of each X display whose lock file or socket appears in /tmp while
    its server is a process of the run (an X server started with
    -displayfd makes no lock file)."""
    own = run_tmpdir()
    seen = set()
    with open(state + ".displays", "a") as ledger:
        while own and os.path.isdir(own):
            now = set()
            for folder, pattern in (("/tmp", r"\.X(\d+)-lock"), ("/tmp/.X11-unix", r"X(\d+)")):
                try:
                    names = os.listdir(folder)
                except OSError:
                    continue
                for name in names:
                    m = re.fullmatch(pattern, name)
                    path = os.path.join(folder, name)
                    now.add(path)
                    if not m or path in seen:
                        continue
                    server = x_server_of(path)
                    if server is None:
                        continue  # asked again on the next round
                    seen.add(path)
                    if in_folder(server, own):
                        ledger.write("%s\n" % m.group(1))
                        ledger.flush()
            # Forget what went, so that a number used again is seen.
            seen &= now
            time.sleep(0.1)
    return 0


def before(state):
    if not run_tmpdir():
        print("skipped: no TMPDIR of the run's own (run the tests through scripts/test-tmpdir.sh)")
        return SKIPPED
    record = {"tmp": sorted(tmp_entries()), "mounts": sorted(mounts()),
              "pids": sorted(int(e) for e in os.listdir("/proc") if e.isdigit()), "watcher": None}
    try:
        os.unlink(state + ".displays")
    except FileNotFoundError:
        pass
    watcher = subprocess.Popen([sys.executable, os.path.abspath(__file__), "watch", state],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    record["watcher"] = watcher.pid
    with open(state, "w") as f:
        json.dump(record, f)
    print("recorded %d entries in /tmp, %d mounts there" % (len(record["tmp"]), len(record["mounts"])))
    return 0


def after(state):
    with open(state) as f:
        record = json.load(f)
    own = run_tmpdir()
    if not own:
        print("skipped: no TMPDIR of the run's own (run the tests through scripts/test-tmpdir.sh)")
        return SKIPPED
    left = []
    mine = ancestors()
    watcher = record.get("watcher")
    if watcher:
        mine.add(watcher)
        try:
            os.kill(watcher, signal.SIGTERM)
        except ProcessLookupError:
            pass
        pt.wait_for(lambda: not pt.alive(watcher), 10)
    try:
        with open(state + ".displays") as f:
            displays = {int(line) for line in f if line.strip()}
        os.unlink(state + ".displays")
    except FileNotFoundError:
        displays = set()

    # Processes. One that a test's teardown asked to end may still be
    # ending (a file manager saving its state, a bus saying goodbye to its
    # clients on a loaded machine): each gets GRACE seconds to go, and what
    # it removes as it goes (its socket, its mount) is judged after that.
    users = test_users()

    def remaining():
        return sorted(p for p in set(processes_in(own)) - mine if pt.alive(p))
    if remaining():
        pt.wait_for(lambda: not remaining(), GRACE, 0.2)
    for pid in remaining():
        user = users.get(owner(pid), "")
        left.append("%s%s, still running after %d s" % (pt.describe(pid), " of " + user if user else "", GRACE))

    # Mounts.
    for point in sorted(mounts() - set(record["mounts"])):
        if (point + "/").startswith(own + "/"):
            left.append("mount %s" % point)

    # Files.
    for name in sorted(os.listdir(own)):
        left.append("%s in the run's TMPDIR" % os.path.join(own, name))
    listening = listening_sockets()
    for path in sorted(tmp_entries() - set(record["tmp"])):
        if path == own:
            continue
        m = re.fullmatch(r"/tmp/(?:\.X11-unix/X|\.X)(\d+)(?:-lock)?", path)
        if m and int(m.group(1)) in displays and stale(path, listening):
            left.append(path)

    if left:
        print("the tests left %d thing(s) behind:" % len(left))
        for item in left:
            print("  " + item)
        return 1
    print("nothing left behind")
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("before", "after", "watch"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    return {"before": before, "after": after, "watch": watch}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
