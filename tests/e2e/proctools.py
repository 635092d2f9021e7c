"""Shared helpers of the end-to-end tests: waiting, the programs and paths
CTest passes in, the private X server (scripts/run-tests.sh names it in
PATHMOOR_TEST_DISPLAY) and its windows, X servers a test starts for itself,
other processes read from /proc, and ending what a test started."""
import ctypes
import os
import re
import select
import signal
import shutil
import subprocess
import tempfile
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


# The stand-in terminal (tests/tools/stub_terminal.c): its records.

# A record in a folder (PATHMOOR_STUB_RECORD ending in "/") is named by the
# stand-in's start on the monotonic clock, in nanoseconds as 20 digits, and
# its pid: the names sort in start order and never repeat, though pids wrap.
# Anything else there (a record still being written ends in ".tmp") is not
# a record.
STUB_RECORD_NAME = re.compile(r"[0-9]{20}-[0-9]+\Z")


def parse_stub_record(data):
    """A record's bytes as a dict: the lists "argv", "fd" and "fdstat", the
    dict "env", and the texts "cwd", "cwdstat" ("dev:ino" of the working
    directory), "pwd", "sigblk", "sigign", "pid", "sid" and "pgid" (None
    when absent: "pwd" when PWD was unset, "cwd" when it has no name). Bytes
    that are not UTF-8 are kept as os.fsdecode keeps them."""
    rec = {"argv": [], "fd": [], "fdstat": [], "env": {},
           "cwd": None, "cwdstat": None, "pwd": None, "sigblk": None, "sigign": None, "pid": None, "sid": None, "pgid": None}
    for item in data.split(b"\0"):
        if not item:
            continue
        key, _, value = item.partition(b"=")
        key, value = key.decode(), os.fsdecode(value)
        if key == "env":
            name, _, text = value.partition("=")
            rec["env"][name] = text
        elif isinstance(rec.get(key), list):
            rec[key].append(value)
        else:
            rec[key] = value
    return rec


def read_stub_record(path):
    """The record in file path (PATHMOOR_STUB_RECORD naming a file), parsed;
    None while there is none. The stand-in puts it in place whole."""
    try:
        with open(path, "rb") as f:
            return parse_stub_record(f.read())
    except FileNotFoundError:
        return None


def read_stub_records(folder):
    """The records in folder, parsed, oldest start first; each also has its
    file's "name", which tells one start from another."""
    found = []
    for name in sorted(n for n in os.listdir(folder) if STUB_RECORD_NAME.match(n)):
        rec = read_stub_record(os.path.join(folder, name))
        if rec is not None:
            rec["name"] = name
            found.append(rec)
    return found


def only_terminal(folder, program):
    """Environment changes under which Pathmoor can start program and no
    other terminal: PATH holds program alone (a link in folder/bin, by its
    own name), and the settings and lists it would read next are folders of
    folder's, empty. A test that means one terminal then gets it or a clear
    failure, never the machine's own choice (x-terminal-emulator) on a
    server other tests share. The shell must be given as an absolute path."""
    bin_dir = os.path.join(folder, "bin")
    empty = os.path.join(folder, "empty")
    os.makedirs(bin_dir, exist_ok=True)
    os.makedirs(empty, exist_ok=True)
    link = os.path.join(bin_dir, os.path.basename(program))
    if not os.path.lexists(link):
        os.symlink(program, link)
    return {"PATH": bin_dir, "TERMINAL": link, "XDG_CONFIG_HOME": empty, "XDG_CONFIG_DIRS": empty,
            "XDG_DATA_HOME": empty, "XDG_DATA_DIRS": empty, "XDG_CURRENT_DESKTOP": ""}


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
        # xprop escapes '"' and '\\' inside the quotes, and shows a line
        # break as \n.
        value = re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), value[1:-1], flags=re.S)
    return value


def is_viewable(window):
    return "Map State: IsViewable" in x_out("xwininfo", "-id", str(window))


def windows_of(pid, wm_class, viewable=False):
    """The ids (text) of process pid's windows of this WM_CLASS, only those
    mapped and viewable when asked."""
    found = x_out("xdotool", "search", "--all", "--pid", str(pid), "--class", "^%s$" % wm_class).split()
    return [w for w in found if not viewable or is_viewable(w)]


# X servers of a test's own.

def start_x_server(argv, env=None, timeout=30.0):
    """Starts an X server (argv without a display number) that picks a free
    display number itself and names it through -displayfd, so tests running
    side by side never race for one. Returns (Popen, ":N"); stop it with
    stop_popen."""
    r, w = os.pipe()
    try:
        p = subprocess.Popen(list(argv) + ["-displayfd", str(w)], pass_fds=(w,), env=env,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        os.close(w)
    number = b""
    end = time.monotonic() + timeout
    try:
        # Bounded: a server that hangs before it writes its number fails the
        # start rather than the test's time limit.
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([r], [], [], left)[0]:
                break
            chunk = os.read(r, 16)
            if not chunk:
                break
            number += chunk
    finally:
        os.close(r)
    if not number.strip().isdigit():
        stop_popen(p)
        raise RuntimeError("%s did not start" % argv[0])
    return p, ":" + number.strip().decode()


def start_xvfb(size="1280x1024x24", env=None):
    """A private Xvfb with one screen of size, no TCP, kept alive when its
    last client leaves; returns (Popen, ":N")."""
    return start_x_server(["Xvfb", "-screen", "0", size, "-nolisten", "tcp", "-noreset"], env=env)


# Other processes.

def cmdline(pid):
    """The arguments process pid runs with, as text (surrogateescape keeps
    any bytes); None once it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return [a.decode(errors="surrogateescape") for a in f.read().split(b"\0")[:-1]]
    except OSError:
        return None


def process_table():
    """{pid: (parent pid, command name)} for every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                head, rest = f.read().rsplit(")", 1)
            table[int(entry)] = (int(rest.split()[1]), head.split("(", 1)[1])
        except (OSError, IndexError, ValueError):
            continue
    return table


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


SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=%s</listen>
  <servicedir>%s</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def read_line(source, timeout):
    """The next line that source.proc writes on its standard output, decoded,
    or None after timeout seconds or at its end. source keeps the bytes read
    past the line in source.buffer and every line read in source.log."""
    end = time.monotonic() + timeout
    while b"\n" not in source.buffer:
        left = max(end - time.monotonic(), 0)
        if not select.select([source.proc.stdout], [], [], left)[0]:
            return None
        chunk = os.read(source.proc.stdout.fileno(), 65536)
        if not chunk:
            return None
        source.buffer += chunk
    line, source.buffer = source.buffer.split(b"\n", 1)
    source.log.append(line.decode("utf-8", "replace"))
    return source.log[-1]


def end_line_process(proc, timeout=10.0):
    """Ends a helper driven by lines on its standard input (the test drag
    sources): closing that input asks it to leave; one still running after
    timeout seconds is killed. Reaps it and closes its pipes."""
    if proc.poll() is None:
        try:
            proc.stdin.close()
        except BrokenPipeError:
            pass
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
    proc.wait()
    _close_pipes(proc)

def start_session_bus(env=None, folder=None, hide_services=(), **run_kw):
    """Starts a private D-Bus session daemon; returns (address, pid). Stop it
    with stop_process(pid). With folder, the bus activates only the system's
    session services whose names start with none of hide_services: their
    files are linked into folder, which also holds the bus's own
    configuration and its socket. Without folder the bus listens in
    TMPDIR (the system's configuration would put its socket in /tmp).
    run_kw goes to subprocess.run (user= for a test user's bus)."""
    argv = ["dbus-daemon", "--session"]
    if folder is not None:
        services = os.path.join(folder, "services")
        os.makedirs(services, exist_ok=True)
        system = "/usr/share/dbus-1/services"
        for name in sorted(os.listdir(system)):
            if not name.startswith(tuple(hide_services)):
                os.symlink(os.path.join(system, name), os.path.join(services, name))
        config = os.path.join(folder, "session.conf")
        with open(config, "w") as f:
            f.write(SESSION_BUS_CONFIG % (folder, services))
        argv = ["dbus-daemon", "--config-file=" + config]
    else:
        argv.append("--address=unix:tmpdir=" + ((env or os.environ).get("TMPDIR") or tempfile.gettempdir()))
    r = subprocess.run(argv + ["--fork", "--nosyslog", "--print-address=1", "--print-pid=1"],
                       env=env, capture_output=True, text=True, timeout=20, check=True, **run_kw)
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


# Ending what a test started.

def become_subreaper():
    """Makes this process the subreaper of everything below it: orphans (a
    terminal once Pathmoor has ended, a daemon that detaches) come back to
    it instead of to init, so the test can end and reap them."""
    pr_set_child_subreaper = 36
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(pr_set_child_subreaper, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def reap_children():
    """Reaps every child that has ended, without waiting for the others."""
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _gone(pid):
    """Whether process pid has left /proc or was a child of ours that has
    now been reaped."""
    if not os.path.exists("/proc/%d" % pid):
        return True
    try:
        return os.waitpid(pid, os.WNOHANG)[0] == pid
    except ChildProcessError:
        return False


def kill_and_reap(pids, timeout=5.0):
    """SIGKILLs each of pids and waits up to timeout seconds for each to be
    gone, reaping those that are (or became, as a subreaper's) children."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    for pid in pids:
        wait_for(lambda: _gone(pid), timeout)


def descendants(keep=()):
    """The pids of every process below this one, but those in keep (and
    what is below them)."""
    me = os.getpid()
    table = process_table()
    mine = set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, _) in table.items():
            if (ppid == me or ppid in mine) and pid not in mine and pid not in keep:
                mine.add(pid)
                changed = True
    return sorted(mine)


def end_descendants(keep=()):
    """SIGKILLs every process below this one except those in keep, and reaps
    them; repeated, since the orphans of killed ones come back to a
    subreaper."""
    me = os.getpid()
    for _ in range(20):
        table = process_table()
        mine = set()
        changed = True
        while changed:
            changed = False
            for pid, (ppid, _) in table.items():
                if (ppid == me or ppid in mine) and pid not in mine and pid not in keep:
                    mine.add(pid)
                    changed = True
        for pid in mine:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        reap_children()
        if not mine:
            return
        time.sleep(0.1)


def _close_pipes(p):
    for stream in (p.stdin, p.stdout, p.stderr):
        if stream:
            stream.close()


def stop_popen(p, timeout=5.0, group=False):
    """Ends a process started with Popen: SIGTERM, then SIGKILL once timeout
    seconds have passed; reaps it and closes its pipes. With group (a
    process started with start_new_session), the signals go to its whole
    process group, and the SIGKILL always does, so that helpers it started
    end with it."""
    def send(sig):
        try:
            if group:
                os.killpg(p.pid, sig)
            elif p.poll() is None:
                p.send_signal(sig)
        except ProcessLookupError:
            pass
    if p.poll() is None or group:
        send(signal.SIGTERM)
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            pass
        if group or p.poll() is None:
            send(signal.SIGKILL)
    p.wait()
    _close_pipes(p)


def kill_popens(procs):
    """SIGKILLs each Popen of procs still running, reaps it and closes its
    pipes: the end of a test that started them."""
    for p in procs:
        if p.poll() is None:
            p.kill()
            p.wait()
        _close_pipes(p)


# Ending a desktop session.
#
# A session (a compositor or X server, its buses, what they activated: the
# GVfs daemons with their FUSE mount, an indexer, XWayland) is ended the
# way it ends itself: each process is asked to leave with SIGTERM and
# given time to undo its own work (a compositor removes its X display's
# lock file and sockets in /tmp, gvfsd-fuse unmounts its folder, a bus
# removes its socket). Killed at once, each leaves those behind for good.

def session_tmpdir(root, uid=None, gid=None):
    """A private TMPDIR for a session, inside its folder root (owned by the
    session's user when given): what its programs put in TMPDIR (an
    indexer's files, a bus's socket) then goes with the folder."""
    path = os.path.join(root, "tmp")
    os.makedirs(path, mode=0o700, exist_ok=True)
    if uid is not None:
        os.chown(path, uid, gid)
    return path


def _unescape_mount(field):
    # /proc/self/mountinfo writes a space, a tab, a newline and a backslash
    # in a mount point as octal escapes.
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)


def mounts_under(folder):
    """The mount points at or below folder, deepest first."""
    folder = os.path.realpath(folder)
    found = []
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                point = _unescape_mount(line.split()[4])
                if point == folder or point.startswith(folder.rstrip("/") + "/"):
                    found.append(point)
    except OSError:
        pass
    return sorted(found, key=len, reverse=True)


def unmount(point):
    """Unmounts point: a FUSE mount as its owner would (fusermount -u),
    lazily when it is busy; as root with umount when that fails."""
    tries = [["fusermount3", "-u", point], ["fusermount", "-u", point], ["fusermount3", "-u", "-z", point]]
    if os.geteuid() == 0:
        tries += [["umount", point], ["umount", "-l", point]]
    for argv in tries:
        if shutil.which(argv[0]) is None:
            continue
        subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        if point not in mounts_under(point):
            return True
    return False


def x_display_files(number):
    """The files an X server of display :number keeps in /tmp."""
    return ["/tmp/.X%d-lock" % number, "/tmp/.X11-unix/X%d" % number]


def x_lock_owner(number):
    """The pid written in display :number's lock file, or None. X servers
    end it with a newline, some compositors with a NUL."""
    try:
        with open("/tmp/.X%d-lock" % number, "rb") as f:
            m = re.match(rb"\s*(\d+)", f.read())
    except OSError:
        return None
    return int(m.group(1)) if m else None


def alive(pid):
    """Whether process pid exists and is not a zombie."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def describe(pid):
    """A process as a text: its pid and command line."""
    argv = cmdline(pid)
    return "process %d (%s)" % (pid, " ".join(argv) if argv else "gone")


def _end_gently(pids, timeout):
    """SIGTERMs pids and waits up to timeout seconds for all to be gone,
    reaping our children (a subreaper's too); returns those still there."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass

    def all_gone():
        reap_children()
        return not [p for p in pids if alive(p)]
    wait_for(all_gone, timeout, 0.05)
    return [p for p in pids if alive(p)]


def session_leftovers(find, folders=(), displays=()):
    """What of a session is still there, as texts naming each: its
    processes (find() gives their pids), mounts in its folders, the folders
    themselves, and X display files whose server is gone."""
    left = [describe(p) for p in find() if alive(p)]
    for folder in folders:
        left += ["mount %s" % m for m in mounts_under(folder)]
        if os.path.lexists(folder):
            left.append("folder %s" % folder)
    for number in displays:
        owner = x_lock_owner(number)
        if owner is not None and alive(owner):
            continue  # a live server holds that number now (another's, maybe)
        left += [path for path in x_display_files(number) if os.path.lexists(path)]
    return left


def end_session(find, buses=(), folders=(), displays=(), timeout=15.0):
    """Ends a desktop session that a test started, and removes what it
    leaves; raises AssertionError naming anything that stays.

    find() gives the pids of the session's processes, found afresh on each
    call (those carrying the session's marker in their environment, say);
    buses are the pids of its D-Bus daemons. Every process is asked to end
    with SIGTERM, the buses last, since the others may still speak on them
    while they end; what is still running after timeout seconds is killed.
    Then the mounts in folders are unmounted, the lock files and sockets in
    /tmp of the X displays numbered in displays whose server is gone are
    removed, and the folders are removed."""
    buses = [p for p in buses if p]
    killed = []
    for round_ in range(2):
        rest = [p for p in find() if p not in buses]
        killed += _end_gently(rest, timeout)
    killed += _end_gently([p for p in buses if alive(p)], timeout)
    stay = [p for p in set(find()) | set(buses) if alive(p)]
    if stay:
        killed += stay
        kill_and_reap(stay)
    if killed:
        # Not a failure (what they left is removed below), but worth a line.
        print("end_session: killed what did not end on SIGTERM: %s"
              % ", ".join(describe(p) for p in sorted(set(killed))), flush=True)
    for folder in folders:
        for point in mounts_under(folder):
            unmount(point)
    for number in displays:
        owner = x_lock_owner(number)
        if owner is None or not alive(owner):
            for path in x_display_files(number):
                try:
                    os.unlink(path)
                except OSError:
                    pass
    reap_children()
    for folder in folders:
        if not mounts_under(folder):
            shutil.rmtree(folder, ignore_errors=True)
    left = session_leftovers(find, folders, displays)
    if left:
        raise AssertionError("the session left: " + "; ".join(left))


# A Latin-1 locale, compiled by make_latin1_locale.
LATIN1_LOCALE = "fr_FR.ISO-8859-1"


def make_latin1_locale(folder):
    """Compiles LATIN1_LOCALE into folder with localedef (Debian's package
    locales) and returns the environment that selects it (LOCPATH names
    folder, so the machine's own locales stay as they are); None when it
    cannot be made here."""
    if not shutil.which("localedef"):
        return None
    os.makedirs(folder, exist_ok=True)
    out = os.path.join(folder, LATIN1_LOCALE)
    subprocess.run(["localedef", "-i", "fr_FR", "-f", "ISO-8859-1", out], capture_output=True, timeout=300)
    if not os.path.exists(os.path.join(out, "LC_CTYPE")):
        return None
    return {"LOCPATH": folder, "LANG": LATIN1_LOCALE, "LC_ALL": None, "LC_CTYPE": None}
