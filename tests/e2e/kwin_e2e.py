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
started carries a marker in its environment and is ended with the session,
which is tests/e2e/kwin_session.py.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from kwin_session import HEIGHT, SOURCE_PLACE, TIMEOUT, WIDTH, Session, Source, pel
from proctools import (become_subreaper, kill_and_reap, pids_with_env, read_stub_records, reap_children, shell_cwd,
                       stop_popen, wait_for)

SKIP = 77  # CTest's SKIP_RETURN_CODE for this test
CASE_VAR = "PATHMOOR_KWIN_CASE"  # what one test started: its data folder
# How long a drop may show nothing (no request for its data, no launch, no
# refusal) before it counts as stalled. Misjudged, it costs only a click.
STALL = 10.0
PREFIX = "Command Prompt - "
GAP = 10  # pels between the drop window's frame and the work area's lower left corner
FILE_MANAGER_PLACE = (420, 60, 820, 560)  # x, y, width, height
EMPTY_SPOT = (1200, 900)  # on no window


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
        # A file manager's first start activates a dozen services on the
        # session's bus (GVfs's monitors, an indexer): on a loaded machine it
        # takes far longer than a window of Pathmoor's.
        window = s.window(lambda w: w["class"] == wm_class and w["caption"].startswith(title), TIMEOUT * 4)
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


    def test_the_box_of_a_failed_drop_is_active_and_on_top(self):
        s = self.session
        window = self.start_window()
        source = self.source("gtk")
        is_box = lambda w: w["class"].lower() == "pathmoorbox"
        try:
            # The native Wayland window has the focus before the drag.
            ours = s.window(lambda w: w["caption"] == source.title)
            s.place(ours["pid"], *SOURCE_PLACE)
            ours = s.window(lambda w: w["caption"] == source.title and (w["x"], w["y"]) == SOURCE_PLACE)
            s.click(*self.centre(ours))
            self.assertIsNotNone(s.window(lambda w: w["caption"] == source.title and w["active"]),
                                 "the source window did not take the focus")
            missing = os.path.join(self.data, "gone away")
            box = lambda: next((w for w in s.windows() if is_box(w)), None)
            self.assertTrue(self.drag_from(source, window, lambda: ({"files": [missing]}, box), settle=False),
                            "no error box: %r; the source said %r" % (s.windows(), source.log))
            active = s.window(lambda w: w["active"] and is_box(w), 10)
            self.assertIsNotNone(active, "the box is not the active window: %r" % [w for w in s.windows() if w["active"]])
            # On top of KWin's stacking order (each window's place in it).
            order = s.script("var all = workspace.clientList();\n"
                             "for (var i = 0; i < all.length; ++i)\n"
                             "    say(JSON.stringify([all[i].stackingOrder, all[i].resourceClass]));")
            order = sorted(json.loads(line) for line in order)
            self.assertEqual(order[-1][1].lower(), "pathmoorbox", order)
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
