"""The GNOME Shell session that tests/e2e/gnome_e2e.py runs in: gnome-shell
headless with XWayland, as the test user (pmtest-gnome) with its own home
and runtime folder, on a session bus and a private system bus of its own
(with the stand-in login manager tests/tools/gnome_logind.py), the copies
of what the user runs, the shell client that sees and acts through the
shell's D-Bus interfaces (tests/tools/gnome_shell_client.py), and the
pointer it moves. Session.stop ends everything the session started."""
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import uuid

from proctools import (cmdline, end_descendants, end_line_process, end_session, pids_with_env, read_file, read_line,
                       reap_children, session_tmpdir, stop_popen, wait_for, wait_or_fail)


PATHMOOR = os.environ.get("PATHMOOR_BIN", "")
STUB_TERMINAL = os.environ.get("STUB_TERMINAL", "")
SYSTEM_PYTHON = os.environ.get("SYSTEM_PYTHON", "/usr/bin/python3")
TOOLS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools")
TEST_USER = "pmtest-gnome"
MARKER_VAR = "PATHMOOR_GNOME_TEST"
SIZE = (1280, 1024)
TIMEOUT = 30.0  # for what a loaded machine may take a while to show

# The session's settings, read by the shell, the file managers and the
# toolkits through GLib's key file back end: no animations, no screen lock
# or idle blanking, no banners over the windows, new windows centred.
SETTINGS = """\
[org/gnome/desktop/interface]
enable-animations=false
enable-hot-corners=false
[org/gnome/desktop/session]
idle-delay=uint32 0
[org/gnome/desktop/screensaver]
lock-enabled=false
idle-activation-enabled=false
[org/gnome/desktop/notifications]
show-banners=false
[org/gnome/mutter]
center-new-windows=true
"""

SYSTEM_BUS_CONFIG = """\
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
"""


def test_account():
    """(uid, gid) the session runs as: the test user, made when missing,
    when the test runs as root; else the caller itself."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        # Another test run may make it at the same moment: a failure is
        # fine as long as the user exists afterwards.
        subprocess.run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                        "--shell", "/bin/sh", TEST_USER], capture_output=True, timeout=60)
        entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


class Line:
    """A helper program that speaks lines on its standard input and output."""

    def __init__(self, proc, name):
        self.proc = proc
        self.name = name
        self.buffer = b""
        self.log = []
        self.accepting = False

    def read(self, timeout):
        line = read_line(self, timeout)
        if line is None:
            return None
        if line.startswith("status accept="):
            self.accepting = line == "status accept=1"
        return line

    def settle(self, accepting, timeout):
        """Reads lines until the last status a drag source reported is
        accepting (True or False); whether it came to that in time."""
        self.drain()  # what it has said already counts first
        end = time.monotonic() + timeout
        while self.accepting != accepting:
            if self.read(max(end - time.monotonic(), 0)) is None:
                return False
        return True

    def expect(self, prefix, timeout=TIMEOUT):
        end = time.monotonic() + timeout
        while True:
            line = self.read(max(end - time.monotonic(), 0))
            if line is None or line.startswith(prefix):
                return line
            if line.startswith("error"):
                raise AssertionError("%s: %s" % (self.name, line))

    def drain(self):
        while self.read(0) is not None:
            pass

    def send(self, line):
        self.proc.stdin.write((line + "\n").encode())
        self.proc.stdin.flush()

    def close(self):
        end_line_process(self.proc)


class Session:
    """gnome-shell headless with XWayland, as the test user, on buses of its
    own, with the copies of what the user runs in a folder it can read."""

    def __init__(self):
        self.uid, self.gid = test_account()
        self.marker = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix="pm-gnome-")
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")        # pathmoor, its module, the tools
        self.stubs = os.path.join(self.root, "stubs")    # the stand-in "xterm"
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        self.records = os.path.join(self.root, "records")
        self.files = os.path.join(self.root, "files")    # what gets dropped
        for d in (self.bin, self.stubs, self.home, self.records, self.files):
            os.makedirs(d)
        os.makedirs(self.runtime, mode=0o700)
        # The indexer Nautilus starts keeps its files in TMPDIR.
        self.tmp = session_tmpdir(self.root, self.uid, self.gid)
        for name in ("pathmoor", "pathmoor-display.so"):
            shutil.copy2(os.path.join(os.path.dirname(PATHMOOR), name), self.bin)
        for name in ("gnome_shell_client.py", "gnome_logind.py", "gtk_drag_source.py", "qt_drag_source.py"):
            shutil.copy2(os.path.join(TOOLS, name), self.bin)
        shutil.copy2(STUB_TERMINAL, os.path.join(self.stubs, "xterm"))
        settings = os.path.join(self.home, ".config", "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as f:
            f.write(SETTINGS)
        for top in (self.home, self.runtime, self.records, self.files):
            for path, dirs, names in os.walk(top):
                for n in [path] + [os.path.join(path, x) for x in dirs + names]:
                    os.chown(n, self.uid, self.gid)
        self.procs = []
        self.shell = None
        self.client = None
        self.logind = None
        self.log = os.path.join(self.root, "gnome-shell.log")
        self.x_display = None
        self.xauthority = None
        self.wayland_display = None

    # Processes run as the user.

    def base_env(self):
        return {"PATH": "%s:/usr/bin:/bin" % self.stubs, "HOME": self.home, "USER": TEST_USER,
                "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "GSETTINGS_BACKEND": "keyfile",
                "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland", "NO_AT_BRIDGE": "1",
                "GTK_A11Y": "none", "QT_ACCESSIBILITY": "0", "TMPDIR": self.tmp, MARKER_VAR: self.marker}

    def env(self, x=True, wayland=True, **more):
        """The session's environment, as its applications get it; either
        display can be left out."""
        env = self.base_env()
        env["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        if x:
            env["DISPLAY"] = self.x_display
            env["XAUTHORITY"] = self.xauthority
        if wayland:
            env["WAYLAND_DISPLAY"] = self.wayland_display
        env.update(more)
        return env

    def popen(self, argv, env, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("stdout", subprocess.DEVNULL)
        kw.setdefault("stderr", subprocess.DEVNULL)
        kw.setdefault("cwd", self.files)
        if os.geteuid() == 0:
            kw.update(user=self.uid, group=self.gid, extra_groups=[])
        return subprocess.Popen(argv, env=env, **kw)

    def run(self, argv, env, timeout=30, **kw):
        p = self.popen(argv, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
            raise
        return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")

    def bus(self, argv):
        """A dbus-daemon in the foreground; returns its address."""
        p = self.popen(argv + ["--nofork", "--nosyslog", "--print-address=1"], self.base_env(),
                       stdout=subprocess.PIPE)
        self.procs.append(p)
        line = Line(p, argv[0]).read(TIMEOUT)
        if not line:
            raise RuntimeError("%s did not start" % " ".join(argv))
        return line.strip()

    # The session.

    def start(self):
        config = os.path.join(self.root, "system-bus.conf")
        with open(config, "w") as f:
            f.write(SYSTEM_BUS_CONFIG % os.path.join(self.runtime, "system_bus_socket"))
        self.system_bus = self.bus(["dbus-daemon", "--config-file=" + config])
        self.session_bus = self.bus(["dbus-daemon", "--session", "--address=unix:tmpdir=" + self.tmp])
        # The shell gives up at start when no login manager answers.
        env = self.base_env()
        env["DBUS_SYSTEM_BUS_ADDRESS"] = self.system_bus
        logind = self.popen([SYSTEM_PYTHON, os.path.join(self.bin, "gnome_logind.py"), "pm1"], env,
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=None)
        self.logind = Line(logind, "login manager")
        if self.logind.expect("ready") is None:
            raise RuntimeError("the stand-in login manager did not start")
        env = self.base_env()
        env.update(DBUS_SESSION_BUS_ADDRESS=self.session_bus, DBUS_SYSTEM_BUS_ADDRESS=self.system_bus)
        with open(self.log, "wb") as log:
            # A process group of its own, so XWayland and the shell's helpers
            # end with it.
            self.shell = self.popen(["gnome-shell", "--headless", "--wayland", "--virtual-monitor",
                                     "%dx%d" % SIZE], env, stdout=log, stderr=subprocess.STDOUT,
                                    start_new_session=True)
        wait_or_fail("the shell to start:\n" + self.read_log(),
                     lambda: "GNOME Shell started" in self.read_log() or self.shell.poll() is not None,
                     timeout=90)
        if self.shell.poll() is not None:
            raise RuntimeError("gnome-shell ended at start:\n" + self.read_log())
        found = wait_for(self._xwayland, TIMEOUT)
        if not found:
            raise RuntimeError("no XWayland under the shell:\n" + self.read_log())
        self.x_display, self.xauthority = found
        sockets = [n for n in os.listdir(self.runtime) if re.fullmatch(r"wayland-\d+", n)]
        self.wayland_display = sorted(sockets)[0]
        client = self.popen([SYSTEM_PYTHON, os.path.join(self.bin, "gnome_shell_client.py")], self.env(),
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=None)
        self.client = Line(client, "shell client")
        if self.client.expect("ready") is None:
            raise RuntimeError("the shell client did not start: %r" % self.client.log)
        # The shell opens in its overview, over every window: Escape leaves it.
        self.key(0xff1b)

    def _xwayland(self):
        """(display, authority file) of the XWayland the shell started."""
        for pid in pids_with_env(MARKER_VAR, self.marker):
            argv = cmdline(pid) or []
            if argv and os.path.basename(argv[0]) == "Xwayland":
                display = next((a for a in argv if re.fullmatch(r":\d+", a)), None)
                auth = argv[argv.index("-auth") + 1] if "-auth" in argv else None
                if display and auth and os.path.exists(auth) and self.x(display, auth, "xprop", "-root",
                                                                          "_NET_WORKAREA"):
                    return display, auth
        return None

    def read_log(self):
        return (read_file(self.log) or "") if os.path.exists(self.log) else ""

    def stop(self):
        for helper in (self.client, self.logind):
            if helper is not None:
                helper.close()
        # The shell removes its X display's lock file and sockets, and the
        # GVfs daemons it started unmount, when asked to end; killed, they
        # would leave them.
        displays = [int(self.x_display[1:])] if self.x_display else []
        try:
            end_session(lambda: pids_with_env(MARKER_VAR, self.marker), buses=[p.pid for p in self.procs],
                        folders=[self.root], displays=displays)
        finally:
            for p in self.procs + ([self.shell] if self.shell is not None else []):
                stop_popen(p)
            end_descendants()
            reap_children()

    # What the test sees and does.

    @staticmethod
    def x(display, auth, *argv):
        r = subprocess.run(list(argv), env={"PATH": "/usr/bin:/bin", "DISPLAY": display, "XAUTHORITY": auth},
                           capture_output=True, timeout=30)
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else ""

    def xout(self, *argv):
        return self.x(self.x_display, self.xauthority, *argv)

    def ask(self, line, answer):
        self.client.drain()
        self.client.send(line)
        got = self.client.expect(answer)
        if got is None:
            raise AssertionError("the shell client did not answer %r: %r" % (line, self.client.log[-5:]))
        return got[len(answer):].strip()

    def windows(self):
        """{id: properties} of the windows the shell lists."""
        return json.loads(self.ask("windows", "windows "))

    def window(self, title=None, wm_class=None, timeout=TIMEOUT):
        """The properties of the first window with this title (and class),
        once the shell lists it; None when it never does."""
        def find():
            for w in self.windows().values():
                if (title is None or w.get("title") == title) and \
                        (wm_class is None or w.get("wm-class") == wm_class):
                    return w
            return None
        return wait_for(find, timeout, step=0.2)

    def focused(self):
        return next((w for w in self.windows().values() if w.get("has-focus")), None)

    def screenshot(self, path):
        return self.ask("screenshot " + path, "saved ")

    def key(self, keysym):
        self.ask("key %#x 1" % keysym, "ok")
        self.ask("key %#x 0" % keysym, "ok")


class Pointer:
    """The pointer, moved by relative motion only: first into the screen's
    lower left corner, where the compositor stops it, then from there."""

    def __init__(self, session):
        self.session = session
        self.session.ask("move -10000 10000", "ok")
        self.at = (0, SIZE[1] - 1)

    def to(self, x, y, steps=1, pace=0.0):
        """Moves to x, y in steps; pace is the seconds between steps, as a
        hand takes its time (GTK 4 starts no drag from motion that comes
        all at once with the press)."""
        for i in range(1, steps + 1):
            if pace:
                time.sleep(pace)
            tx = self.at[0] + (x - self.at[0]) * 1.0 / (steps - i + 1)
            ty = self.at[1] + (y - self.at[1]) * 1.0 / (steps - i + 1)
            self.session.ask("move %d %d" % (round(tx) - self.at[0], round(ty) - self.at[1]), "ok")
            self.at = (round(tx), round(ty))

    def button(self, down, hold=0.0):
        self.session.ask("button 1 %d" % (1 if down else 0), "ok")
        if hold:
            time.sleep(hold)  # the hand rests before it moves on
