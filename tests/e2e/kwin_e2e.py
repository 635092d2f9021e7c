#!/usr/bin/env python3
"""End to end in a KWin Wayland session: kwin_wayland on a virtual output
with XWayland, as a Plasma desktop runs, as an unprivileged user of the
test's own (pmtest-kwin, created when missing) with its own HOME, runtime
folder and D-Bus session.

- The drop window maps through XWayland at the lower left corner of the
  work area and paints (checked on a screenshot of the whole screen, which
  is kept in KWIN_SCREENSHOTS for people to look at).
- With only WAYLAND_DISPLAY set, `pathmoor PATH` opens a Wayland terminal
  in the folder, titled "Command Prompt - " and the folder as KWin reports
  it. foot, named by TERMINAL, dies at once on KWin's virtual output; the
  session falls through to the desktop's terminal (konsole).
- Native Wayland sources (GTK 3 offering a URI list alone and with text,
  Qt 5, Nautilus, Dolphin) drag a folder and a file onto the drop window;
  KWin bridges the drag into X drag-and-drop, and the stand-in terminal
  records the folder each drop opened.
- After a drop from a native Wayland window that had the focus, the
  terminal it opens (xterm through XWayland, konsole on Wayland) is KWin's
  active window.

The pointer moves through KWin's fake-input protocol (tests/tools/
kwin_fake_pointer.c); what KWin shows (windows, their places, the active
one) comes from KWin scripts loaded over D-Bus, which print to KWin's log;
screenshots come from ScreenShot2 (tests/tools/kwin_dbus.py). Everything
started carries a marker in its environment and is ended with the session.
"""
import json
import os
import pwd
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import uuid
import zlib

from dnd_e2e import read_stub_records
from dragsrc_e2e import ToolkitSource
from proctools import become_subreaper, kill_and_reap, pids_with_env, reap_children, shell_cwd, stop_popen, wait_for

SKIP = 77  # CTest's SKIP_RETURN_CODE for this test
USER = "pmtest-kwin"
MARKER_VAR = "PATHMOOR_KWIN_TEST"  # everything in the session
CASE_VAR = "PATHMOOR_KWIN_CASE"  # what one test started: its data folder
SOCKET = "pathmoor-kwin"
WIDTH, HEIGHT = 1280, 1024
TIMEOUT = 30.0  # for what a loaded machine may take a while to show
# How long a drop may show nothing (no request for its data, no launch, no
# refusal) before it counts as stalled. Misjudged, it costs only a click.
STALL = 10.0
PREFIX = "Command Prompt - "
GAP = 10  # pels between the drop window's frame and the work area's lower left corner
# Where drag sources stand: clear of the drop window at the lower left.
SOURCE_PLACE = (760, 120)
FILE_MANAGER_PLACE = (420, 60, 820, 560)  # x, y, width, height
EMPTY_SPOT = (1200, 900)  # on no window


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


def find_item(rows, rect):
    """The middle of the one item a file manager shows in its view, within
    window rect (x, y, w, h) of a screenshot: the view is the part of the
    window that is mostly pure white (panels, bars and side bars are
    greys), and the item is what is drawn on it (icon, name, frame). None
    when there is no such thing."""
    x0, y0, w, h = rect
    white = (255, 255, 255)
    columns = [x for x in range(x0, x0 + w)
               if sum(pel(rows, x, y) == white for y in range(y0, y0 + h, 4)) * 4 > h // 2]
    if not columns:
        return None
    rows_in = [y for y in range(y0, y0 + h)
               if sum(pel(rows, x, y) == white for x in columns[::4]) * 4 > len(columns) // 2]
    if not rows_in:
        return None
    # Inside the view, clear of its border.
    left, right, top, bottom = columns[0] + 4, columns[-1] - 4, rows_in[0] + 4, rows_in[-1] - 4
    drawn = [(x, y) for y in range(top, bottom) for x in range(left, right) if pel(rows, x, y) != white]
    if len(drawn) < 20:
        return None
    return (sum(x for x, _ in drawn) // len(drawn), sum(y for _, y in drawn) // len(drawn))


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
        self.kwin = self.bus = self.pointer = None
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
               "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "QT_ACCESSIBILITY": "0", MARKER_VAR: self.marker}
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

        self.bus = self.popen(["dbus-daemon", "--session", "--nofork", "--nosyslog", "--print-address=1"],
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
        kill_and_reap(pids_with_env(MARKER_VAR, self.marker))
        for p in (self.kwin, self.bus):
            if p is not None:
                stop_popen(p, group=p is self.kwin)
        reap_children()
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.root, ignore_errors=True)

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


class KWinTest(unittest.TestCase):
    session = None

    @classmethod
    def setUpClass(cls):
        become_subreaper()
        cls.session = Session()
        try:
            cls.session.start()
        except BaseException:
            cls.session.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.session is not None:
            cls.session.stop()

    def setUp(self):
        s = self.session
        self.data = tempfile.mkdtemp(prefix="pm-kwin-data-", dir=s.root)
        os.chmod(self.data, 0o755)
        self.folder = os.path.join(self.data, "my folder \u00e9")
        self.sub = os.path.join(self.folder, "sub dir")
        self.file = os.path.join(self.folder, "notes.txt")
        self.records = os.path.join(self.data, "records")
        for d in (self.folder, self.sub, self.records):
            os.makedirs(d)
        with open(self.file, "w") as f:
            f.write("x\n")
        for d in (self.data, self.folder, self.sub, self.records, self.file):
            s.give(d)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            stop_popen(p)
        # The terminals a launch opened, which outlive the window.
        kill_and_reap([pid for pid in pids_with_env(CASE_VAR, self.data)])
        reap_children()
        shutil.rmtree(self.data, ignore_errors=True)

    # The drop window.

    def start_window(self, terminal=None, **env):
        """Pathmoor's window in the session (both displays), with the stub
        terminal or the named one; returns KWin's view of it."""
        s = self.session
        env = s.env(TERMINAL=terminal or s.stub_terminal, PATHMOOR_STUB_RECORD=self.records + "/",
                    **{CASE_VAR: self.data}, **env)
        proc = s.popen([s.pathmoor], env=env, cwd=self.data, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        window = s.window(lambda w: w["pid"] == proc.pid and w["caption"].startswith("Pathmoor"))
        self.assertIsNotNone(window, "KWin shows no Pathmoor window: %r" % s.windows())
        return window

    # Dragging.

    def gesture(self, start, end, accepted=None):
        """Drags with the left button from start to end, as a hand does:
        press, move past the drag threshold, move over the target until
        accepted(seconds) says the source has the target's answer (or, for
        a source that reports nothing, for a while), and let go."""
        s = self.session
        s.move(*start)
        s.point("down")
        try:
            for d in (3, 6, 10, 15, 20, 25):
                s.move(start[0] + d, start[1] + d)
            for i in range(1, 9):
                s.move(start[0] + (end[0] - start[0]) * i // 8, start[1] + (end[1] - start[1]) * i // 8)
            for step in range(60):
                s.move(end[0] + step % 2, end[1])
                if accepted is not None:
                    # Accepted, and still so once the pointer rests, so
                    # that the drop goes with the target's settled answer.
                    if accepted(0.2) and accepted(0.6):
                        break
                elif step >= 12:
                    break
                else:
                    time.sleep(0.1)  # pacing only: what follows the drop is what is waited for
        finally:
            s.point("up")

    def drag(self, start, end, done, attempts=3):
        """Drags from start to end (see gesture) and waits for done(), for a
        source the test cannot hear. KWin holds a drop now and then until
        the next press, and then either delivers or drops it: a click on
        the empty desktop, as a person would give, settles which; only a
        drop that is gone then is made again. Returns what done() gave."""
        s = self.session
        result = None
        for _ in range(attempts):
            self.gesture(start, end)
            result = wait_for(done, 20)
            if result:
                return result
            print("kwin_e2e: no launch after the drop; clicking the desktop", file=sys.stderr)
            s.click(*EMPTY_SPOT)
            result = wait_for(done, 15)
            if result:
                return result
            print("kwin_e2e: the stalled drop is gone; dragging again", file=sys.stderr)
        return result

    def centre(self, window):
        return window["x"] + window["w"] // 2, window["y"] + window["h"] // 2

    # The cases.

    def test_drop_window_at_the_lower_left_of_the_work_area_and_painted(self):
        window = self.start_window()
        ax, ay, aw, ah = window["area"]
        self.assertTrue(window["x11"], "the drop window is an XWayland client")
        # Its frame (KWin draws none here: Debian's kwin-wayland comes
        # without its decoration plugin) stands GAP pels from the corner.
        self.assertEqual((window["x"] - ax, ay + ah - (window["y"] + window["h"])), (GAP, GAP), window)
        self.assertGreaterEqual((window["w"], window["h"]), (208, 77))
        _, width, height, rows = self.session.screenshot("kwin-drop-window.png")
        self.assertEqual((width, height), (WIDTH, HEIGHT))
        inside = [pel(rows, x, y) for y in range(window["y"] + 2, window["y"] + window["h"] - 2)
                  for x in range(window["x"] + 2, window["x"] + window["w"] - 2)]
        pink = sum(1 for p in inside if p[0] > 240 and p[1] < 20 and p[2] > 240)
        dark = sum(1 for p in inside if max(p) < 80)
        self.assertGreater(pink, len(inside) // 2, "the window is not painted pink on the screenshot")
        self.assertGreater(dark, 100, "no text on the window on the screenshot")

    def test_argument_route_with_only_a_wayland_display(self):
        s = self.session
        started = os.path.join(self.data, "shell-started")
        rc = os.path.join(self.data, "shrc")
        with open(rc, "w") as f:
            f.write("touch '%s'\n" % started)
        s.give(rc)
        env = s.env(x=False, TERMINAL="foot", ENV=rc, **{CASE_VAR: self.data})
        proc = s.run([s.pathmoor, self.file], env=env, cwd=self.data, stdin=subprocess.DEVNULL)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        title = PREFIX + self.folder
        mine = lambda w: w["pid"] in pids_with_env(CASE_VAR, self.data)
        window = s.window(lambda w: mine(w) and w["caption"].startswith(title))
        self.assertIsNotNone(window, "no terminal titled %r: KWin shows %r; Pathmoor said %r"
                             % (title, s.windows(), proc.stderr))
        self.assertFalse(window["x11"], "a Wayland terminal: %r" % window)
        if window["class"] == "foot":
            self.assertEqual(window["caption"], title)
            self.assertEqual(proc.stderr, "")
        else:
            # foot ends with SIGFPE on KWin's virtual output, which is KWin's
            # and foot's affair; Pathmoor says so and opens the next choice.
            self.assertRegex(proc.stderr, r"could not start /usr/bin/foot \(killed by signal 8 at once\); "
                                          r"opened /usr/bin/konsole instead")
            self.assertEqual(window["class"], "org.kde.konsole")
            self.assertEqual(window["caption"], title + " \u2014 Konsole")
        self.assertEqual(wait_for(lambda: shell_cwd(window["pid"]), TIMEOUT), self.folder)
        self.assertTrue(wait_for(lambda: os.path.exists(started), TIMEOUT), "the shell never started")

    def source(self, kind):
        s = self.session
        if kind == "gtk":
            return Source(s, kind, s.gtk_drag_source, s.env(GDK_BACKEND="wayland"))
        return Source(s, kind, s.qt_drag_source, s.env(QT_QPA_PLATFORM="wayland"))

    def drag_from(self, source, target, attempt, attempts=6, settle=True):
        """Drags from source's window onto the drop window target; each
        try first calls attempt(), which gives (the offer, a condition that
        this try's drop did what it should). Returns what that condition
        gave, or None.

        KWin 5.27 gives up about one drop in five from a Wayland source
        into an X window although the target accepted it: the source hears
        its end at once and the data is never asked for. Now and then it
        stalls one instead (an X11 GTK drop target in the same session sees
        it alike): the target is not asked to take the data and nothing is
        launched; the source hears of no end until the next press, at
        which KWin sometimes delivers the drop late and sometimes drops it.
        So a drop the source reports ended unasked is made again; a stalled
        one is settled by a click on the empty desktop, as a person would
        give, and waited for: delivered late, it is this try's; gone (or
        silent for a while), the drag is made again, as a new try with an
        offer of its own, so that a late launch is always told apart from
        the next one's. With settle, the
        source must also have seen its drag end before this returns, so
        that nothing of it is left for the next one."""
        s = self.session
        for _ in range(attempts):
            offer, done = attempt()
            source.offer(**offer)
            while source.lines(0) is not None:
                pass  # the last drag's reports are not this one's
            window = s.window(lambda w: w["caption"] == source.title)
            self.assertIsNotNone(window, "no source window")
            s.place(window["pid"], *SOURCE_PLACE)
            window = s.window(lambda w: w["caption"] == source.title and (w["x"], w["y"]) == SOURCE_PLACE)
            self.assertIsNotNone(window, "the source window did not move")
            first = len(source.log)
            said = lambda prefix, since=first: next((l for l in source.log[since:] if l.startswith(prefix)), None)
            # GTK reports the target's answer on Wayland too, and is let go
            # once it accepts; Qt's reports come from X only, but Qt says
            # at the end whether the drop was taken. Both say when the data
            # is asked for, and end only after that or once the drop is
            # given up.
            self.gesture(self.centre(window), self.centre(target),
                         accepted=self.settled(source) if source.kind == "gtk" else None)

            def refused():
                end = said("end")
                return end is not None and not said("sent ") and end != "end 1"
            self.listen(source, lambda: done() or said("sent ") or refused(), STALL)
            # Whatever ended the wait, only done() says the drop did its work.
            result = done()
            if said("sent ") and not result:
                # The target took the data: the launch follows, or the drop
                # failed, which no second drag may hide.
                result = self.listen(source, done, TIMEOUT)
                if not result:
                    return None
            if not result:
                if refused():
                    print("kwin_e2e: the drop was refused (%r); dragging again" % said("end"), file=sys.stderr)
                    continue
                print("kwin_e2e: the drop stalled before the target asked for its data; clicking the desktop",
                      file=sys.stderr)
                clicked = len(source.log)
                s.click(*EMPTY_SPOT)
                # A source that hears its end with no request for the data
                # knows the drop is gone; if KWin still delivers it later,
                # its launch is this try's, told by its folder.
                self.listen(source, lambda: done() or said("sent ") or said("end", clicked), 15)
                result = done()
                if said("sent ") and not result:
                    result = self.listen(source, done, TIMEOUT)
                if not result:
                    print("kwin_e2e: the stalled drop is gone; dragging again", file=sys.stderr)
                    continue
                print("kwin_e2e: the stalled drop was delivered at the click", file=sys.stderr)
            if settle and not self.listen(source, lambda: said("end"), TIMEOUT):
                print("kwin_e2e: the drag has not ended after its launch; clicking the desktop", file=sys.stderr)
                s.click(*EMPTY_SPOT)
                self.assertTrue(self.listen(source, lambda: said("end"), TIMEOUT),
                                "the drag never ended: %r" % source.log[first:])
            return result
        return None

    @staticmethod
    def listen(source, condition, timeout):
        """Reads what source says until condition() holds (returns what it
        gave) or timeout seconds passed (returns None)."""
        end = time.monotonic() + timeout
        while True:
            result = condition()
            if result or time.monotonic() >= end:
                return result or None
            source.lines(min(0.2, max(end - time.monotonic(), 0)))

    @staticmethod
    def settled(source):
        """A condition for a GTK source: the last answer it heard from the
        target accepts, and no other came for the given seconds."""
        state = {"accept": False}

        def accepted(quiet):
            for _ in range(50):
                line = source.lines(quiet)
                if line is None:
                    return state["accept"]
                if line.startswith("status accept="):
                    state["accept"] = line == "status accept=1"
            return False
        return accepted

    def launched(self):
        """The folders the stub terminal was started in, in order."""
        return [r["cwd"] for r in read_stub_records(self.records)]

    def test_native_wayland_sources(self):
        cases = [
            ("gtk", {}),
            # A URI list and text: the URI list names the object.
            ("gtk", {"text": "some words"}),
            ("qt", {}),
        ]
        # Every drag drops an object of its own, so each launch tells
        # which drag made it: the folder it should open -> the drag.
        made = {}

        def stray():
            """Launches that are no drag's, and drags that launched twice."""
            launched = self.launched()
            return ([c for c in launched if c not in made],
                    sorted({made[c] for c in launched if c in made and launched.count(c) > 1}))

        for kind, extra in cases:
            # A window of its own for each source, so that a failed drop
            # (an error box, which holds later launches) stays in its row.
            window = self.start_window()
            source = self.source(kind)
            try:
                for what in ("folder", "file"):
                    tries = []

                    def attempt():
                        n = len(made)
                        base = os.path.join(self.data, "my folder \u00e9 %d" % n)
                        sub = os.path.join(base, "sub dir")
                        notes = os.path.join(base, "notes.txt")
                        os.makedirs(sub)
                        with open(notes, "w") as f:
                            f.write("x\n")
                        self.session.give(base, sub, notes)
                        path, cwd = (sub, sub) if what == "folder" else (notes, base)
                        made[cwd] = "drag %d (%s %s)" % (n, kind, what)
                        tries.append(cwd)
                        return {"files": [path], **extra}, lambda: cwd in self.launched()

                    with self.subTest(source=kind, offer=dict(files=[what], **extra)):
                        self.assertTrue(self.drag_from(source, window, attempt),
                                        "no launch in %r: %r; the source said %r"
                                        % (tries, self.launched(), source.log[-10:]))
                        self.assertEqual(self.launched().count(tries[-1]), 1, self.launched())
                        self.assertEqual(stray(), ([], []))
            finally:
                source.close()
                stop_popen(self.procs.pop())
        # Nothing launched late, in a wrong folder, or twice.
        self.assertEqual(stray(), ([], []))

    def file_manager(self, name, folder):
        """Starts file manager name showing folder; returns (its process,
        the screen point of the one item the folder holds)."""
        s = self.session
        if name == "dolphin":
            argv, env = ["dolphin", "--new-window", folder], s.env(QT_QPA_PLATFORM="wayland")
            wm_class = "org.kde.dolphin"
        else:
            argv, env = ["nautilus", "--new-window", folder], s.env(GDK_BACKEND="wayland")
            wm_class = "org.gnome.Nautilus"
        env[CASE_VAR] = self.data
        proc = s.popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        title = os.path.basename(folder)
        window = s.window(lambda w: w["class"] == wm_class and w["caption"].startswith(title))
        self.assertIsNotNone(window, "no %s window: %r" % (name, s.windows()))
        place = FILE_MANAGER_PLACE
        s.place(window["pid"], *place)
        window = s.window(lambda w: w["class"] == wm_class and w["caption"].startswith(title)
                          and (w["x"], w["y"], w["w"], w["h"]) == place)
        self.assertIsNotNone(window, "the %s window did not move" % name)
        # The item shows once the folder is read.
        item = wait_for(lambda: find_item(s.screenshot("kwin-%s.png" % name)[3], place), TIMEOUT, step=0.5)
        self.assertIsNotNone(item, "no item in the %s window (see its screenshot)" % name)
        return proc, item

    def test_file_managers(self):
        window = self.start_window()
        target = self.centre(window)
        expected = []  # the folders the drops so far should open
        for name in ("dolphin", "nautilus"):
            if shutil.which(name) is None:
                self.fail("%s is missing (scripts/install-deps.sh --test installs it)" % name)
            # A folder holding only the item, so it is the one thing the
            # view shows.
            only_sub = os.path.join(self.data, "%s with a folder" % name)
            only_file = os.path.join(self.data, "%s with a file" % name)
            os.mkdir(only_sub)
            os.mkdir(os.path.join(only_sub, "sub dir"))
            os.mkdir(only_file)
            with open(os.path.join(only_file, "notes.txt"), "w") as f:
                f.write("x\n")
            for folder, cwd in ((only_sub, os.path.join(only_sub, "sub dir")), (only_file, only_file)):
                with self.subTest(file_manager=name, folder=folder):
                    expected.append(cwd)
                    proc, item = self.file_manager(name, folder)
                    try:
                        # Told by its folder, which no other drop opens: a
                        # late launch of the drop before is not this one's.
                        self.assertTrue(self.drag(item, target, lambda: cwd in self.launched()),
                                        "no launch in %r: %r" % (cwd, self.launched()))
                        self.assertEqual(self.launched().count(cwd), 1, self.launched())
                        self.assertEqual([c for c in self.launched() if c not in expected], [])
                    finally:
                        stop_popen(proc)
                        self.procs.remove(proc)
                        # A file manager may leave a process that D-Bus started.
                        kill_and_reap([pid for pid in pids_with_env(CASE_VAR, self.data)
                                       if pid != self.procs[0].pid])

    def test_the_terminal_a_drop_opens_is_the_active_window(self):
        s = self.session
        for terminal in ("xterm", "konsole"):
            with self.subTest(terminal=terminal):
                window = self.start_window(terminal=shutil.which(terminal))
                source = self.source("gtk")
                try:
                    # The native Wayland window has the focus before the drag.
                    ours = s.window(lambda w: w["caption"] == source.title)
                    s.place(ours["pid"], *SOURCE_PLACE)
                    ours = s.window(lambda w: w["caption"] == source.title and (w["x"], w["y"]) == SOURCE_PLACE)
                    s.click(*self.centre(ours))
                    self.assertIsNotNone(s.window(lambda w: w["caption"] == source.title and w["active"]),
                                         "the source window did not take the focus")
                    title = PREFIX + self.sub
                    opened = lambda: next((w for w in s.windows() if w["caption"].startswith(title)
                                           and w["pid"] in pids_with_env(CASE_VAR, self.data)), None)
                    self.assertTrue(self.drag_from(source, window, lambda: ({"files": [self.sub]}, opened),
                                                   settle=False),
                                    "no terminal opened: %r; the source said %r" % (s.windows(), source.log))
                    active = s.window(lambda w: w["active"] and w["caption"].startswith(title), 10)
                    self.assertIsNotNone(active, "the terminal is not the active window: %r"
                                         % [w for w in s.windows() if w["active"]])
                    self.assertEqual(wait_for(lambda: shell_cwd(active["pid"]), TIMEOUT), self.sub)
                    # And it stays so once its shell runs.
                    self.assertEqual([w["pid"] for w in s.windows() if w["active"]], [active["pid"]])
                finally:
                    source.close()
                    stop_popen(self.procs.pop())
                    kill_and_reap([pid for pid in pids_with_env(CASE_VAR, self.data)])


def main():
    # Only a machine without the compositor skips; anything else missing
    # fails, with what it is.
    if shutil.which("kwin_wayland") is None:
        print("missing: kwin_wayland (scripts/install-deps.sh --test installs kwin-wayland)", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()


if __name__ == "__main__":
    main()
