"""The adversarial suite's harness: what one row must show (Want), the
private folder each row runs in (World: the stub terminal installed as
xterm on a PATH of its own, the records it leaves), one run of the program
on either route (Run, Window), and the checks every row shares
(AdversarialBase). The table of rows is tests/e2e/adversarial_cases.py; the
tests are tests/e2e/adversarial_e2e.py (the table on both routes),
adversarial_protocol_e2e.py (the drag-and-drop protocol under abuse, a
hundred launches) and adversarial_xloss_e2e.py (the X server lost mid-drop).
"""
import contextlib
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable, Optional
from proctools import display, env_path, kill_and_reap, wait_for, windows_of, x_property, x_run
from proctools import read_stub_records as read_records  # the stub's records, oldest start first


SKIP = 77
PREFIX = "Command Prompt - "
ERROR_TEXT = "DosQueryPathInfo error: return code = "
# Whether this run is under a sanitizer (scripts/run-sanitized-tests.sh).
SANITIZED = "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ
SET_DIR_TEXT = "DosSetCurrentDir error: return code = "
# Every error report's text, whichever call it names.
ANY_ERROR = re.compile(r"Dos\w+ error: return code = -?\d+")


def error_texts(errors):
    """The reports' texts: a number is a failed query's code."""
    return [e if isinstance(e, str) else ERROR_TEXT + str(e) for e in errors]
# The stub terminal is installed under this name, so it gets xterm's options.
XTERM_OPTIONS = ["-xrm", "*allowTitleOps: false", "-xrm", "*titleEncoding: UTF8_STRING", "-T"]


def lossy_utf8(text):
    """The title as xterm is given it: UTF-8, each invalid byte a U+FFFD."""
    return os.fsencode(text).decode("utf-8", "replace")
NO_SIGNALS = "0" * 16
# No case may keep the suite longer than this: one that does fails on its
# own, and the rest of the table still runs. The slowest rows (a display
# that never answers, a drop held behind a box) take a few seconds.
CASE_BOUND_S = 45


def file_uri(path):
    return "file://" + urllib.parse.quote(os.fsencode(path))


@dataclass
class Want:
    """What one run must show."""
    path: bytes | str                 # given as the argument, or dropped
    cwd: Optional[str]                # the terminal's directory; None: no terminal may start
    title: Optional[str] = None       # the text behind the title prefix (default: cwd)
    pwd: Optional[str] = None         # the terminal's $PWD (default: cwd; "": none)
    cwd_id: Optional[str] = None      # "dev:ino" of the terminal's directory, for one getcwd cannot name
    errors: list = field(default_factory=list)   # the reports, in order: a failed query's code, or a text
    stderr: list = field(default_factory=list)   # further texts standard error must hold
    argv: Optional[list] = None       # the terminal's whole argv, when not the stub-as-xterm one
    env: dict = field(default_factory=dict)      # changes to the program's environment (None unsets)
    start_dir: Optional[str] = None   # the program's working directory (default: the world's)
    remove_start_dir: bool = False    # removed after the program starts in it
    hostile_parent: bool = False      # SIGPIPE and SIGCHLD ignored, signals blocked, extra descriptors
    unprivileged: bool = False        # run as nobody when the suite runs as root
    before_launch: Optional[Callable] = None  # drop route: runs while the worker is held by a box
    closed_std: bool = False          # started with descriptors 0, 1 and 2 closed
    no_window: bool = False           # drop route: the window cannot open, and the program ends
    # Callers, shells and resources.
    std_socket: Optional[str] = None  # descriptors 1 and 2 are a socket: "pair" (a caller's socket pair), or a
                                      # client of a log service listening on a "path" or an "abstract" name
    shell: Optional[str] = None       # the SHELL the terminal must be given
    absent: list = field(default_factory=list)   # texts standard error must not hold
    nproc: Optional[int] = None       # RLIMIT_NPROC, under a user id that runs nothing else
    lone_program: bool = False        # the program copied alone, without its display module
    no_box: bool = False              # reports go to standard error alone, though the display is there
    nofile: Optional[int] = None      # the limit of open descriptors (soft and hard) it is started with
    high_fds: range = range(0)        # descriptors left open for the program at these numbers
    user: Optional[int] = None        # run as this user id (and its group) when the suite runs as root
    during: Optional[Callable] = None  # argument route: runs once the program has started, given its Run


class World:
    """A private folder: bin/ holds the stub as xterm and is the whole PATH,
    start/ is where the program starts, rec/ takes the records."""

    def __init__(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="pm-adv-"))
        os.chmod(self.root, 0o777)
        self.bin = self.mk("bin")
        self.home = self.mk("home")
        self.start = self.mk("start")
        self.rec = self.mk("rec")
        self.marker = os.path.join(self.root, "MARKER")
        self.xterm = self.install("xterm")
        self.cleanups = []  # fixtures outside the folder (servers, sockets), undone at close

    def mk(self, rel, mode=0o777):
        path = os.path.join(self.root, rel) if isinstance(rel, str) else os.path.join(os.fsencode(self.root), rel)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def touch(self, path, content=b""):
        with open(path, "wb") as f:
            f.write(content)
        return path

    def install(self, name, folder=None, mode=0o755):
        path = os.path.join(folder or self.bin, name)
        shutil.copyfile(env_path("STUB_TERMINAL"), path)
        os.chmod(path, mode)
        return path

    def script(self, path, text):
        self.touch(path, text.encode())
        os.chmod(path, 0o755)
        return path

    def env(self, want):
        env = {"PATH": self.bin, "HOME": self.home, "SHELL": "/bin/sh", "DISPLAY": display(),
               "PATHMOOR_STUB_RECORD": self.rec + "/", "PM_MARKER": self.marker}
        # Sanitizer builds write their reports where the runner looks.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for name, value in want.env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def close(self):
        for undo in reversed(self.cleanups):
            try:
                undo()
            except OSError:
                pass
        # By descriptor: a row's folders may be deeper than a name can reach.
        for _, dirnames, _, dirfd in os.fwalk(self.root):
            for d in dirnames:
                with contextlib.suppress(OSError):
                    os.chmod(d, 0o755, dir_fd=dirfd)
        shutil.rmtree(self.root, ignore_errors=True)


# A user id nobody else runs as, for the process limit's row.
PRIVATE_UID = 2000000000 + os.getpid() % 1000000


def std_socket(world, kind):
    """(the program's end, ours) of a socket for descriptors 1 and 2: a socket
    pair, as callers that collect a child's output use, or a client
    connected to a log service listening on a path or an abstract name."""
    if kind == "pair":
        return socket.socketpair()
    if kind == "path":
        name = os.path.join(world.root, "log.sock")
    else:
        name = "\0pathmoor-adv-log-" + os.path.basename(world.root)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        server.bind(name)
        server.listen(1)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.connect(name)
        ours, _ = server.accept()
    finally:
        server.close()
    return client, ours


def end_recorded_terminals(world):
    """Ends the stand-in terminals that a row kept up."""
    kill_and_reap([int(r["pid"]) for r in read_records(world.rec) if r.get("pid")])


def enter_folder(path):
    """chdir to path, a step at a time when it is too long for one call."""
    if len(os.fsencode(path)) < 4096:
        os.chdir(path)
        return
    os.chdir("/")
    for step in os.fsencode(path).split(b"/"):
        if step:
            os.chdir(step)


def child_setup(want, start_dir, extra_fds):
    """Runs in the child before the exec."""
    def setup():
        enter_folder(start_dir)
        if want.remove_start_dir:
            os.rmdir(start_dir)
        if want.hostile_parent:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                                                      signal.SIGUSR1, signal.SIGALRM, signal.SIGCHLD})
            for fd in extra_fds:
                os.set_inheritable(fd, True)
        if want.nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want.nofile, want.nofile))
        if want.unprivileged and os.geteuid() == 0:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
        if want.user is not None and os.geteuid() == 0:
            os.setgroups([])
            os.setgid(pwd.getpwuid(want.user).pw_gid)
            os.setuid(want.user)
        if want.nproc is not None:
            if os.geteuid() == 0:
                # A user id of its own, so that nobody else's processes
                # count against the limit.
                os.setgroups([])
                os.setgid(PRIVATE_UID)
                os.setuid(PRIVATE_UID)
            resource.setrlimit(resource.RLIMIT_NPROC, (want.nproc, want.nproc))
        if want.closed_std:
            for fd in (0, 1, 2):
                os.close(fd)
    return setup


class CaseTimeout(AssertionError):
    pass


@contextlib.contextmanager
def case_bound(seconds=CASE_BOUND_S):
    """Fails the case in hand, and only it, when it runs longer than
    seconds: whatever it waits on is interrupted, and the run's cleanup
    kills the program it started."""
    def expire(signum, frame):
        raise CaseTimeout("the case ran longer than %d s" % seconds)
    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def standard_targets(pid):
    """What descriptors 0 to 2 of process pid are open on."""
    out = []
    for fd in (0, 1, 2):
        try:
            out.append(os.readlink("/proc/%d/fd/%d" % (pid, fd)))
        except OSError:
            out.append(None)
    return out


class Run:
    """One program run: its exit status, standard error, the boxes it showed."""

    def __init__(self, world, want, argv):
        self.world = world
        self.want = want
        self.err = tempfile.TemporaryFile()
        self.extra = []
        if want.hostile_parent:
            # Descriptors left open without close-on-exec, as a careless
            # parent would: one low, one high.
            null = os.open("/dev/null", os.O_RDONLY)
            self.extra = [os.dup2(null, 7, inheritable=True), os.dup2(null, 63, inheritable=True)]
            os.close(null)
        start_dir = want.start_dir or world.start
        for fd in want.high_fds:
            # Left open by a parent that raised no limit of its own: above
            # the limit the program is started with.
            null = os.open("/dev/null", os.O_RDONLY)
            self.extra.append(os.dup2(null, fd, inheritable=True))
            os.close(null)
        if (((want.unprivileged or want.nproc is not None or want.user is not None) and os.geteuid() == 0)
                or want.lone_program):
            # The build tree may be closed to other users; a copy in the
            # world's folder is not. The display module beside the program
            # goes with it, unless the row leaves it out.
            copy = os.path.join(world.root, "pathmoor")
            shutil.copyfile(argv[0], copy)
            os.chmod(copy, 0o755)
            here = os.path.dirname(argv[0])
            for name in os.listdir(here):
                if name.startswith("pathmoor-display") and name.endswith(".so") and not want.lone_program:
                    shutil.copyfile(os.path.join(here, name), os.path.join(world.root, name))
                    os.chmod(os.path.join(world.root, name), 0o755)
            argv = [copy, *argv[1:]]
        out, err = subprocess.DEVNULL, self.err
        self.sock = None  # our end of the socket on the program's descriptors 1 and 2
        if want.std_socket:
            theirs, self.sock = std_socket(world, want.std_socket)
            out = err = theirs.fileno()
        self.proc = subprocess.Popen(
            argv, env=world.env(want), stdin=subprocess.DEVNULL, stdout=out, stderr=err,
            preexec_fn=child_setup(want, start_dir, self.extra),
            close_fds=not want.hostile_parent, pass_fds=tuple(want.high_fds),
            restore_signals=not want.hostile_parent)
        for fd in self.extra:
            os.close(fd)
        if want.std_socket:
            theirs.close()
        world.cleanups.append(self.close)
        self.boxes = []
        self.taken = set()
        self.std_at_box = None  # descriptors 0 to 2 of the program while its first box was up

    def take_box(self, timeout):
        """Waits for a message box of the program not seen before, notes its
        text and dismisses it; False when none came. A window search can
        miss a window while others come and go, so a box once taken is
        never taken again."""
        def new_boxes():
            return [b for b in windows_of(self.proc.pid, "PathmoorBox") if b not in self.taken]
        wait_for(lambda: new_boxes() or self.proc.poll() is not None, timeout)
        boxes = new_boxes()
        if not boxes:
            return False
        box = boxes[0]
        self.taken.add(box)
        if self.std_at_box is None:
            self.std_at_box = standard_targets(self.proc.pid)
        text = wait_for(lambda: x_property(box, "_PATHMOOR_BOX_TEXT"), 5.0)
        self.boxes.append((text, x_property(box, "WM_NAME")))
        x_run("xdotool", "key", "--window", box, "Return")
        if not wait_for(lambda: box not in windows_of(self.proc.pid, "PathmoorBox"), 10.0):
            raise AssertionError("the box %s did not go" % box)
        return True

    def stderr(self):
        if self.sock is not None:
            return self.read_socket()
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def read_socket(self):
        """What the program wrote to its socket, read up to end-of-file,
        which must come once the program and whatever it handed the socket
        to have ended (the stand-in terminal ends at once unless the row
        keeps it up)."""
        if not hasattr(self, "sock_text"):
            data = b""
            self.sock.settimeout(20)
            try:
                while chunk := self.sock.recv(65536):
                    data += chunk
            except socket.timeout:
                raise AssertionError("no end-of-file on the caller's socket 20 s after the program ended "
                                     "(read so far: %r)" % data)
            self.sock_text = data.decode("utf-8", "replace")
        return self.sock_text

    def finish(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program hung")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.err.closed:
            self.err.close()
        if self.sock is not None:
            self.sock.close()


class AdversarialBase(unittest.TestCase):
    maxDiff = None

    def check_record(self, world, want, records):
        if want.cwd is None:
            self.assertEqual(records, [], "no terminal may start")
            return
        self.assertEqual(len(records), 1, records)
        rec = records[0]
        title = PREFIX + (want.title if want.title is not None else want.cwd)
        argv = want.argv if want.argv is not None else [world.xterm, *XTERM_OPTIONS, lossy_utf8(title)]
        self.assertEqual(rec["argv"], argv)
        self.assertEqual(rec["cwd"], want.cwd or None)
        self.assertEqual(rec["pwd"], (want.pwd if want.pwd is not None else want.cwd) or None)
        if want.cwd_id is not None:
            self.assertEqual(rec["cwdstat"], want.cwd_id)
        if want.argv is not None and "new-window" in want.argv:
            return  # tmux is run and waited for, not started as a terminal
        if want.nofile is not None:
            # Under a tiny limit, which it inherits, the stub cannot open
            # /proc to note its descriptors and signal masks.
            return
        self.assertEqual(sorted(rec["fd"], key=int), ["0", "1", "2"])
        if want.closed_std:
            null = os.stat("/dev/null")
            self.assertEqual(rec["fdstat"], ["%d:%d:%d" % (fd, null.st_dev, null.st_ino) for fd in (0, 1, 2)],
                             "the terminal must get /dev/null for the closed descriptors")
        if want.std_socket:
            # A caller's socket pair is replaced like a pipe; a log
            # service's named socket is handed on.
            null = os.stat("/dev/null")
            kept = want.std_socket != "pair"
            self.assertEqual([f.split(":", 1)[1] == "%d:%d" % (null.st_dev, null.st_ino) for f in rec["fdstat"]],
                             [True, not kept, not kept], rec["fdstat"])
        if want.shell is not None:
            self.assertEqual(rec["env"].get("SHELL"), want.shell)
        self.assertEqual(rec["sigblk"], NO_SIGNALS)
        self.assertEqual(rec["sigign"], NO_SIGNALS)
        self.assertEqual(rec["sid"], rec["pid"], "the terminal leads a session of its own")

    def check_reports(self, want, run, route, err):
        if want.closed_std:
            # Nothing of standard error can be read; the boxes still show
            # every report, and while the first was up the program had
            # /dev/null, not its X connection or a pipe, on 0 to 2.
            self.assertEqual(err, "")
            if want.errors:
                self.assertEqual(run.std_at_box, ["/dev/null"] * 3)
        else:
            self.assertEqual(ANY_ERROR.findall(err), error_texts(want.errors), err)
            # Each report is one line behind the program's name alone, on
            # both routes.
            for line in err.splitlines():
                if ANY_ERROR.search(line):
                    self.assertRegex(line, "^pathmoor: " + ANY_ERROR.pattern + "$")
        if want.no_box:
            self.assertEqual(run.boxes, [])
        elif has_display(want):
            # With a display every report is also a box, titled "Pathmoor"
            # on the window route and untitled on the argument route.
            self.assertEqual([(t or "").split("\n")[0] for t, _ in run.boxes], error_texts(want.errors))
            for text, title in run.boxes:
                self.assertEqual(title or "", "Pathmoor" if route == "drop" else "")
                # A second line names the object and the reason, in one line
                # whatever the name holds.
                self.assertRegex(text, r"\A[^\n]*\n[^\n]*: [a-z][a-z ]*\Z")
        # The parts come in the order given.
        at = 0
        for part in want.stderr:
            found = err.find(part, at)
            self.assertGreaterEqual(found, 0, "%r not in %r after position %d" % (part, err, at))
            at = found + len(part)
        for part in want.absent:
            self.assertNotIn(part, err)
        if not want.errors and not want.stderr:
            self.assertEqual(err, "")


def has_display(want):
    return want.env.get("DISPLAY", display()) == display() and not want.lone_program


def xdnd(window, *args, timeout_ms=5000):
    """Runs the test drag source on window; returns (exit code, its lines)."""
    r = x_run(env_path("XDND_SOURCE"), "--window", str(window), "--timeout", str(timeout_ms), *args,
              timeout=timeout_ms / 1000 * 4 + 10)
    return r.returncode, r.stdout.decode("utf-8", "replace").splitlines()


class Window:
    """The program on the window route, started as a Run."""

    def __init__(self, world, want, argv=None):
        self.run = Run(world, want, argv or [env_path("PATHMOOR_BIN")])
        # Other tests' windows come and go meanwhile, so a search may fail
        # once; it is repeated until the program's frame shows or it ends.
        frames = wait_for(lambda: windows_of(self.run.proc.pid, "Pathmoor") or self.run.proc.poll() is not None)
        if not isinstance(frames, list):
            err = self.run.stderr()
            self.run.close()
            raise AssertionError("no window (status %r, %r)" % (self.run.proc.poll(), err))
        self.frame = frames[0]

    def drop(self, path):
        rc, lines = xdnd(self.frame, "--uri-list", file_uri(path) + "\r\n")
        if rc != 0 or "status accept=1 action=XdndActionCopy" not in lines:
            raise AssertionError("the drop failed: %r %r" % (rc, lines))
        # Every well-formed drop is taken, one that is then reported too,
        # and the source hears so, with the action the window offered.
        if lines[-1] != "finished accepted=1 action=XdndActionCopy":
            raise AssertionError("the drop ended as %r" % lines[-1])

    def close(self):
        """Closes the window as a window manager would; the exit status."""
        x_run(env_path("WM_DELETE"), self.frame)
        return self.run.finish()


def main():
    """Runs the calling script's tests, under scripts/run-tests.sh only."""
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        print("PATHMOOR_TEST_DISPLAY is not set: run under scripts/run-tests.sh", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
