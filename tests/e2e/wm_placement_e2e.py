#!/usr/bin/env python3
"""Pathmoor's window under real window managers, each on an X server of its
own: the frame the manager draws stands with its lower left corner 10 pels
from the work area's left and bottom edges on every start (panels left
clear), the three lines can be read on the screen, the title and the icon
are there, and the manager's close ends Pathmoor with status 0. Also: the
window at 192 dpi, and on a screen of two monitors whose lower left corner
lies on neither.

Environment: PATHMOOR_BIN, STUB_TERMINAL (the stand-in terminal). Needs
Xvfb, Xephyr, dbus-daemon, xprop, xwininfo, xrdb, wmctrl, ImageMagick's
import and the window managers; run by hand without them, a test skips.
"""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest
from proctools import (end_session, kill_popens, pids_with_env, session_tmpdir, start_x_server, start_xvfb, stop_popen,
                       wait_for, wait_or_fail)

TIMEOUT = 20.0
STEP = 0.02  # how often a wait looks again
STARTS = 10
PINK = (255, 0, 255)


def need(*programs):
    """Skips when a program is missing, but only by hand: under CTest
    (PATHMOOR_MATRIX_REQUIRED=1) everything must be installed."""
    for prog in programs:
        if shutil.which(prog) is None:
            if os.environ.get("PATHMOOR_MATRIX_REQUIRED") == "1":
                raise AssertionError(f"{prog} is not installed (scripts/install-deps.sh --test installs it)")
            raise unittest.SkipTest(f"{prog} is not installed")


class Desktop:
    """An X server with a window manager (and its panel) on it, a D-Bus
    session and a home of its own; stopped again by close()."""

    MARKER_VAR = "PATHMOOR_DESKTOP"  # everything started in the desktop's environment

    def __init__(self, tmp, wm_argv, monitors=None, dpi=None):
        self.procs = []
        self.bus = None
        self.marker = os.path.basename(tmp)
        self.home = os.path.join(tmp, "home")
        os.makedirs(self.home, exist_ok=True)
        runtime = os.path.join(tmp, "run")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        try:
            if monitors:
                # Xephyr draws its screens into a window of a host server;
                # with +xinerama it shows them as heads side by side.
                host, host_display = start_xvfb("2400x1200x24")
                self.procs.append(host)
                argv = ["Xephyr", "+xinerama", "-nolisten", "tcp", "-noreset"]
                for w, h in monitors:
                    argv += ["-screen", f"{w}x{h}"]
                server, self.display = start_x_server(argv, env=dict(os.environ, DISPLAY=host_display))
            else:
                server, self.display = start_xvfb()
            self.procs.append(server)
            self.env = dict(os.environ, DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=runtime,
                            TMPDIR=session_tmpdir(tmp), **{self.MARKER_VAR: self.marker})
            for name in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "TERMINAL"):
                self.env.pop(name, None)
            if dpi:
                subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=self.env, check=True,
                               timeout=TIMEOUT)
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    "--address=unix:tmpdir=" + self.env["TMPDIR"]], env=self.env,
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            self.procs.append(bus)
            self.bus = bus
            self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            self.wm = subprocess.Popen(wm_argv, env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            self.procs.append(self.wm)
            wait_or_fail(f"{wm_argv[0]} to manage the screen", self.wm_running, TIMEOUT, STEP)
            self.wait_until_managing()
        except BaseException:
            self.close()
            raise

    def wait_until_managing(self):
        """Waits until the manager decorates a window. Openbox publishes its
        properties before it is ready and then drops a window mapped in
        that moment (with any program), so a probe window is mapped, again
        after a while if it stays undecorated, until one is decorated."""
        for _ in range(10):
            probe = subprocess.Popen(["xmessage", "-name", "pmprobe", "-geometry", "+600+300", "probe"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                def decorated():
                    wins = self.x("xdotool", "search", "--pid", str(probe.pid), "--classname", "pmprobe").split()
                    return any(self.drawn_frame(int(w)) for w in wins)
                if wait_for(decorated, 2, STEP):
                    return
            finally:
                probe.kill()
                probe.wait()
        raise AssertionError("the window manager decorates no window")

    def close(self):
        """Ends what was started in the desktop (the manager, its helpers,
        what its bus activated: xfdesktop's GVfs daemons, with their mount
        in the runtime folder), then its X servers."""
        try:
            if self.procs:
                end_session(lambda: pids_with_env(self.MARKER_VAR, self.marker),
                            buses=[self.bus.pid] if self.bus is not None else [])
        finally:
            for p in reversed(self.procs):
                # The manager's own helpers (icewm's, fluxbox's) go too.
                stop_popen(p, timeout=5, group=p is getattr(self, "wm", None))
            self.procs = []

    def x(self, *cmd):
        return subprocess.run(list(cmd), env=self.env, capture_output=True, text=True, timeout=TIMEOUT).stdout

    def cardinals(self, win, name):
        """A CARDINAL list property of a window ("root" for the root)."""
        where = ["-root"] if win == "root" else ["-id", str(win)]
        out = self.x("xprop", *where, "-notype", name)
        m = re.match(rf"{re.escape(name)}\s*=\s*(.*)$", out.strip())
        if not m:
            return None
        return [int(v, 0) for v in m.group(1).split(",")]

    def wm_running(self):
        if self.wm.poll() is not None:
            raise AssertionError(f"the window manager ended with {self.wm.returncode}")
        check = self.x("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK")
        return "window id #" in check and self.cardinals("root", "_NET_WORKAREA") is not None

    def work_area(self):
        desk = (self.cardinals("root", "_NET_CURRENT_DESKTOP") or [0])[0]
        area = self.cardinals("root", "_NET_WORKAREA")
        x0, y0, w, h = area[4 * desk:4 * desk + 4]
        return x0, y0, w, h

    def screen_size(self):
        out = self.x("xwininfo", "-root")
        return (int(re.search(r"Width:\s*(\d+)", out).group(1)), int(re.search(r"Height:\s*(\d+)", out).group(1)))

    def geometry(self, win):
        out = self.x("xwininfo", "-id", str(win))
        fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(\S.*)$", out, re.M))
        if "Width" not in fields:
            return None
        return {"x": int(fields["Absolute upper-left X"]), "y": int(fields["Absolute upper-left Y"]),
                "w": int(fields["Width"]), "h": int(fields["Height"]),
                "viewable": fields.get("Map State") == "IsViewable"}

    def prop(self, win, name):
        out = self.x("xprop", "-id", str(win), "-notype", name)
        m = re.match(rf"{re.escape(name)}\s*=\s*(.*)$", out.strip(), re.S)
        return m.group(1).strip() if m else None

    def drawn_frame(self, win):
        """The frame the manager draws around the window: (left, top, right,
        bottom), right and bottom exclusive; None until it is drawn."""
        g = self.geometry(win)
        ext = self.cardinals(win, "_NET_FRAME_EXTENTS")
        if not g or not g["viewable"] or not ext:
            return None
        left, right, top, bottom = ext
        return (g["x"] - left, g["y"] - top, g["x"] + g["w"] + right, g["y"] + g["h"] + bottom)

    def pixels(self, x0, y0, w, h):
        """The screen's pels in a rectangle, as rows of (r, g, b)."""
        raw = subprocess.run(["import", "-window", "root", "-crop", f"{w}x{h}+{x0}+{y0}", "-depth", "8", "rgb:-"],
                             env=self.env, capture_output=True, timeout=TIMEOUT).stdout
        if len(raw) != w * h * 3:
            return None
        return [[tuple(raw[(y * w + i) * 3:(y * w + i) * 3 + 3]) for i in range(w)] for y in range(h)]


def is_ink(px):
    return px[0] < 160 and px[2] < 160


class WindowManagerCase(unittest.TestCase):
    """Ten starts of Pathmoor under one window manager. Subclasses name the
    manager (WM) and what it needs (NEEDS), and may set up its home."""
    WM = None
    NEEDS = ()
    MONITORS = None  # (w, h) per head for a screen of several monitors
    DPI = None
    SCALE = 1
    EXPECT_PANEL = False

    def setUp(self):
        if self.WM is None:
            raise unittest.SkipTest("abstract")
        # "$NAME" in the manager's command stands for a program the build made.
        wm = [os.environ.get(a[1:], "") if a.startswith("$") else a for a in self.WM]
        need("Xvfb", "dbus-daemon", "xprop", "xwininfo", "xrdb", "wmctrl", "xmessage", "xdotool", "import", *self.NEEDS,
             wm[0])
        if self.MONITORS:
            need("Xephyr")
        self.bin = os.environ.get("PATHMOOR_BIN")
        if not self.bin:
            raise unittest.SkipTest("PATHMOOR_BIN not set")
        self.tmp = tempfile.mkdtemp(prefix="pm-wm-")
        # Cleanups run last first: the desktop ends, then its folder goes.
        self.addCleanup(end_session, lambda: [], folders=[self.tmp])
        self.prepare_home(os.path.join(self.tmp, "home"))
        self.desk = Desktop(self.tmp, wm, monitors=self.MONITORS, dpi=self.DPI)
        self.addCleanup(self.desk.close)
        self.procs = []

    def tearDown(self):
        kill_popens(self.procs)

    def prepare_home(self, home):
        os.makedirs(home, exist_ok=True)

    def desktop_rect(self):
        """The work area's part of the primary monitor (the first head), as
        (left, top, right, bottom), right and bottom exclusive."""
        x0, y0, w, h = self.desk.work_area()
        area = (x0, y0, x0 + w, y0 + h)
        if self.MONITORS:
            mw, mh = self.MONITORS[0]
            area = (max(area[0], 0), max(area[1], 0), min(area[2], mw), min(area[3], mh))
        return area

    def start(self):
        env = dict(self.desk.env, TERMINAL=os.environ.get("STUB_TERMINAL", "/bin/false"),
                   PATHMOOR_STUB_RECORD=os.path.join(self.tmp, "terminal.record"))
        p = subprocess.Popen([self.bin], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.tmp)
        self.procs.append(p)
        return p

    def main_window(self, p):
        def find():
            if p.poll() is not None:
                raise AssertionError(f"pathmoor ended with {p.returncode}: {p.stderr.read()!r}")
            for line in self.desk.x("xdotool", "search", "--pid", str(p.pid), "--class", "Pathmoor").split():
                win = int(line)
                if self.desk.prop(win, "WM_CLASS") == '"Pathmoor", "Pathmoor"':
                    return win
            return None
        return wait_or_fail("the main window", find, TIMEOUT, STEP)

    def assert_placed(self, win, start):
        left, _, _, bottom = self.desktop_rect()
        gap = 10 * self.SCALE
        want = (left + gap, bottom - gap)
        seen = []

        def in_place():
            f = self.desk.drawn_frame(win)
            seen.append(f)
            return f is not None and (f[0], f[3]) == want
        try:
            wait_or_fail("the frame in its place", in_place, 10, STEP)
        except AssertionError:
            self.fail(f"start {start}: frame (left, top, right, bottom) {seen[-1]}, lower left wanted at {want}; "
                      f"window {self.desk.geometry(win)}, extents {self.desk.cardinals(win, '_NET_FRAME_EXTENTS')}")
        # It stays there: the window manager is done with it.
        time.sleep(0.2)
        f = self.desk.drawn_frame(win)
        self.assertEqual((f[0], f[3]), want, f"start {start}: the frame moved on to {f}")
        return f

    def assert_readable(self, win):
        """On the screen itself (panels and all): the client is pink with
        the three lines at its top left, in bands of 15 pels, and the text
        ends short of the right edge."""
        g = self.desk.geometry(win)
        s = self.SCALE
        self.assertEqual((g["w"], g["h"]), (208 * s, 77 * s))
        sw, sh = self.desk.screen_size()
        self.assertTrue(g["x"] >= 0 and g["y"] >= 0 and g["x"] + g["w"] <= sw and g["y"] + g["h"] <= sh,
                        f"the window {g} is not wholly on the screen")

        def painted():
            rows = self.desk.pixels(g["x"], g["y"], g["w"], g["h"])
            return rows if rows and rows[-1][-1] == PINK and any(is_ink(px) for px in rows[5 * s]) else None
        rows = wait_or_fail("the painted client on the screen", painted, 5, STEP)
        band = 15 * s
        for y, row in enumerate(rows):
            for x_, px in enumerate(row):
                if y >= 3 * band:
                    self.assertEqual(px, PINK, f"pel ({x_}, {y}) below the lines is not the pink ground")
                else:
                    self.assertTrue(px == PINK or px[0] == px[2], f"pel ({x_}, {y}) {px} is covered")
        ink_rows = [y for y in range(len(rows)) if any(is_ink(px) for px in rows[y])]
        for n in range(3):
            in_band = [y for y in ink_rows if n * band <= y < (n + 1) * band]
            self.assertTrue(in_band, f"line {n + 1} is missing")
            self.assertLessEqual(in_band[0], n * band + 4 * s, f"line {n + 1} starts too low")
        ink_cols = [x_ for y in ink_rows for x_, px in enumerate(rows[y]) if is_ink(px)]
        self.assertLessEqual(min(ink_cols), 4 * s, "the lines do not start at the left edge")
        self.assertLess(max(ink_cols), g["w"] - 4 * s, "a line runs into the right edge")

    def close_by_wm(self, p, win):
        # The manager turns _NET_CLOSE_WINDOW into WM_DELETE_WINDOW, as its
        # close button does.
        self.desk.x("wmctrl", "-i", "-c", hex(win))
        self.assertEqual(p.wait(timeout=TIMEOUT), 0)
        self.assertEqual(p.stderr.read(), b"")

    def test_placed_on_every_start_readable_and_closed_by_the_manager(self):
        if self.EXPECT_PANEL:
            _, sh = self.desk.screen_size()
            # The panel stands at the bottom: the work area ends above it.
            wait_or_fail("the panel's strut at the bottom of the work area",
                         lambda: self.desk.work_area()[1] == 0 and self.desk.work_area()[3] < sh, TIMEOUT, STEP)
        for start in range(1, STARTS + 1):
            p = self.start()
            win = self.main_window(p)
            self.assert_placed(win, start)
            if start == 1:
                self.assertEqual(self.desk.prop(win, "WM_NAME"), '"Pathmoor"')
                self.assertIn("Icon (32 x 32)", self.desk.prop(win, "_NET_WM_ICON") or "")
                self.assert_readable(win)
            self.close_by_wm(p, win)


class Openbox(WindowManagerCase):
    WM = ["openbox", "--sm-disable"]
    NEEDS = ("openbox",)


class Xfwm4(WindowManagerCase):
    WM = ["xfwm4", "--compositor=off", "--sm-client-disable"]
    NEEDS = ("xfwm4",)


class Xfwm4Compositing(WindowManagerCase):
    WM = ["xfwm4", "--compositor=on", "--sm-client-disable"]
    NEEDS = ("xfwm4",)


class FluxboxToolbarAtBottom(WindowManagerCase):
    WM = ["fluxbox"]
    NEEDS = ("fluxbox",)
    EXPECT_PANEL = True

    def prepare_home(self, home):
        os.makedirs(os.path.join(home, ".fluxbox"), exist_ok=True)
        # No wallpaper: setting one starts helpers that outlive the test.
        with open(os.path.join(home, ".fluxbox", "overlay"), "w") as f:
            f.write("background: none\n")
        with open(os.path.join(home, ".fluxbox", "init"), "w") as f:
            f.write(f"session.styleOverlay: {home}/.fluxbox/overlay\n"
                    "session.screen0.toolbar.visible: true\n"
                    "session.screen0.toolbar.placement: BottomCenter\n"
                    "session.screen0.toolbar.autoHide: false\n"
                    "session.screen0.toolbar.maxOver: false\n")


class IcewmTaskbar(WindowManagerCase):
    WM = ["icewm"]
    NEEDS = ("icewm",)
    EXPECT_PANEL = True

    def prepare_home(self, home):
        os.makedirs(os.path.join(home, ".icewm"), exist_ok=True)
        with open(os.path.join(home, ".icewm", "preferences"), "w") as f:
            f.write("ShowTaskBar=1\nTaskBarAtTop=0\nTaskBarAutoHide=0\n")


class GravityBlindManager(WindowManagerCase):
    """A manager of the tests' own that puts the frame's top left corner
    where the window asked to be, whatever its gravity, and keeps a panel
    free at the bottom: Pathmoor reads the drawn frame and moves it into
    place."""
    WM = ["$GRAVITY_BLIND_WM"]
    EXPECT_PANEL = True


class GravityBlindManagerMoveResize(GravityBlindManager):
    """The same manager offering _NET_MOVERESIZE_WINDOW, which Pathmoor then
    uses to put the window where the extents say it belongs."""
    WM = ["$GRAVITY_BLIND_WM", "--moveresize"]


class OpenboxAt192Dpi(WindowManagerCase):
    """Xft.dpi 192: every pel is two pixels, the frame's corner 20 pixels
    from the work area's edges."""
    WM = ["openbox", "--sm-disable"]
    NEEDS = ("openbox",)
    DPI = 192
    SCALE = 2

    def test_placed_on_every_start_readable_and_closed_by_the_manager(self):
        p = self.start()
        win = self.main_window(p)
        self.assert_placed(win, 1)
        self.assert_readable(win)
        self.close_by_wm(p, win)


class OpenboxTwoMonitors(WindowManagerCase):
    """Two heads side by side, the first lower than the second: the screen's
    lower left corner lies on neither, and the window belongs on the first."""
    WM = ["openbox", "--sm-disable"]
    NEEDS = ("openbox",)
    MONITORS = [(800, 600), (1024, 768)]

    def test_placed_on_every_start_readable_and_closed_by_the_manager(self):
        _, sh = self.desk.screen_size()
        self.assertEqual(sh, 768, "the two heads do not make one screen")
        for start in range(1, 4):
            p = self.start()
            win = self.main_window(p)
            f = self.assert_placed(win, start)
            self.assertTrue(f[1] >= 0 and f[2] <= 800 and f[3] <= 600, f"the frame {f} is not on the first head")
            if start == 1:
                self.assert_readable(win)
            self.close_by_wm(p, win)


if __name__ == "__main__":
    unittest.main()
