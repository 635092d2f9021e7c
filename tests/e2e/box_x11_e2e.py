#!/usr/bin/env python3
"""The error box of a failed drop comes up where the user looks, under real
X window managers (one class per manager below, each on an X server of its
own with its own HOME and D-Bus session): a file manager's window (PCManFM)
covers the screen and has the focus, taken by a press into it as a drag
from it would; a drop on Pathmoor's window (the tests' X drag source) names
a folder that does not exist, and then

- the box is the manager's _NET_ACTIVE_WINDOW and stands above the file
  manager in _NET_CLIENT_LIST_STACKING;
- it is on the screen: in a screenshot, the box's rectangle shows the box
  (its ground and its two lines of text), not the file manager;
- a taskbar lists it: it is nobody's transient, and libwnck (the window
  list of Xfce's and MATE's panels) does not skip it;
- it reads what failed: the call's line, then the folder and the reason;
- Return, typed on the keyboard, reaches it and dismisses it, and the
  launch goes on to the terminal.

Environment (from CTest, tests/focus.cmake): PATHMOOR_BIN, XDND_SOURCE,
STUB_TERMINAL, SYSTEM_PYTHON (Debian's, which has libwnck's bindings),
BOX_SHOTS (where the screenshots are kept). Under CTest
(PATHMOOR_MATRIX_REQUIRED=1) every program must be installed."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import unittest.mock
import urllib.parse

from proctools import (become_subreaper, end_descendants, env_path, read_stub_records, stop_popen, wait_for,
                       wait_or_fail)
from wm_placement_e2e import Desktop, need

TIMEOUT = 30.0
BOX_GROUND = (192, 192, 192)  # FLTK's ground colour, the box's

# libwnck's view of the windows, as a panel's window list has it: one JSON
# line, {xid: skipped from the task list}.
WNCK_PROBE = r"""
import json, gi
gi.require_version("Gdk", "3.0")
gi.require_version("Wnck", "3.0")
from gi.repository import Gdk, Wnck
Gdk.init([])
screen = Wnck.Screen.get_default()
screen.force_update()
print(json.dumps({str(w.get_xid()): w.is_skip_tasklist() for w in screen.get_windows()}))
"""


class DesktopWithoutWorkArea(Desktop):
    """A desktop whose manager publishes no _NET_WORKAREA (KWin on X11
    without Plasma's panels): it manages once it names its check window."""

    def wm_running(self):
        if self.wm.poll() is not None:
            raise AssertionError(f"the window manager ended with {self.wm.returncode}")
        return "window id #" in self.x("xprop", "-root", "-notype", "_NET_SUPPORTING_WM_CHECK")


class BoxCase(unittest.TestCase):
    """One window manager (WM, NEEDS, ENV, DESKTOP)."""

    WM = None
    NEEDS = ()
    ENV = {}
    DESKTOP = Desktop

    @classmethod
    def setUpClass(cls):
        become_subreaper()

    def setUp(self):
        if self.WM is None:
            raise unittest.SkipTest("abstract")
        need("Xvfb", "dbus-daemon", "xdotool", "xprop", "xwininfo", "wmctrl", "import", "pcmanfm", self.WM[0],
             *self.NEEDS)
        self.tmp = tempfile.mkdtemp(prefix="pm-box-")
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.addCleanup(end_descendants)
        # The manager's own settings reach it through the environment the
        # desktop copies.
        with unittest.mock.patch.dict(os.environ, self.ENV):
            self.desktop = self.DESKTOP(self.tmp, self.WM)
        self.addCleanup(self.desktop.close)
        self.procs = []
        self.addCleanup(self.stop_procs)

    def stop_procs(self):
        for p in reversed(self.procs):
            stop_popen(p, timeout=5)

    def start(self, argv, **env):
        p = subprocess.Popen(argv, env=dict(self.desktop.env, **env), cwd=self.tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def windows_of(self, p, wm_class):
        """Process p's mapped windows whose WM_CLASS is wm_class, exactly
        (xdotool's class search also finds "Pathmoor" for "PathmoorBox")."""
        found = self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(p.pid), "--class", wm_class).split()
        return [int(w) for w in found if (self.desktop.prop(int(w), "WM_CLASS") or "").endswith('"%s"' % wm_class)]

    def window_of(self, p, wm_class):
        found = wait_for(lambda: self.windows_of(p, wm_class), TIMEOUT)
        self.assertTrue(found, "no window of class %s appeared" % wm_class)
        return found[0]

    def root_windows(self, name):
        out = self.desktop.x("xprop", "-root", "-notype", name)
        return [int(w, 16) for w in re.findall(r"0x[0-9a-fA-F]+", out.split("#", 1)[-1])] if "#" in out else []

    def active(self):
        ids = self.root_windows("_NET_ACTIVE_WINDOW")
        return ids[0] if ids and ids[0] else None

    def owns(self, frame, win):
        """Whether win is the client frame or a window inside it (some
        managers name an inner window as active)."""
        if frame == win:
            return True
        tree = self.desktop.x("xwininfo", "-tree", "-id", str(frame))
        return ("0x%x" % win) in tree

    def describe(self):
        return "active %s, stacking %s" % (
            self.active() and hex(self.active()), [hex(w) for w in self.root_windows("_NET_CLIENT_LIST_STACKING")])

    def box_text(self, box):
        """The box's text property, unquoted as xprop quotes it (as
        proctools.x_property does, on this desktop's server)."""
        value = self.desktop.prop(box, "_PATHMOOR_BOX_TEXT")
        self.assertTrue(value and value.startswith('"') and value.endswith('"'), value)
        return re.sub(r'\\(.)', lambda m: "\n" if m.group(1) == "n" else m.group(1), value[1:-1], flags=re.S)

    def wnck(self):
        r = subprocess.run([os.environ.get("SYSTEM_PYTHON", "/usr/bin/python3"), "-c", WNCK_PROBE], env=dict(self.desktop.env, GDK_BACKEND="x11"),
                           capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(r.returncode, 0, r.stderr)
        return {int(k): v for k, v in json.loads(r.stdout.strip().splitlines()[-1]).items()}

    def test_the_box_of_a_failed_drop_comes_up_in_front_with_the_focus(self):
        folder = os.path.join(self.tmp, "files")
        os.makedirs(folder)
        for n in range(40):
            open(os.path.join(folder, "item %02d.txt" % n), "w").close()
        records = os.path.join(self.tmp, "records")
        os.makedirs(records)

        program = self.start([env_path("PATHMOOR_BIN")], TERMINAL=env_path("STUB_TERMINAL"),
                             PATHMOOR_STUB_RECORD=records + "/")
        window = self.window_of(program, "Pathmoor")

        # The file manager covers the screen, the box's place in its middle
        # included, and the press into it gives it the focus.
        manager = self.start(["pcmanfm", "--no-desktop", folder])
        fm = self.window_of(manager, "Pcmanfm")
        self.desktop.x("wmctrl", "-i", "-r", hex(fm), "-b", "add,maximized_vert,maximized_horz")
        sw, sh = self.desktop.screen_size()
        wait_or_fail("the file manager to cover the screen",
                     lambda: (self.desktop.geometry(fm) or {}).get("w", 0) > sw * 3 // 4, TIMEOUT)
        self.desktop.x("xdotool", "mousemove", str(sw // 2), str(sh // 2), "click", "1")
        wait_or_fail("the file manager to have the focus after the press",
                     lambda: self.active() is not None and self.owns(fm, self.active()), TIMEOUT)

        missing = os.path.join(self.tmp, "gone away")
        drop = subprocess.run([env_path("XDND_SOURCE"), "--window", str(window), "--uri-list",
                               "file://" + urllib.parse.quote(missing) + "\r\n"],
                              env=self.desktop.env, capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(drop.returncode, 0, drop.stdout + drop.stderr)
        box = self.window_of(program, "PathmoorBox")

        # The manager has it active and above the file manager.
        try:
            wait_or_fail("the box to be the active window", lambda: self.active() == box, TIMEOUT)
        except AssertionError:
            self.fail("the box 0x%x is not active: %s" % (box, self.describe()))

        def above():
            stacking = self.root_windows("_NET_CLIENT_LIST_STACKING")
            return box in stacking and fm in stacking and stacking.index(box) > stacking.index(fm)
        self.assertTrue(wait_for(above, 5), "the box is not above the file manager: " + self.describe())

        # It reads what failed.
        self.assertEqual(self.box_text(box), "DosQueryPathInfo error: return code = 2\n%s: no such file or folder"
                         % missing)

        # A taskbar lists it.
        self.assertIsNone(self.desktop.prop(box, "WM_TRANSIENT_FOR"), "the box is a transient")
        listed = wait_for(lambda: self.wnck().get(box) is False, TIMEOUT)
        self.assertTrue(listed, "libwnck leaves the box out of the task list: %r" % self.wnck())

        # On the screen, the box's rectangle shows the box: its ground at
        # the edges and two bands of text, not the file manager.
        g = self.desktop.geometry(box)
        shots = os.environ.get("BOX_SHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            subprocess.run(["import", "-window", "root", os.path.join(shots, "%s.png" % type(self).__name__)],
                           env=self.desktop.env, timeout=TIMEOUT)

        def shown():
            rows = self.desktop.pixels(g["x"], g["y"], g["w"], g["h"])
            if not rows:
                return None
            edge = [rows[2][x] for x in range(2, g["w"] - 2)] + [rows[y][2] for y in range(2, g["h"] - 2)]
            if sum(px == BOX_GROUND for px in edge) < len(edge) * 9 // 10:
                return None
            ink = [y for y in range(len(rows)) if any(max(px) < 96 for px in rows[y][:g["w"] * 3 // 4])]
            bands = [y for y in ink if y - 1 not in ink]
            return bands if len(bands) >= 3 else None  # two lines and the button's label
        bands = wait_for(shown, 10)
        self.assertTrue(bands, "the box's rectangle %r does not show the box on the screen" % g)

        # The keys go to it: Return dismisses it, and the terminal starts.
        self.desktop.x("xdotool", "key", "Return")
        wait_or_fail("the box to go on Return", lambda: not self.windows_of(program, "PathmoorBox"), TIMEOUT)
        wait_or_fail("the launch to go on to the terminal", lambda: read_stub_records(records), TIMEOUT)
        self.assertIsNone(program.poll(), "pathmoor ended")


class Openbox(BoxCase):
    WM = ["openbox", "--sm-disable"]


class Marco(BoxCase):
    WM = ["marco", "--sm-disable", "--no-composite"]


class Xfwm4(BoxCase):
    WM = ["xfwm4", "--compositor=off", "--sm-client-disable"]


class Muffin(BoxCase):
    WM = ["muffin", "--sm-disable", "--x11"]


class KWin(BoxCase):
    WM = ["kwin_x11"]
    ENV = {"KWIN_COMPOSE": "N", "QT_QPA_PLATFORM": "xcb"}
    DESKTOP = DesktopWithoutWorkArea


if __name__ == "__main__":
    unittest.main()
