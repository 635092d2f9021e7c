#!/usr/bin/env python3
"""Pathmoor in a sway session: sway headless (no screen, no input devices)
with XWayland, run as an unprivileged test user of its own (sway refuses to
run as root), with its own HOME, runtime folder and D-Bus session.

- The drop window maps through XWayland and paints; sway tiles it. With the
  one-line rule that floats it, sway shows it at its own size.
- With only WAYLAND_DISPLAY set, `pathmoor PATH` opens foot, the Wayland
  terminal, titled "Command Prompt - " and the directory as sway reports it,
  its shell in that directory.
- Drags from native Wayland applications (GTK 3 and Qt 5, the tests' own
  drag sources, and the file managers Nautilus and Dolphin), which sway
  bridges into the X drop protocol, open the dropped object's folder; after a launch the terminal (foot, or xterm
  through XWayland) has sway's focus, although the source had it before
  the drag.

The session is tests/e2e/sway_session.py. The pointer is a virtual
pointer of the test's own (tests/tools/wl_virtual_pointer.c): a headless
sway has no input device, and a seat without a pointer gives clients
nothing to drag with. Sway's own view (windows, places, titles, focus)
comes from `swaymsg -t get_tree`; screenshots come from grim and are kept
in SCREENSHOT_DIR, with a copy of sway's log for each failed check, both
named in its message.

Environment (from CTest, tests/sway.cmake): PATHMOOR_BIN (the display
module beside it), STUB_TERMINAL, WL_VIRTUAL_POINTER, GTK_DRAG_SOURCE,
QT_DRAG_SOURCE, SYSTEM_PYTHON, SCREENSHOT_DIR; for a person chasing a
failure, PM_SWAY_KEEP_LOG names a folder that keeps a copy of each sway
session's debug log (its bridge logs every drop, data request and the bytes
it passed on)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

from dragsrc_e2e import ToolkitSource
from proctools import (become_subreaper, env_path, kill_and_reap, pids_with_env, read_file, read_stub_records,
                       reap_children, shell_cwd, stop_popen, wait_for, wait_or_fail)
from sway_session import SCREEN, TIMEOUT, Sway, centre, content

SKIP = 77
MARKER_VAR = "PATHMOOR_SWAY_TEST"
# What a loaded machine may take for a file manager's first start (its
# indexer and volume monitors start with it) and its folder's first drawing,
# and for a drag to begin and reach the drop window: waits for those end as
# soon as they are met, and fail only past this.
SLOW = 150.0
# A file manager's first window in a session: its first start activates
# GVfs's monitors and the indexer on the session's bus, which took well
# over a minute on a loaded two-core machine.
FIRST_WINDOW = 240.0
PINK = (255, 0, 255)
WINDOW_SIZE = (208, 77)  # the drop window's own client size
PREFIX = "Command Prompt - "
# The spread of grey (0 to 1) in a screenshot's patch above which it shows
# something drawn, not a blank view.
DRAWN = 0.02
# The drag sources as native Wayland clients.
GTK = {"GDK_BACKEND": "wayland"}
QT = {"QT_QPA_PLATFORM": "wayland"}


def pink_box(png):
    """The bounding box (x, y, width, height) of the drop window's pink on a
    screenshot and the count of dark (text) pels inside it; None when the
    screen shows no pink."""
    out = subprocess.run(["convert", png, "-fuzz", "6%", "-fill", "black", "+opaque", "#ff00ff", "-fill", "white",
                          "-opaque", "#ff00ff", "-fuzz", "0", "-trim", "-format", "%w %h %X %Y %[fx:mean*w*h]",
                          "info:"], capture_output=True, text=True, timeout=60).stdout.split()
    # With no pink left, -trim gives a 1x1 image at -1, -1.
    if len(out) != 5 or float(out[4]) < 1 or out[2].startswith("-"):
        return None
    w, h, x, y = int(out[0]), int(out[1]), int(out[2]), int(out[3])
    dark = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-colorspace", "gray",
                           "-threshold", "15%", "-format", "%[fx:(1-mean)*w*h]", "info:"],
                          capture_output=True, text=True, timeout=60).stdout
    return (x, y, w, h), round(float(dark))




class Source(ToolkitSource):
    """One of the tests' drag source programs as a native Wayland client,
    speaking its line protocol (see tests/tools/gtk_drag_source.py)."""

    def __init__(self, sway, script, **env):
        self.log = []
        self.buffer = b""
        self.title = "source-" + uuid.uuid4().hex[:8]
        self.errors = tempfile.TemporaryFile()
        self.proc = sway.popen([env_path("SYSTEM_PYTHON"), script, self.title, "600", "100"],
                               env=sway.env(**env), stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.errors)
        if self.expect("ready", SLOW) is None:
            errors = self.stderr()
            self.close()
            raise AssertionError("the drag source did not start: %r, %r" % (self.log, errors))

    def stderr(self):
        self.errors.seek(0)
        return self.errors.read().decode("utf-8", "replace")

    def close(self):
        super().close()
        self.errors.close()


class SwayCase(unittest.TestCase):
    """A sway session per test class (EXTRA_CONFIG added to its
    configuration), a folder tree per test, and the end of everything a
    test started."""

    EXTRA_CONFIG = ""

    @classmethod
    def setUpClass(cls):
        become_subreaper()
        cls.tools = tempfile.mkdtemp(prefix="pm-sway-tools-")
        os.chmod(cls.tools, 0o755)
        try:
            # The CI clone may lie where the test user cannot reach (/root):
            # what the user runs is copied to a folder it can read.
            program = env_path("PATHMOOR_BIN")
            for src, name in ((program, "pathmoor"),
                              (os.path.join(os.path.dirname(program), "pathmoor-display.so"), "pathmoor-display.so"),
                              (env_path("STUB_TERMINAL"), "xterm"),
                              (env_path("WL_VIRTUAL_POINTER"), "wl_virtual_pointer"),
                              (env_path("GTK_DRAG_SOURCE"), "gtk_drag_source.py"),
                              (env_path("QT_DRAG_SOURCE"), "qt_drag_source.py")):
                shutil.copyfile(src, os.path.join(cls.tools, name))
                os.chmod(os.path.join(cls.tools, name), 0o755)
            cls.sway = Sway(cls.tools, cls.EXTRA_CONFIG)
        except BaseException:
            shutil.rmtree(cls.tools, ignore_errors=True)
            raise

    @classmethod
    def tearDownClass(cls):
        cls.sway.stop()
        shutil.rmtree(cls.tools, ignore_errors=True)

    def setUp(self):
        self.marker = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix="pm-sway-case-")
        os.chmod(self.root, 0o755)
        self.records = os.path.join(self.root, "records")
        os.mkdir(self.records)
        os.chown(self.records, self.sway.uid, self.sway.gid)
        self.work = os.path.join(self.root, "work dir ' \u00e9")
        self.sub = os.path.join(self.work, "sub")
        os.makedirs(self.sub)
        self.notes = os.path.join(self.work, "notes.txt")
        open(self.notes, "w").close()
        for d in (self.work, self.sub):
            os.chmod(d, 0o755)
        self.started = os.path.join(self.records, "shell-started")
        # The shell tries to retitle its window, as many prompts do, then
        # leaves a mark.
        self.rc = os.path.join(self.root, "shrc")
        with open(self.rc, "w") as f:
            f.write("printf '\\033]0;retitled by the shell\\007'\n")
            f.write("touch '%s'\n" % self.started)
        os.chmod(self.rc, 0o644)
        self.window_proc = None

    def tearDown(self):
        if self.window_proc is not None:
            stop_popen(self.window_proc, timeout=10)
        kill_and_reap(pids_with_env(MARKER_VAR, self.marker))
        reap_children()
        shutil.rmtree(self.root, ignore_errors=True)

    def program_env(self, x=True, **more):
        """Pathmoor's environment in the session: both displays (or only
        the Wayland one), the stand-in terminal unless another is named."""
        more.setdefault("TERMINAL", os.path.join(self.tools, "xterm"))
        return self.sway.env(DISPLAY=self.sway.x_display if x else None, SHELL="/bin/sh", ENV=self.rc,
                             PATHMOOR_STUB_RECORD=self.records + "/", **{MARKER_VAR: self.marker}, **more)

    def start_window(self, **env):
        self.window_stderr = os.path.join(self.root, "pathmoor-%d.err" % len(os.listdir(self.root)))
        with open(self.window_stderr, "w") as err:
            self.window_proc = self.sway.popen([os.path.join(self.tools, "pathmoor")], env=self.program_env(**env),
                                               cwd=self.root, stdout=subprocess.DEVNULL, stderr=err)
        pid = self.window_proc.pid
        view = self.sway.view(lambda v: v.get("pid") == pid and v.get("shell") == "xwayland")
        self.assertIsNotNone(view, "sway shows no window of Pathmoor: %r" % self.sway.views())
        return view

    def window_errors(self):
        """What the last drop window's process (and the terminals it
        started) wrote to standard error."""
        return read_file(self.window_stderr)

    def launches(self):
        """The stand-in terminal's starts so far, oldest first: {record
        name: (cwd, title)}. The names never repeat, though pids wrap (at
        32768 here) and come round again within a run."""
        found = {}
        for rec in read_stub_records(self.records):
            argv = rec["argv"]
            found[rec["name"]] = (rec["cwd"], argv[argv.index("-T") + 1] if "-T" in argv else None)
        return found

    def launches_since(self, before, timeout=TIMEOUT):
        """The starts that were not among before (an answer of launches()),
        once one has come: (cwd, title) pairs."""
        wait_for(lambda: set(self.launches()) - set(before), timeout)
        return [launch for name, launch in self.launches().items() if name not in before]


class DropWindowTest(SwayCase):
    """The drop window in sway's default layout."""

    def test_window_maps_through_xwayland_tiled_and_paints(self):
        view = self.start_window()
        self.assertEqual(view["window_properties"]["class"], "Pathmoor")
        self.assertEqual(view["name"], "Pathmoor")
        # Sway tiles every window that is not floated: the only window of
        # the workspace fills it below its title bar.
        self.assertFalse(view["floating"])
        self.assertEqual((view["rect"]["x"], view["rect"]["width"]), (0, SCREEN[0]))
        self.assertGreater(view["rect"]["height"], SCREEN[1] * 9 // 10)
        # On the screen: the pink client area where sway says it is, with
        # the text on it.
        def painted():
            found = pink_box(self.sway.screenshot("sway-tiled.png"))
            now = self.sway.view(lambda v: v.get("pid") == self.window_proc.pid, 0)
            return found if found and now and found[0] == content(now) else None
        found = wait_for(painted, TIMEOUT)
        self.assertIsNotNone(found, "the screen shows no pink where sway puts the window: %r, %r"
                             % (pink_box(self.sway.screenshot("sway-tiled.png")), self.sway.views()))
        box, dark = found
        self.assertGreater(box[2], SCREEN[0] * 9 // 10)
        self.assertGreater(dark, 100, "no text on the pink ground")


class FloatingRuleTest(SwayCase):
    """The one-line rule that floats the drop window."""

    EXTRA_CONFIG = 'for_window [class="Pathmoor"] floating enable\n'

    def test_floated_window_keeps_its_own_size(self):
        view = self.start_window()
        self.assertTrue(view["floating"], view)
        pid = self.window_proc.pid
        view = self.sway.view(lambda v: v.get("pid") == pid and content(v)[2:] == WINDOW_SIZE)
        self.assertIsNotNone(view, "the floated window is not %r: %r" % (WINDOW_SIZE, self.sway.views()))

        def painted():
            found = pink_box(self.sway.screenshot("sway-floating.png"))
            return found if found and found[0] == content(view) else None
        found = wait_for(painted, TIMEOUT)
        self.assertIsNotNone(found, "the screen shows no pink at %r but %r" % (
            content(view), pink_box(self.sway.screenshot("sway-floating.png"))))
        self.assertGreater(found[1], 100, "no text on the pink ground")


class ArgumentRouteTest(SwayCase):
    """`pathmoor PATH` with only WAYLAND_DISPLAY set opens foot."""

    def test_foot_opens_titled_in_the_folder(self):
        for arg, folder in ((self.notes, self.work), (self.sub, self.sub)):
            with self.subTest(arg=arg):
                title = PREFIX + folder
                r = self.sway.run([os.path.join(self.tools, "pathmoor"), arg],
                                  env=self.program_env(x=False, TERMINAL="foot"), text=True)
                self.assertEqual(r.returncode, 0, r.stderr)
                view = self.sway.view(lambda v: v.get("app_id") == "foot" and v["name"] == title)
                self.assertIsNotNone(view, "sway shows no foot titled %r: %r" % (title, self.sway.views()))
                self.assertEqual(wait_for(lambda: shell_cwd(view["pid"]), TIMEOUT), folder)
                # The title outlives the shell's attempt to change it.
                wait_or_fail("the shell's start-up file", lambda: os.path.exists(self.started), TIMEOUT)
                self.assertEqual(self.sway.view(lambda v: v["pid"] == view["pid"])["name"], title)
                os.unlink(self.started)
                kill_and_reap([view["pid"]])


class NativeDropTest(SwayCase):
    """Drags from native Wayland applications onto the drop window."""

    EXTRA_CONFIG = 'for_window [title="^source-"] floating enable\n'

    def drag(self, source, target):
        """Drags from the source's window onto target (a window's process)
        with the virtual pointer, and lets go once the drop window has
        accepted."""
        # The source floats above the drop window's tile (a new tile would
        # change the layout under the pointer while the windows redraw).
        sv = self.sway.view(lambda v: v["name"] == source.title and v["floating"], SLOW)
        self.assertTrue(sv, "sway shows no floating source: %r" % self.sway.views())

        def forget():
            # A press that began a drag only after its wait had ended left
            # a "begin" that is not the next press's.
            while source.lines(0) is not None:
                pass
        self.drag_from(centre(sv["rect"]), target, lambda: source.expect("begin", 10.0), "the source said %r" % (
            source.log,), forget)

    def accepted_since(self, mark):
        """Whether sway has bridged an acceptance back to the source: it logs
        each XdndStatus the drop window answers."""
        return re.search(r"DND_STATUS window=\d+ accepted=1", self.sway.log_since(mark))

    def told_since(self, mark, name):
        """A failed drop's evidence: what the bridge handed the drop window,
        what Pathmoor wrote to standard error, and sway's view (evidence)."""
        return "%s; Pathmoor said %r; %s" % (self.transfers_since(mark), self.window_errors(),
                                             self.sway.evidence(name))

    def transfers_since(self, mark):
        """What sway's bridge handed the X side since mark, from its log:
        each request for the dropped data and the bytes it read from the
        source for it."""
        lines = [line.split("] ")[-1] for line in self.sway.log_since(mark).splitlines()
                 if "XCB_SELECTION_REQUEST" in line or re.search(r"read \d+ bytes|dropped over|cancelled over", line)]
        return "the bridge: %r" % lines

    def drag_from(self, start, target, began, report, forget=lambda: None, label="sway"):
        """Presses at start, moves until began() says a drag began, then onto
        a quarter of target's window (clear of floating sources in the
        middle) until the drop window accepts, and lets go. forget() is
        called before each press; report (a text) goes into a failure's
        message, and its screenshot and log are named after label."""
        sx, sy = start
        tv = self.sway.view(lambda v: v["pid"] == target)
        self.assertTrue(tv, "sway shows no target: %r" % self.sway.views())
        tx, ty = tv["rect"]["x"] + tv["rect"]["width"] // 4, tv["rect"]["y"] + tv["rect"]["height"] // 4
        mark = self.sway.log_size()

        def pressed_and_moved():
            # A toolkit may take input only a moment after its window shows
            # (Qt does): until a drag begins, the button goes up and the
            # press is made again; but not once the drop window has accepted
            # a drag begun late, which that would drop.
            if self.accepted_since(mark):
                return True
            self.sway.point("up")
            forget()
            self.sway.point("move %d %d" % (sx, sy))
            self.sway.point("down")
            for d in (3, 6, 10, 15, 20, 30, 40):
                # Spaced as a mouse reports motion (GTK 4 takes a press and
                # motion that come at once for no drag).
                time.sleep(0.02)
                self.sway.point("move %d %d" % (sx + d, sy))
            return began()
        try:
            if not wait_for(pressed_and_moved, SLOW):
                raise AssertionError("no drag began, or none reached the drop window, in %ds: %s; %s; %s" % (
                    SLOW, report, self.transfers_since(mark), self.sway.evidence(label + "-no-drag")))

            def accepted():
                # Now and then back to the start and in again: the bridge
                # offers the drag to an X window as the pointer enters it.
                n = accepted.n = accepted.n + 1
                self.sway.point("move %d %d" % ((sx, sy) if n % 10 == 0 else (tx + n % 2, ty)))
                return self.accepted_since(mark)
            accepted.n = 0
            if not wait_for(accepted, SLOW, step=0.05):
                raise AssertionError("the drop window never accepted the drag in %ds: %s; %s; %s" % (
                    SLOW, report, self.transfers_since(mark), self.sway.evidence(label + "-not-accepted")))
        finally:
            self.sway.point("up")

    def setUp(self):
        super().setUp()
        view = self.start_window()
        # The window takes drops once it says so on XWayland's server.
        wait_or_fail("the drop window to be drop-aware", lambda: "XdndAware" in self.sway.run(
            ["xprop", "-display", self.sway.x_display, "-id", str(view["window"]), "XdndAware"], text=True).stdout,
                     TIMEOUT)

    def assertDropsLaunch(self, script, env, **extra):
        """Drops a folder and a file, each from a new source, and checks
        each launch. A source ends once its drop has launched (its data is
        fetched after the button goes up): wlroots 0.15 never tells a
        Wayland source that its drop on an X window ended, so its drag
        would stay open (a Qt drag returns only at a later click) and no
        new drag could begin from it."""
        rows = ((self.sub, self.sub), (self.notes, self.work))
        for path, folder in rows:
            with self.subTest(path=path):
                # A session's clients have both displays, as sway's own have.
                source = Source(self.sway, os.path.join(self.tools, script), DISPLAY=self.sway.x_display, **env)
                try:
                    source.offer(files=[path], **extra)
                    before, mark = self.launches(), self.sway.log_size()
                    self.drag(source, self.window_proc.pid)
                    launched = self.launches_since(before)
                    if launched != [(folder, PREFIX + folder)]:
                        raise AssertionError(
                            "the drop of %r launched %r, not one terminal in %r: the source said %r; %s" % (
                                path, launched, folder, source.log, self.told_since(mark, "sway-drop")))
                finally:
                    source.close()
        # No launch beyond one a drop.
        self.assertEqual(sorted(self.launches().values()), sorted((f, PREFIX + f) for _, f in rows))

    def test_the_opened_terminal_takes_the_focus(self):
        # foot as a Wayland client, xterm through XWayland; the source, a
        # native Wayland window, has the focus when the drag starts.
        for terminal, shell, app in (("foot", "xdg_shell", "foot"), ("xterm", "xwayland", "XTerm")):
            with self.subTest(terminal=terminal):
                stop_popen(self.window_proc, timeout=10)
                self.start_window(TERMINAL="/usr/bin/" + terminal)
                source = Source(self.sway, os.path.join(self.tools, "gtk_drag_source.py"),
                                DISPLAY=self.sway.x_display, **GTK)
                try:
                    source.offer(files=[self.sub])
                    before = self.sway.view(lambda v: v["name"] == source.title and v.get("focused"))
                    self.assertIsNotNone(before, "the source never had the focus: %r" % self.sway.focused())
                    self.drag(source, self.window_proc.pid)
                    term = self.sway.view(lambda v: v["name"] == PREFIX + self.sub and v["shell"] == shell and app in (
                        v.get("app_id"), v.get("window_properties", {}).get("class")))
                    self.assertIsNotNone(term, "no %s titled for the folder: %r; Pathmoor said %r" % (
                        terminal, self.sway.views(), self.window_errors()))
                    focused = wait_for(lambda: (lambda f: f if f and f["id"] == term["id"] else None)(
                        self.sway.focused()), TIMEOUT)
                    self.assertIsNotNone(focused, "sway's focus is on %r, not on the terminal" % self.sway.focused())
                    self.assertEqual(wait_for(lambda: shell_cwd(term["pid"]), TIMEOUT), self.sub)
                finally:
                    source.close()
                # Pathmoor goes first: a terminal that ends while Pathmoor
                # still watches its start (a loaded machine may take a while
                # to get there) counts as one that could not start, and the
                # next terminal would open.
                stop_popen(self.window_proc, timeout=10)
                kill_and_reap([term["pid"]])
                wait_or_fail("the terminal's window to go",
                             lambda: not self.sway.view(lambda v: v["id"] == term["id"], 0), TIMEOUT)

    def test_the_box_of_a_failed_drop_takes_the_focus(self):
        # The source, a native Wayland window, has the focus when the drag
        # starts; the box of the failed drop comes up with it (sway shows it
        # floating, as a window of fixed size), and Return typed on the
        # keyboard reaches it.
        source = Source(self.sway, os.path.join(self.tools, "gtk_drag_source.py"), DISPLAY=self.sway.x_display, **GTK)
        try:
            source.offer(files=[os.path.join(self.work, "gone away")])
            self.assertIsNotNone(self.sway.view(lambda v: v["name"] == source.title and v.get("focused")),
                                 "the source never had the focus: %r" % self.sway.focused())
            self.drag(source, self.window_proc.pid)
            is_box = lambda v: v.get("window_properties", {}).get("class") == "PathmoorBox"
            box = self.sway.view(is_box)
            self.assertIsNotNone(box, "no error box: %r; Pathmoor said %r" % (self.sway.views(), self.window_errors()))
            focused = wait_for(lambda: (lambda f: f if f and is_box(f) else None)(self.sway.focused()), TIMEOUT)
            self.assertIsNotNone(focused, "sway's focus is on %r, not on the box" % self.sway.focused())
            before = self.launches()
            self.sway.run(["xdotool", "key", "Return"], env=self.sway.env(DISPLAY=self.sway.x_display))
            wait_or_fail("the box to go on Return", lambda: not self.sway.view(is_box, 0), TIMEOUT)
            self.assertEqual(len(self.launches_since(before)), 1, "the launch did not go on after the box")
        finally:
            source.close()

    def test_gtk_uri_list_drops_open_the_folder(self):
        self.assertDropsLaunch("gtk_drag_source.py", GTK)

    def test_gtk_uri_list_and_text_drops_open_the_folder(self):
        # The URI list comes first; the text names no file, and a drop that
        # took it would show an error box and open no terminal.
        self.assertDropsLaunch("gtk_drag_source.py", GTK, text="a note")

    def test_qt_drops_open_the_folder(self):
        self.assertDropsLaunch("qt_drag_source.py", QT)


def colour_box(png, rect, colour, fuzz):
    """The centre of the pels of colour (within fuzz) in rect (x, y, width,
    height) of a screenshot; None when there are none."""
    x, y, w, h = rect
    out = subprocess.run(["convert", png, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-fuzz", fuzz, "-fill",
                          "black", "+opaque", colour, "-fill", "white", "-opaque", colour, "-fuzz", "0", "-trim",
                          "-format", "%w %h %X %Y %[fx:mean*w*h]", "info:"],
                         capture_output=True, text=True, timeout=60).stdout.split()
    if len(out) != 5 or float(out[4]) < 1 or out[2].startswith("-"):
        return None
    return x + int(out[2]) + int(out[0]) // 2, y + int(out[3]) + int(out[1]) // 2


def drawn_at(png, point):
    """Whether a screenshot shows more than one flat colour in the 24 by 24
    pels round point (x, y): an icon or a name drawn there."""
    x, y = point
    out = subprocess.run(["convert", png, "-crop", "24x24+%d+%d" % (x - 12, y - 12), "+repage", "-colorspace",
                          "gray", "-format", "%[fx:standard_deviation]", "info:"],
                         capture_output=True, text=True, timeout=60).stdout
    return float(out or 0) > DRAWN


# The file managers as native Wayland clients, floated at one place and size;
# each shows a folder that holds one object, in its first cell. The test
# finds that cell on the screen by a colour: Nautilus's folder icon, and the
# frame Dolphin draws round its current item.
FILE_MANAGERS = {
    "Nautilus": dict(argv=["nautilus", "--new-window"], app_id="org.gnome.Nautilus", env=GTK,
                     mark=("#a8cdee", "6%")),
    "Dolphin": dict(argv=["dolphin", "--new-window"], app_id="org.kde.dolphin", env=QT, mark=("#b1c7d5", "3%")),
}


class FileManagerDropTest(NativeDropTest):
    """Drags of a folder and of a file from Nautilus and Dolphin."""

    # The native sources of the tests this class inherits float too.
    EXTRA_CONFIG = NativeDropTest.EXTRA_CONFIG + "".join(
        'for_window [app_id="%s"] floating enable, resize set 700 500, move position 560 60\n' % fm["app_id"]
        for fm in FILE_MANAGERS.values())

    def open_folder(self, fm, folder):
        """Starts the file manager on folder; returns its process and its
        window, the one sway shows titled for that folder (a window of a
        file manager started before may still be there)."""
        p = self.sway.popen(fm["argv"] + [folder], env=self.sway.env(DISPLAY=self.sway.x_display, **fm["env"]),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            name = os.path.basename(folder)
            view = self.sway.view(lambda v: v.get("app_id") == fm["app_id"] and v["floating"]
                                  and v["rect"]["width"] == 700 and name in (v.get("name") or ""), FIRST_WINDOW)
            if view is None:
                raise AssertionError("sway shows no window of %s for %r in %ds: %s" % (
                    fm["argv"][0], name, FIRST_WINDOW, self.sway.evidence("sway-%s-no-window" % fm["argv"][0])))
        except BaseException:
            stop_popen(p, 10)
            raise
        return p, view

    test_gtk_uri_list_drops_open_the_folder = None
    test_gtk_uri_list_and_text_drops_open_the_folder = None
    test_qt_drops_open_the_folder = None
    test_the_opened_terminal_takes_the_focus = None

    def test_folder_and_file_drops_open_the_folder(self):
        dropped = []
        shelves = 0
        for name, fm in FILE_MANAGERS.items():
            cell = None
            # A folder first: Nautilus marks the cell with the folder icon,
            # and a file shows in the same cell.
            for obj in ("sub dir \u00e9", "notes \u00e9.txt"):
                with self.subTest(file_manager=name, object=obj):
                    shelves += 1
                    label = "sway-%s-%d" % (name.lower(), shelves)
                    shelf = os.path.join(self.root, "%s shelf %d" % (name, shelves))
                    path = os.path.join(shelf, obj)
                    os.mkdir(shelf, 0o755)
                    if obj.endswith(".txt"):
                        open(path, "w").close()
                        folder = shelf
                    else:
                        os.mkdir(path, 0o755)
                        folder = path
                    p, view = self.open_folder(fm, shelf)
                    try:
                        r = view["rect"]
                        here = (r["x"], r["y"], r["width"], r["height"])
                        # The drag starts once the file manager has drawn
                        # the item (its folder loads a while after the
                        # window shows): found on the folder by its mark,
                        # the file in the same cell by pels that are not
                        # the view's blank ground.
                        if cell is None and obj.endswith(".txt"):
                            raise AssertionError("no cell to drag the file from: the folder's case in %s failed "
                                                 "before finding it" % name)
                        if cell is None:
                            cell = wait_for(lambda: colour_box(self.sway.screenshot(label + ".png"), here,
                                                               *fm["mark"]), SLOW)
                            what = "the mark %s of its item" % (fm["mark"],)
                        else:
                            drawn = wait_for(lambda: drawn_at(self.sway.screenshot(label + ".png"), cell), SLOW)
                            what = "anything drawn at %r" % (cell,) if drawn else None
                        if not (cell and what):
                            raise AssertionError("%s shows no item in %ds: %s" % (
                                name, SLOW, self.sway.evidence(label + "-no-item")))
                        mark = self.sway.log_size()
                        before = self.launches()

                        def began():
                            # A file manager says nothing of its drag: it
                            # has begun once the drop window answers it.
                            # A loaded file manager may begin its drag only
                            # once the pointer is over the drop window, and
                            # sway's bridge offers a drag to an X window as
                            # the pointer enters it: now and then the
                            # pointer goes back over the file manager and in
                            # again, as a hand would.
                            def onto_target():
                                n = onto_target.n = onto_target.n + 1
                                self.sway.point("move %d %d" % (cell if n % 10 == 0 else (
                                    r["x"] // 2 + n % 2, r["y"] + r["height"] // 2)))
                                return self.accepted_since(mark)
                            onto_target.n = 0
                            return wait_for(onto_target, 30.0)
                        self.drag_from(cell, self.window_proc.pid, began, "%s dragging %r from %r (found by %s)" % (
                            name, obj, cell, what), label=label)
                        dropped.append(folder)
                        launched = self.launches_since(before)
                        if launched != [(folder, PREFIX + folder)]:
                            raise AssertionError("%s's drop of %r launched %r, not one terminal in %r: %s" % (
                                name, obj, launched, folder, self.told_since(mark, label + "-drop")))
                    finally:
                        stop_popen(p, timeout=10)
        self.assertEqual(sorted(self.launches().values()), sorted((f, PREFIX + f) for f in dropped))


def main():
    if shutil.which("sway") is None:
        print("sway is not installed", file=sys.stderr)
        sys.exit(SKIP)
    missing = [p for p in ("swaymsg", "grim", "foot", "Xwayland", "dbus-daemon", "convert") if not shutil.which(p)]
    if missing:
        # Everything but sway itself comes with the test dependencies: its
        # absence is a failure, not a skip.
        print("missing: " + ", ".join(missing), file=sys.stderr)
        sys.exit(1)
    result = unittest.main(exit=False).result
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
