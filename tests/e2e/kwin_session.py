"""The KWin Wayland session that tests/e2e/kwin_e2e.py runs in: kwin_wayland
on a virtual output with XWayland and a D-Bus session, as the test user
(pmtest-kwin, created when missing) from a folder of its own that holds
copies of everything it runs; the pointer it moves through KWin's
fake-input protocol (tests/tools/kwin_fake_pointer.c), what KWin shows
(through KWin scripts and tests/tools/kwin_dbus.py, screenshots included),
and the drag sources run as its native Wayland clients. Session.stop ends
everything the session started."""
import json
import os
import pwd
import re
import select
import shutil
import struct
import subprocess
import tempfile
import uuid
import zlib

from dragsrc_e2e import ToolkitSource
from proctools import end_session, pids_with_env, reap_children, session_tmpdir, stop_popen, wait_for


USER = "pmtest-kwin"
MARKER_VAR = "PATHMOOR_KWIN_TEST"  # everything in the session
SOCKET = "pathmoor-kwin"
WIDTH, HEIGHT = 1280, 1024
TIMEOUT = 30.0  # for what a loaded machine may take a while to show
# Where drag sources stand: clear of the drop window at the lower left.
SOURCE_PLACE = (760, 120)


def need(name):
    """The path CTest passed in environment variable name."""
    value = os.environ.get(name, "")
    if not value or not os.path.exists(value):
        raise AssertionError("%s is not set or missing (%r): build the tests with CMake" % (name, value))
    return value


def read_png(path):
    """(width, height, rows) of an 8-bit RGB PNG with unfiltered rows, the
    form kwin_dbus.py writes; each row is bytes of red, green, blue."""
    with open(path, "rb") as f:
        data = f.read()
    pos, idat = 8, b""
    width = height = 0
    while pos < len(data):
        size, = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + size]
        pos += 12 + size
        if kind == b"IHDR":
            width, height = struct.unpack(">II", body[:8])
        elif kind == b"IDAT":
            idat += body
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    return width, height, [raw[y * stride + 1:(y + 1) * stride] for y in range(height)]


def pel(rows, x, y):
    return tuple(rows[y][x * 3:x * 3 + 3])


def ensure_user():
    """The test user's passwd entry when running as root (created when
    missing); None otherwise, when everything runs as the caller."""
    if os.getuid() != 0:
        return None
    try:
        return pwd.getpwnam(USER)
    except KeyError:
        pass
    made = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                           "--shell", "/bin/sh", USER], capture_output=True, text=True)
    try:
        return pwd.getpwnam(USER)  # made now, or by a run beside this one
    except KeyError:
        raise AssertionError("cannot create the test user %s: %s" % (USER, made.stderr))


class Session:
    """kwin_wayland with XWayland and a D-Bus session, run as the test user
    from a folder of its own that holds copies of everything it runs."""

    def __init__(self):
        self.user = ensure_user()
        self.marker = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix="pm-kwin-")
        os.chmod(self.root, 0o755)
        self.bin = os.path.join(self.root, "bin")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        self.shots = os.path.join(self.root, "shots")
        self.log_path = os.path.join(self.root, "kwin.log")
        self.kwin = self.bus = self.pointer = self.log = None
        self.tmp = os.path.join(self.root, "tmp")
        self.bus_address = self.x_display = None
        self.log_read = 0
        self.log_text = ""

    # Running as the test user.

    def give(self, *paths):
        """Hands paths (made by us) over to the test user."""
        if self.user is not None:
            for p in paths:
                os.chown(p, self.user.pw_uid, self.user.pw_gid)

    def as_user(self, kw):
        if self.user is not None:
            kw.update(user=self.user.pw_uid, group=self.user.pw_gid, extra_groups=[])
        return kw

    def popen(self, argv, **kw):
        return subprocess.Popen(argv, **self.as_user(kw))

    def run(self, argv, **kw):
        kw.setdefault("capture_output", True)
        kw.setdefault("text", True)
        kw.setdefault("timeout", 60)
        return subprocess.run(argv, **self.as_user(kw))

    def env(self, x=True, wayland=True, **more):
        """The session's environment, as a desktop gives it to a program:
        both displays (either can be left out) and the session bus."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
               "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
               "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
               "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
               "LANG": "C.UTF-8", "SHELL": "/bin/sh", "XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_TYPE": "wayland",
               "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "QT_ACCESSIBILITY": "0", "TMPDIR": self.tmp,
               MARKER_VAR: self.marker}
        if self.bus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        if x and self.x_display:
            env["DISPLAY"] = self.x_display
        if wayland:
            env["WAYLAND_DISPLAY"] = SOCKET
        env.update(more)
        return env

    # Starting and stopping.

    def install(self, source, name=None, folder=None):
        target = os.path.join(folder or self.bin, name or os.path.basename(source))
        # A plain copy: no file capabilities, which some containers refuse
        # to execute.
        shutil.copyfile(source, target)
        os.chmod(target, 0o755)
        return target

    def start(self):
        os.makedirs(self.bin)
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        os.makedirs(self.shots)
        os.makedirs(os.path.join(self.home, ".config"))
        # What the session's programs put in TMPDIR (an indexer's files, the
        # bus's socket) stays in its folder.
        session_tmpdir(self.root, *((self.user.pw_uid, self.user.pw_gid) if self.user else ()))
        # The desktop's terminal is konsole, as Plasma's settings name it.
        kdeglobals = os.path.join(self.home, ".config", "kdeglobals")
        with open(kdeglobals, "w") as f:
            f.write("[General]\nTerminalApplication=konsole\n")
        self.give(self.home, self.runtime, self.shots, os.path.dirname(kdeglobals), kdeglobals)
        pathmoor = need("PATHMOOR_BIN")
        self.pathmoor = self.install(pathmoor)
        self.install(os.path.join(os.path.dirname(pathmoor), "pathmoor-display.so"))
        self.kwin_wayland = self.install(shutil.which("kwin_wayland"))
        self.fake_pointer = self.install(need("KWIN_FAKE_POINTER"))
        for name in ("KWIN_DBUS", "GTK_DRAG_SOURCE", "QT_DRAG_SOURCE"):
            setattr(self, name.lower(), self.install(need(name)))
        stub = os.path.join(self.bin, "stub")
        os.mkdir(stub)
        # Installed as xterm, so that it is given xterm's title option.
        self.stub_terminal = self.install(need("STUB_TERMINAL"), "xterm", stub)
        # KWin runs this as its session and ends when it does: it records
        # the displays KWin gives its clients.
        self.session_env = os.path.join(self.runtime, "session-env")
        self.session_script = os.path.join(self.bin, "session.sh")
        with open(self.session_script, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$DISPLAY" > "%s.tmp" && mv "%s.tmp" "%s"\nexec sleep 100000\n'
                    % ((self.session_env,) * 3))
        os.chmod(self.session_script, 0o755)

        self.bus = self.popen(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1",
                               "--address=unix:tmpdir=" + self.tmp],
                              env=self.env(), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL)
        if not select.select([self.bus.stdout], [], [], TIMEOUT)[0]:
            raise AssertionError("the session bus did not start")
        self.bus_address = self.bus.stdout.readline().decode().strip()
        self.log = open(self.log_path, "wb")
        env = self.env(x=False, wayland=False, KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                       KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1", QT_QPA_PLATFORM="wayland",
                       QT_LOGGING_RULES="js.debug=true")
        self.kwin = self.popen([self.kwin_wayland, "--virtual", "--xwayland", "--socket", SOCKET,
                                "--width", str(WIDTH), "--height", str(HEIGHT), "--no-lockscreen",
                                "--no-global-shortcuts", "--no-kactivities",
                                "--exit-with-session", self.session_script],
                               env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
                               start_new_session=True)
        found = wait_for(lambda: self.kwin.poll() is not None or os.path.exists(self.session_env), 60)
        if not found or self.kwin.poll() is not None:
            raise AssertionError("KWin did not start:\n" + self.read_log()[-3000:])
        with open(self.session_env) as f:
            self.x_display = f.read().strip()
        if shutil.which("kbuildsycoca5"):
            # KDE programs (Dolphin) find their services through this cache,
            # which a new HOME lacks.
            self.run(["kbuildsycoca5"], env=self.env())
        self.pointer = self.popen([self.fake_pointer], env=self.env(), stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True)
        self.pointer_says()

    def stop(self):
        if self.pointer is not None:
            stop_popen(self.pointer)
        # KWin removes its X display's lock file and sockets, and the GVfs
        # daemons unmount, when asked to end; killed, they would leave them.
        displays = [int(self.x_display[1:])] if self.x_display else []
        try:
            end_session(lambda: pids_with_env(MARKER_VAR, self.marker),
                        buses=[self.bus.pid] if self.bus is not None else [], folders=[self.root], displays=displays)
        finally:
            for p in (self.kwin, self.bus):
                if p is not None:
                    stop_popen(p, group=p is self.kwin)
            reap_children()
            if self.log is not None:
                self.log.close()

    def read_log(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    # Pointer.

    def pointer_says(self):
        if not select.select([self.pointer.stdout], [], [], TIMEOUT)[0]:
            raise AssertionError("the fake pointer did not answer")
        line = self.pointer.stdout.readline().strip()
        if line != "ok":
            raise AssertionError("the fake pointer: %r" % line)

    def point(self, command):
        self.pointer.stdin.write(command + "\n")
        self.pointer.stdin.flush()
        self.pointer_says()

    def move(self, x, y):
        self.point("move %d %d" % (x, y))

    def click(self, x, y):
        self.move(x, y)
        self.point("down")
        self.point("up")

    # What KWin shows.

    def script(self, body):
        """Runs a KWin script; say(TEXT) in it prints a line this returns."""
        token = uuid.uuid4().hex
        path = os.path.join(self.runtime, "script-%s.js" % token)
        with open(path, "w") as f:
            f.write('function say(text) { print("%s " + text); }\n%s\nsay("end");\n' % (token, body))
        os.chmod(path, 0o644)
        r = self.run([self.system_python(), self.kwin_dbus, "script", path, "pm" + token], env=self.env())
        if r.returncode != 0:
            raise AssertionError("KWin did not take a script: " + r.stderr)
        pattern = re.compile(r"^js: %s (.*)$" % token, re.M)
        lines = wait_for(lambda: (lambda found: found if found and found[-1] == "end" else None)(
            pattern.findall(self.read_log())), TIMEOUT)
        self.run([self.system_python(), self.kwin_dbus, "unload", "pm" + token], env=self.env())
        os.unlink(path)
        if not lines:
            raise AssertionError("the KWin script reported nothing")
        return lines[:-1]

    def windows(self):
        """Every window KWin manages, as dicts: class, caption, pid, x, y,
        w, h (its frame), active, x11 (whether an XWayland client), area
        (x, y, w, h of the work area of its screen)."""
        lines = self.script("""
var active = workspace.activeClient;
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var c = all[i], g = c.frameGeometry, a = workspace.clientArea(KWin.MaximizeArea, c);
    say(JSON.stringify({"class": c.resourceClass, "caption": c.caption, "pid": c.pid,
                        "x": g.x, "y": g.y, "w": g.width, "h": g.height, "active": c === active,
                        "x11": !!c.windowId, "area": [a.x, a.y, a.width, a.height]}));
}""")
        return [json.loads(line) for line in lines]

    def window(self, match, timeout=TIMEOUT):
        """The first window for which match(window) holds, waited for."""
        return wait_for(lambda: next((w for w in self.windows() if match(w)), None), timeout, step=0.2)

    def place(self, pid, x, y, w=None, h=None):
        """Moves (and sizes) the windows of process pid."""
        size = "" if w is None else ", width: %d, height: %d" % (w, h)
        self.script("""
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) {
    var c = all[i];
    if (c.pid == %d) {
        var g = c.frameGeometry;
        c.frameGeometry = {x: %d, y: %d, width: g.width, height: g.height%s};
    }
}""" % (pid, x, y, size))

    def screenshot(self, name):
        """The whole screen, as (path, width, height, rows)."""
        path = os.path.join(self.shots, name)
        r = self.run([self.system_python(), self.kwin_dbus, "screenshot", path], env=self.env())
        if r.returncode != 0:
            raise AssertionError("no screenshot: " + r.stderr)
        width, height, rows = read_png(path)
        keep = os.environ.get("KWIN_SCREENSHOTS")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copyfile(path, os.path.join(keep, name))
        return path, width, height, rows

    @staticmethod
    def system_python():
        return need("SYSTEM_PYTHON")


class Source(ToolkitSource):
    """A drag source program (tests/tools/*_drag_source.py) as a native
    Wayland client of the session, speaking its line protocol."""

    def __init__(self, session, kind, script, env):
        self.kind = kind
        self.title = "source-%s" % uuid.uuid4().hex[:8]
        self.log = []
        self.buffer = b""
        self.proc = session.popen([session.system_python(), script, self.title, *map(str, SOURCE_PLACE)],
                                  env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        if not self.expect("ready ", TIMEOUT):
            self.close()
            raise AssertionError("the drag source did not start: %r" % self.log)
