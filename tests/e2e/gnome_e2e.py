#!/usr/bin/env python3
"""Pathmoor in a GNOME Shell session on Wayland: gnome-shell headless with
XWayland, run as an unprivileged test user of its own (pmtest-gnome, made
when missing and the test runs as root) with its own home, runtime folder,
session bus and a private system bus. The drop window is an X client through
XWayland; drags start in native Wayland applications (GTK 3, Qt 5, Nautilus,
Dolphin), and the shell bridges them into X drag and drop.

The test sees and acts through the shell's own D-Bus interfaces, by a small
client run as the session's user (tests/tools/gnome_shell_client.py): the
pointer through the remote desktop interface, the windows and which one has
the focus through the shell's introspection, the screen through its
screenshot service. The stand-in terminal, installed as "xterm", records
every launch (its folder and title); the rows about real terminals run them.

The shell centres new windows (a setting of the session), so a source's
window stands in the middle of the work area; Pathmoor's stands where it
asks, at the work area's lower left.

Everything started is ended: every process carrying this test's marker in
its environment, the shell's process group, the buses, and the temporary
folder that holds the copies the test user runs. The session itself (the
shell, its buses, its helpers, the pointer) is tests/e2e/gnome_session.py."""

import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from gnome_session import MARKER_VAR, PATHMOOR, STUB_TERMINAL, SYSTEM_PYTHON, TIMEOUT, Line, Pointer, Session
from proctools import (become_subreaper, cmdline, kill_and_reap, pids_with_env, read_file, read_stub_records,
                       reap_children, shell_cwd, stop_popen, wait_for, wait_or_fail)

SCREENSHOT = os.environ.get("GNOME_SCREENSHOT", "")
SKIP = 77
NEEDED = ["gnome-shell", "Xwayland", "dbus-daemon", "xwininfo", "xprop", "convert", "foot", "xterm",
          "gnome-terminal", "nautilus", "dolphin"]
PREFIX = "Command Prompt - "


SESSION = None


def setUpModule():
    # One session for every row: the shell takes a while to start.
    global SESSION
    become_subreaper()
    SESSION = Session()
    try:
        SESSION.start()
    except BaseException:
        SESSION.stop()
        raise


def tearDownModule():
    if SESSION is not None:
        SESSION.stop()


class GnomeSession(unittest.TestCase):
    @property
    def session(self):
        return SESSION

    def setUp(self):
        s = self.session
        self.dir = os.path.join(s.files, "work dir \u00e9 %d" % len(os.listdir(s.files)))
        os.makedirs(self.dir)
        self.file = os.path.join(self.dir, "notes.txt")
        with open(self.file, "w") as f:
            f.write("x\n")
        for n in (self.dir, self.file):
            os.chown(n, s.uid, s.gid)
        self.seen = set(os.listdir(s.records))
        self.started = []

    def tearDown(self):
        for p in self.started:
            if isinstance(p, Line):
                p.close()
            else:
                stop_popen(p)
        # Terminals started by a launch, and anything else of this test's
        # apart from the session itself.
        keep = {self.session.shell.pid} | {p.pid for p in self.session.procs} | \
            {self.session.client.proc.pid, self.session.logind.proc.pid}
        for pid in pids_with_env(MARKER_VAR, self.session.marker):
            argv = cmdline(pid) or [""]
            if pid in keep or os.path.basename(argv[0]) in ("Xwayland", "gnome-shell") or \
                    "dbus-daemon" in argv[0] or self._in_group(pid):
                continue
            kill_and_reap([pid])
        reap_children()

    def _in_group(self, pid):
        try:
            return os.getpgid(pid) == self.session.shell.pid
        except ProcessLookupError:
            return True

    # Helpers.

    def work_area(self):
        values = [int(v) for v in re.findall(r"\d+", self.session.xout("xprop", "-root", "_NET_WORKAREA"))]
        self.assertGreaterEqual(len(values), 4, "no _NET_WORKAREA on XWayland's root")
        return tuple(values[:4])

    def start_window(self, terminal="xterm", real=False):
        """Pathmoor's drop window through XWayland; returns its X id and its
        client area (left, top, width, height) on the screen. Its terminal is
        the stand-in, unless real."""
        s = self.session
        env = s.env(TERMINAL=terminal, PATHMOOR_STUB_RECORD=s.records + "/", SHELL="/bin/sh")
        if real:
            env["PATH"] = "/usr/bin:/bin"
        self.window_log = os.path.join(s.root, "pathmoor-%d.log" % len(self.started))
        with open(self.window_log, "wb") as log:
            proc = s.popen([os.path.join(s.bin, "pathmoor")], env, stdout=log, stderr=subprocess.STDOUT)
        self.started.append(proc)

        def mapped():
            out = s.xout("xwininfo", "-root", "-tree")
            ids = [line.split()[0] for line in out.splitlines() if '"Pathmoor": ("Pathmoor" "Pathmoor")' in line]
            return [w for w in ids if "IsViewable" in s.xout("xwininfo", "-id", w)]
        ids = wait_for(mapped, TIMEOUT, step=0.2)
        self.assertEqual(len(ids or []), 1, "no Pathmoor window on XWayland's server")
        win = ids[0]
        info = s.xout("xwininfo", "-id", win)
        g = {k: int(v) for k, v in re.findall(r"(Absolute upper-left [XY]|Width|Height):\s+(-?\d+)", info)}
        return win, (g["Absolute upper-left X"], g["Absolute upper-left Y"], g["Width"], g["Height"])

    def launches(self, count, timeout=TIMEOUT):
        """Waits for count new records of the stand-in terminal; returns all
        new ones as (folder, title), oldest first."""
        def fresh():
            return [r for r in read_stub_records(self.session.records) if r["name"] not in self.seen]
        if count:
            wait_for(lambda: len(fresh()) >= count, timeout, step=0.1)
        found = []
        for rec in fresh():
            self.seen.add(rec["name"])
            argv = rec["argv"]
            found.append((rec["cwd"], argv[argv.index("-T") + 1] if "-T" in argv else None))
        return found

    def work_area_centre(self):
        ax, ay, aw, ah = self.work_area()
        return ax + aw // 2, ay + ah // 2

    def start_source(self, script, title, **env):
        """A drag source program run as a native Wayland client; the shell
        centres its window in the work area and gives it the focus."""
        s = self.session
        proc = s.popen([SYSTEM_PYTHON, os.path.join(s.bin, script), title, "0", "0"], s.env(**env),
                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=None)
        source = Line(proc, title)
        self.started.append(source)
        self.assertIsNotNone(source.expect("ready"), "the source did not start: %r" % source.log)
        wait_or_fail("the source's window to have the focus",
                     lambda: (s.focused() or {}).get("title") == title, TIMEOUT, step=0.2)
        return source

    def drag(self, source, offer, target, hears_answers=True):
        """Drags from the centre of the source's window onto the centre of
        target (left, top, width, height) and lets go there; returns the
        source's lines. A source that hears_answers reports the target's
        answer, and the hand lets go once it has accepted. Qt on Wayland
        reports none: the hand lets go after a few motions over the target.
        When the source says that the drop was refused (the compositor, now
        and then, had no answer from the target yet), the hand drags again,
        three times at most; a refusal every time fails."""
        source.drain()
        source.send("offer " + json.dumps(offer))
        self.assertIsNotNone(source.expect("offered"), source.log)
        first = len(source.log)
        refused = cancelled = 0
        while refused < 3:
            mark = len(source.log)
            # A drag whose source hears an accept too early is made again,
            # five times at most; then the hand lets go on the target as
            # before (the accept may be the target's too).
            dropped = self._drag_once(source, target, hears_answers, first, cancel_early_accept=cancelled < 5)
            end = source.expect("end", TIMEOUT)
            if end is None:
                self.fail("the drag never ended: %r (the screen: %s)" % (source.log[first:], self.evidence()))
            if not dropped:
                cancelled += 1
                print("the source heard an accept before the target was reached; that drag was cancelled and is "
                      "made again: %r" % source.log[mark:], file=sys.stderr)
                continue
            # GTK tells of the data it gave; Qt, of the action of the drop.
            given = any(line.startswith("sent ") for line in source.log[mark:])
            if (hears_answers and given) or (not hears_answers and end != "end 0"):
                break
            # Said in the log, so that a run shows how often it happens.
            print("drop refused, dragging again: %r" % source.log[mark:], file=sys.stderr)
            refused += 1
        else:
            self.fail("three drops were refused: %r (the screen: %s)" % (source.log[first:], self.evidence()))
        return source.log[first:]

    def _drag_once(self, source, target, hears_answers, first, cancel_early_accept=True):
        sx, sy = self.work_area_centre()
        tx, ty = target[0] + target[2] // 2, target[1] + target[3] // 2
        pointer = Pointer(self.session)
        # Now and then the press that should start a drag in the source
        # starts none (it is not the drop's concern: nothing has reached
        # Pathmoor yet); the hand lets go and tries again, three times at
        # most.
        for attempt in range(3):
            pointer.to(sx, sy, steps=2)
            pointer.button(True)
            # Past the toolkits' drag thresholds, in steps, as a hand moves.
            source.accepting = False
            for d in (3, 6, 10, 15, 20):
                pointer.to(sx + d, sy + d)
            if source.expect("begin", 5) is not None:
                break
            pointer.button(False)
        else:
            self.fail("no drag began: %r (the screen: %s)" % (source.log[first:], self.evidence()))
        accepted = not hears_answers
        try:
            # Over the bare desktop first, where nothing accepts: the source
            # may hear an answer from over its own window (GTK does, now and
            # then, a moment late), which must not pass for the target's. A
            # few motions there, each with what the source has said since,
            # must all leave it refused.
            pointer.to(sx + 250, sy + 250, steps=3)
            refused = 0
            for attempt in range(40 if hears_answers else 0):
                refused = refused + 1 if source.settle(False, 0.25) else 0
                if refused == 3:
                    break
                pointer.to(sx + 250 + attempt % 2, sy + 250)
            if hears_answers and refused < 3 and cancel_early_accept:
                # An accept that stays over the bare desktop is not the
                # target's, and the source's next one could not be told
                # from it: letting go on it drops elsewhere (on a loaded
                # machine the shell then never ends the drag, and the drop
                # window never sees it). Escape cancels this drag; the
                # caller makes another.
                self.session.key(0xff1b)
                return False
            pointer.to(tx, ty, steps=6)
            # The toolkit drops only on a target that accepted: the button
            # stays down until the source hears so.
            for attempt in range(60 if hears_answers else 4):
                if hears_answers and source.settle(True, 0.25):
                    accepted = True
                    break
                pointer.to(tx + (attempt + 1) % 2, ty)
        finally:
            pointer.button(False)
        if not accepted:
            self.fail("the target never accepted: %r (the screen: %s)" % (source.log[first:], self.evidence()))
        return True

    def evidence(self):
        """Saves the screen beside the test's screenshot, for a failure
        report; returns where."""
        s = self.session
        name = "gnome-failure-%s.png" % self.id().rsplit(".", 1)[1]
        folder = os.path.dirname(SCREENSHOT) if SCREENSHOT else s.root
        try:
            path = os.path.join(folder, name)
            shutil.copyfile(s.screenshot(os.path.join(s.runtime, name)), path)
            return path
        except (AssertionError, OSError) as e:
            return "none (%s)" % e


class WindowTest(GnomeSession):
    def test_window_maps_at_the_lower_left_of_the_work_area(self):
        s = self.session
        win, (x, y, w, h) = self.start_window()
        self.assertEqual((w, h), (208, 77))
        self.assertEqual(s.xout("xprop", "-id", win, "WM_CLASS").split("=", 1)[1].strip(),
                         '"Pathmoor", "Pathmoor"')
        # The shell lists it, by its title and class, with its frame.
        listed = s.window("Pathmoor", "Pathmoor")
        self.assertIsNotNone(listed, s.windows())
        self.assertEqual(listed["width"], 208)
        extents = [int(v) for v in re.findall(r"\d+", s.xout("xprop", "-id", win, "_NET_FRAME_EXTENTS"))]
        self.assertEqual(len(extents), 4, "no _NET_FRAME_EXTENTS")
        left, right, top, bottom = extents
        self.assertEqual(listed["height"], h + top + bottom)
        # The frame the shell draws stands 10 pels in from the work area's
        # lower left corner.
        ax, ay, aw, ah = self.work_area()
        self.assertEqual((x - left, y + h + bottom), (ax + 10, ay + ah - 10))
        # On the screen as the shell shows it: the client's pink ground with
        # dark text, where XWayland says the client is.
        path = SCREENSHOT or os.path.join(s.root, "screen.png")
        saved = s.screenshot(os.path.join(s.runtime, "screen.png"))
        shutil.copyfile(saved, path)
        raw = subprocess.run(["convert", path, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=30).stdout
        self.assertEqual(len(raw), w * h * 3)
        px = [raw[i:i + 3] for i in range(0, len(raw), 3)]
        pink = sum(1 for p in px if p[0] > 240 and p[1] < 20 and p[2] > 240)
        dark = sum(1 for p in px if max(p) < 60)
        self.assertGreater(pink, len(px) // 2, "the screen shows no pink window at %r" % ((x, y, w, h),))
        self.assertGreater(dark, 100, "the window shows no text")



class ArgumentRouteTest(GnomeSession):
    def test_only_a_wayland_display_opens_foot_in_the_folder(self):
        s = self.session
        rc_file = os.path.join(s.files, "shrc")
        cases = [
            # (argument, the folder the shell must be in)
            (self.file, self.dir),
            (self.dir, self.dir),
        ]
        for arg, folder in cases:
            with self.subTest(arg=arg):
                mark = os.path.join(s.files, "shell-started-%d" % len(os.listdir(s.files)))
                with open(rc_file, "w") as f:
                    # The shell tries to retitle its window, as many prompts
                    # do, then leaves a mark.
                    f.write("printf '\\033]0;retitled by the shell\\007'\ntouch '%s'\n" % mark)
                env = s.env(x=False, TERMINAL="foot", SHELL="/bin/sh", ENV=rc_file)
                code, out, err = s.run([os.path.join(s.bin, "pathmoor"), arg], env)
                self.assertEqual((code, err), (0, ""))
                title = PREFIX + folder
                listed = s.window(title, "foot")
                self.assertIsNotNone(listed, "the shell lists no foot window titled %r: %r" % (title, s.windows()))
                foot = [p for p in pids_with_env(MARKER_VAR, s.marker) if os.path.basename((cmdline(p) or [""])[0]) == "foot"]
                self.assertEqual(len(foot), 1)
                self.assertEqual(wait_for(lambda: shell_cwd(foot[0]), TIMEOUT), folder)
                self.assertTrue(wait_for(lambda: os.path.exists(mark), TIMEOUT), "the shell never ran its rc")
                # The title stays when the shell tries to change it, and the
                # new terminal has the focus.
                self.assertEqual(s.window(title, "foot", timeout=2)["title"], title)
                self.assertEqual(s.focused().get("title"), title)
                kill_and_reap(foot)
                wait_or_fail("the foot window to go", lambda: s.window(title, "foot", timeout=0) is None)



class ToolkitDropTest(GnomeSession):
    """Drags from native Wayland toolkit sources: the shell bridges them into
    X drag and drop for the XWayland window."""

    def assertDrops(self, script, offers, hears_answers=True, **env):
        win, client = self.start_window()
        source = self.start_source(script, "source-%s" % script.split("_")[0], **env)
        for offer, folder in offers:
            with self.subTest(offer=offer):
                report = self.drag(source, offer, client, hears_answers)
                self.assertEqual(self.launches(1), [(folder, PREFIX + folder)], report)

    def test_gtk_files_with_text(self):
        # Four or more types: the URI list and GTK's text forms.
        self.assertDrops("gtk_drag_source.py", [
            ({"files": [self.dir], "text": "some words"}, self.dir),
            ({"files": [self.file], "text": "some words"}, self.dir),
        ], GDK_BACKEND="wayland")

    def test_qt_files(self):
        # Qt offers files as a URI list alone.
        self.assertDrops("qt_drag_source.py", [
            ({"files": [self.dir]}, self.dir),
            ({"files": [self.file]}, self.dir),
        ], hears_answers=False, QT_QPA_PLATFORM="wayland")

    def test_gtk_files_alone(self):
        self.assertDrops("gtk_drag_source.py", [
            ({"files": [self.dir]}, self.dir),
            ({"files": [self.file]}, self.dir),
        ], GDK_BACKEND="wayland")



class FocusTest(GnomeSession):
    """After a drop, the terminal it opened has the focus, although a native
    Wayland window (the drag's source) had it before the drag."""

    def test_the_opened_terminal_has_the_focus(self):
        s = self.session
        title = PREFIX + self.dir
        for terminal in ("xterm", "foot", "gnome-terminal"):
            with self.subTest(terminal=terminal):
                win, client = self.start_window(terminal, real=True)
                source = self.start_source("gtk_drag_source.py", "source-focus", GDK_BACKEND="wayland")
                self.drag(source, {"files": [self.dir]}, client)
                opened = s.window(title)
                self.assertIsNotNone(opened, "no window titled %r: %r; Pathmoor said %r"
                                     % (title, s.windows(), read_file(self.window_log)))
                focused = wait_for(lambda: (s.focused() or {}).get("title") == title, TIMEOUT, step=0.2)
                if not focused:
                    self.fail("%s opened, but the focus is on %r (the screen: %s)"
                              % (terminal, s.focused(), self.evidence()))
                # End this round's windows and terminal before the next.
                source.close()
                self.started.remove(source)
                stop_popen(self.started.pop())
                for pid in pids_with_env(MARKER_VAR, s.marker):
                    name = os.path.basename((cmdline(pid) or [""])[0])
                    if name in ("xterm", "foot", "gnome-terminal-server", "sh"):
                        kill_and_reap([pid])
                wait_or_fail("the terminal's window to go", lambda: s.window(title, timeout=0) is None)


class BoxTest(GnomeSession):
    """The error box of a failed drop comes up with the focus, although a
    native Wayland window (the drag's source) had it before the drag: the
    shell has the box focused, and Return typed on the keyboard reaches it
    and dismisses it, and the launch goes on."""

    def test_the_box_of_a_failed_drop_has_the_focus(self):
        s = self.session
        win, client = self.start_window()
        source = self.start_source("gtk_drag_source.py", "source-box", GDK_BACKEND="wayland")
        missing = os.path.join(self.dir, "gone away")
        self.drag(source, {"files": [missing]}, client)
        box = s.window(wm_class="PathmoorBox")
        self.assertIsNotNone(box, "no error box: %r; Pathmoor said %r" % (s.windows(), read_file(self.window_log)))
        if not wait_for(lambda: (s.focused() or {}).get("wm-class") == "PathmoorBox", TIMEOUT, step=0.2):
            self.fail("the box came up, but the focus is on %r (the screen: %s)" % (s.focused(), self.evidence()))
        s.key(0xff0d)  # Return
        wait_or_fail("the box to go on Return", lambda: s.window(wm_class="PathmoorBox", timeout=0) is None)
        self.assertEqual(len(self.launches(1)), 1, "the launch did not go on after the box")


def components(points, reach=1):
    """The groups of a set of (x, y) points in which each point lies within
    reach (in both directions) of another, largest first: with a reach of a
    few pels, the letters of a word make one group."""
    left = set(points)
    near = [(dx, dy) for dx in range(-reach, reach + 1) for dy in range(-reach, reach + 1)]
    groups = []
    while left:
        stack = [left.pop()]
        group = []
        while stack:
            x, y = stack.pop()
            group.append((x, y))
            for dx, dy in near:
                n = (x + dx, y + dy)
                if n in left:
                    left.remove(n)
                    stack.append(n)
        groups.append(group)
    return sorted(groups, key=len, reverse=True)


class FileManagerDropTest(GnomeSession):
    """Drags from the file managers, native Wayland clients, of an item
    found on the screen: the one item of a folder, where selecting it
    changes the most pels."""

    def grab(self, rect):
        """The screen's pels in rect (left, top, width, height), as rows of
        RGB triples."""
        s = self.session
        shot = s.screenshot(os.path.join(s.runtime, "grab.png"))
        x, y, w, h = rect
        raw = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8", "rgb:-"],
                             capture_output=True, timeout=30).stdout
        self.assertEqual(len(raw), w * h * 3)
        return raw

    def open_folder(self, argv, wm_class, folder, **env):
        """Starts a file manager on folder; returns its window's rectangle
        on the screen (centred in the work area by the shell)."""
        s = self.session
        proc = s.popen(argv + [folder], s.env(**env))
        self.started.append(proc)
        title = os.path.basename(folder)
        # Nautilus's first window waits for the bus to start the indexer,
        # which the bus gives up on after 120 s on a loaded machine.
        listed = wait_for(lambda: next((w for w in s.windows().values() if w.get("wm-class") == wm_class and
                                        w.get("title", "").startswith(title) and w.get("has-focus")), None),
                          240, step=0.5)
        self.assertIsNotNone(listed, "no %s window on %s: %r" % (wm_class, title, s.windows()))
        ax, ay, aw, ah = self.work_area()
        w, h = listed["width"], listed["height"]
        return (ax + (aw - w) // 2, ay + (ah - h) // 2, w, h)

    def locate_item(self, rect, content_left):
        """Where the folder's one item stands: the middle of the largest
        patch of ink (pels unlike the view's ground) in the view, which
        begins content_left of the window's width from its left edge. An
        item may be its name alone (Dolphin shows no icon for a text file
        without KDE's icon theme)."""
        x0 = rect[0] + int(rect[2] * content_left)
        # Below the header bar or tool bar and its edge, above any status bar.
        view = (x0, rect[1] + 80, rect[0] + rect[2] - 10 - x0, rect[3] - 140)
        w = view[2]

        def patch():
            raw = self.grab(view)
            px = [raw[i:i + 3] for i in range(0, len(raw), 3)]
            ground = max(set(px), key=px.count)
            ink = [(i % w, i // w) for i, p in enumerate(px) if max(abs(a - b) for a, b in zip(p, ground)) > 40]
            found = components(ink, reach=4)
            # Wait for the item: a patch the size of a few letters at least.
            return found[0] if found and len(found[0]) > 30 else None
        found = wait_for(patch, TIMEOUT, step=0.5)
        if not found:
            self.fail("no item in the view (the screen: %s)" % self.evidence())
        xs = sorted(p[0] for p in found)
        ys = sorted(p[1] for p in found)
        return view[0] + xs[len(xs) // 2], view[1] + ys[len(ys) // 2]

    def drop_item(self, at, target):
        """Drags from at onto the middle of target and lets go after a few
        motions there (a file manager says nothing of the answer); returns
        the launches, dragging again when none came, twice at most (a launch
        comes within a second or two of a drop that landed)."""
        tx, ty = target[0] + target[2] // 2, target[1] + target[3] // 2
        for attempt in range(2):
            pointer = Pointer(self.session)
            pointer.to(at[0], at[1], steps=2, pace=0.1)
            pointer.button(True, hold=0.3)
            try:
                for d in (3, 6, 10, 15, 20, 30):
                    pointer.to(at[0] + d, at[1] + d, pace=0.05)
                pointer.to(tx, ty, steps=8, pace=0.05)
                for wiggle in range(4):
                    pointer.to(tx + (wiggle + 1) % 2, ty, pace=0.1)
            finally:
                pointer.button(False)
            found = self.launches(1, timeout=15)
            if found:
                return found
            print("no launch from a file manager's drop, dragging again", file=sys.stderr)
        self.fail("two drags launched nothing (the screen: %s)" % self.evidence())

    def assertFileManagerDrops(self, argv, wm_class, content_left, **env):
        s = self.session
        win, client = self.start_window()
        cases = [
            # (the folder shown, its one item, the folder the launch opens)
            ("shows a folder", "target folder", None),
            ("shows a file", "notes.txt", None),
        ]
        for shown, item, _ in cases:
            with self.subTest(item=item):
                folder = os.path.join(self.dir, shown)
                path = os.path.join(folder, item)
                os.makedirs(folder)
                if item.endswith(".txt"):
                    open(path, "w").close()
                    want = folder
                else:
                    os.makedirs(path)
                    want = path
                for n in (folder, path):
                    os.chown(n, s.uid, s.gid)
                rect = self.open_folder(argv, wm_class, folder, **env)
                at = self.locate_item(rect, content_left)
                self.assertEqual(self.drop_item(at, client), [(want, PREFIX + want)])
                stop_popen(self.started.pop())

    def test_nautilus(self):
        # Its side bar takes about a quarter of the window.
        self.assertFileManagerDrops(["nautilus", "--new-window"], "org.gnome.Nautilus", 0.3)

    def test_dolphin(self):
        # Its places panel takes about a third.
        self.assertFileManagerDrops(["dolphin", "--new-window"], "org.kde.dolphin", 0.37, QT_QPA_PLATFORM="wayland")


if __name__ == "__main__":
    missing = [p for p in NEEDED if shutil.which(p) is None]
    if not os.path.isfile(PATHMOOR) or not os.path.isfile(STUB_TERMINAL):
        missing.append("PATHMOOR_BIN or STUB_TERMINAL")
    if missing:
        print("missing: %s" % ", ".join(missing), file=sys.stderr)
        # Skipped only without the compositor itself; anything else missing
        # is a failure (scripts/install-deps.sh --test installs it all).
        sys.exit(SKIP if "gnome-shell" in missing else 1)
    unittest.main()
