#!/usr/bin/env python3
"""Drags from real toolkits onto the real Pathmoor window under Xvfb: a GTK 3
source and a Qt 5 QDrag source (tests/tools/*_drag_source.py), each moved
with xdotool as a person moves the mouse (button down on the source, motion
onto Pathmoor's client area, button up), so the drop takes the toolkit's own
route: its URI and text encodings, its pointer grab, its XDND messages.

The stub terminal, installed as "xterm" so that it is given xterm's title
option, records each launch's directory and title.

Run by CTest (tests/dragsrc.cmake); environment as for dnd_e2e.py, plus
SYSTEM_PYTHON (the Debian interpreter that has python3-gi and python3-pyqt5),
GTK_DRAG_SOURCE and QT_DRAG_SOURCE.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from dnd_e2e import SKIP, DropFixture, xdotool
from proctools import (end_line_process, env_path, read_line, read_stub_records, start_session_bus, stop_process,
                       wait_for, x_env)
from xpointer import clear_way, pointer, raise_window, scene

ERROR_TEXT = r"\ADosQueryPathInfo error: return code = \d+\n.+: [a-z ]+\Z"
TITLE_OPTION = "-T"  # the stub is installed as xterm
# Where the source's window stands: clear of Pathmoor's window at the lower
# left and of the error box in the middle of the screen.
SOURCE_PLACE = (600, 100)


def centre(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=x_env(),
                         capture_output=True, text=True, timeout=20).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]) + int(g["WIDTH"]) // 2, int(g["Y"]) + int(g["HEIGHT"]) // 2


class ToolkitSource:
    """One of the drag source programs, with its own HOME, runtime folder
    and D-Bus session, so that nothing of the machine's desktop takes part."""

    def __init__(self, script, env):
        self.title = "source-%d" % os.getpid()
        self.log = []
        self.buffer = b""
        self.proc = subprocess.Popen([env_path("SYSTEM_PYTHON"), script, self.title, *map(str, SOURCE_PLACE)],
                                     env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        ready = self.expect("ready ", 30.0)
        if not ready:
            self.close()
            raise AssertionError("the drag source did not start: %r" % self.log)
        self.window = str(int(ready.split()[1], 16))

    def lines(self, timeout):
        """The next line the source writes, or None after timeout seconds."""
        return read_line(self, timeout)

    def expect(self, prefix, timeout):
        """Reads lines until one starts with prefix; returns it, or None when
        none came within timeout seconds."""
        end = time.monotonic() + timeout
        while True:
            line = self.lines(max(end - time.monotonic(), 0))
            if line is None or line.startswith(prefix):
                return line

    def offer(self, **what):
        self.proc.stdin.write(("offer %s\n" % json.dumps(what)).encode())
        self.proc.stdin.flush()
        if self.expect("offered", 10.0) is None:
            raise AssertionError("the source took no offer: %r" % self.log)

    def drag_to(self, target):
        """Drags from the source's window onto target's centre and lets go
        there; returns what the source reported, from its start to its end."""
        while self.lines(0) is not None:
            pass  # anything left of the last drag is not this one's answer
        first = len(self.log)
        sx, sy = centre(self.window)
        tx, ty = centre(target)
        self.clear_way(sx, sy)
        xdotool("mousedown", "1")
        accepted = False
        try:
            if self.expect("press", 10.0) is None:
                raise AssertionError("the press did not reach the source: %r\n  %s"
                                     % (self.log[first:], scene(self.window)))
            # Past both toolkits' drag thresholds (8 and 10 pels), in steps,
            # as a hand moves.
            for d in (3, 6, 10, 15, 20):
                xdotool("mousemove", str(sx + d), str(sy + d))
            if self.expect("begin", 10.0) is None:
                raise AssertionError("no drag began: %r\n  %s" % (self.log[first:], scene(self.window)))
            # Each motion over the target sends it a position; the toolkit
            # drops only once an answer accepted, so the button stays down
            # until the source has one.
            for attempt in range(40):
                xdotool("mousemove", str(tx + attempt % 2), str(ty))
                if self.expect("status accept=1", 0.25):
                    accepted = True
                    break
        finally:
            xdotool("mouseup", "1")
        end = self.expect("end", 10.0)
        report = self.log[first:]
        if not accepted or end is None:
            raise AssertionError("the drag did not complete: %r" % report)
        return report

    def clear_way(self, x, y, timeout=30.0):
        """Puts the pointer on x, y over the source and waits until a press
        there would reach it: the source is the window under the pointer and
        nobody holds the pointer or the keyboard (a toolkit's drag grabs
        both). A window of another program over the source is shown and the
        source raised above it, as a person would bring it to the front."""
        xdotool("mousemove", str(x), str(y))
        if clear_way(self.window):
            return
        print("dragsrc: the way to the source is not clear; raising it\n  %s" % scene(self.window),
              file=sys.stderr, flush=True)
        raise_window(self.window)

        def clear():
            if pointer()[:2] != (x, y):
                xdotool("mousemove", str(x), str(y))
            return clear_way(self.window)
        if not wait_for(clear, timeout):
            raise AssertionError("a press on the source would not reach it after %d s:\n  %s"
                                 % (timeout, scene(self.window)))

    def close(self):
        end_line_process(self.proc)


class ToolkitDrops:
    """The cases every toolkit source is run through. A subclass names the
    source program (SOURCE, the variable that holds its path)."""

    SOURCE = None
    MODULE = None  # what the source imports, to skip cleanly without it

    @classmethod
    def setUpClass(cls):
        python = env_path("SYSTEM_PYTHON")
        probe = subprocess.run([python, "-c", "import " + cls.MODULE], capture_output=True, timeout=60)
        if probe.returncode != 0:
            message = "%s lacks %s (scripts/install-deps.sh --test installs it)" % (python, cls.MODULE)
            if os.environ.get("CI"):
                raise AssertionError(message)
            raise unittest.SkipTest(message)
        cls.home = tempfile.mkdtemp(prefix="pm-dragsrc-home-")
        runtime = os.path.join(cls.home, "runtime")
        os.mkdir(runtime, 0o700)
        env = x_env(HOME=cls.home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(cls.home, ".config"),
                    XDG_CACHE_HOME=os.path.join(cls.home, ".cache"), NO_AT_BRIDGE="1", GTK_A11Y="none",
                    GDK_BACKEND="x11", QT_QPA_PLATFORM="xcb", QT_ACCESSIBILITY="0")
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("SESSION_MANAGER", None)
        try:
            cls.bus_address, cls.bus_pid = start_session_bus(env)
        except Exception:
            shutil.rmtree(cls.home, ignore_errors=True)
            raise
        env["DBUS_SESSION_BUS_ADDRESS"] = cls.bus_address
        cls.source_env = env

    @classmethod
    def tearDownClass(cls):
        stop_process(cls.bus_pid)
        shutil.rmtree(cls.home, ignore_errors=True)

    def setUp(self):
        super().setUp()
        self.seen = set()
        try:
            xterm = os.path.join(self.root, "bin", "xterm")
            os.mkdir(os.path.dirname(xterm))
            shutil.copyfile(env_path("STUB_TERMINAL"), xterm)
            os.chmod(xterm, 0o755)
            self.source = ToolkitSource(env_path(self.SOURCE), self.source_env)
            self.addCleanup(self.source.close)
            self.start(terminal=xterm)
        except BaseException:
            self.tearDown()  # unittest skips it when setUp fails
            raise

    def new_launches(self, count, timeout=10.0):
        """Waits for count launches since the last call (0: none); returns
        all that came, as (directory, title) pairs, oldest first."""
        def fresh():
            return [r for r in read_stub_records(self.program.records) if r["name"] not in self.seen]
        if count:
            wait_for(lambda: len(fresh()) >= count, timeout)
        found = []
        for rec in fresh():  # all of them, also when fewer came
            self.seen.add(rec["name"])
            argv = rec["argv"]
            title = argv[argv.index(TITLE_OPTION) + 1] if TITLE_OPTION in argv else None
            found.append((rec["cwd"], title))
        return found

    def drop(self, **offer):
        self.source.offer(**offer)
        return self.source.drag_to(self.program.window)

    def test_files_folders_and_paths_as_text_open_their_directory(self):
        prefix = "Command Prompt - "
        cases = [
            ({"files": [self.notes]}, self.work, self.work),
            ({"files": [self.sub]}, self.sub, self.sub),
            # Spaces and accents: the toolkit escapes them in the URI.
            ({"files": [self.resume]}, self.spaced, self.spaced),
            ({"files": [self.spaced]}, self.spaced, self.spaced),
            # An absolute path dragged as text, in the toolkit's text forms.
            ({"text": self.sub}, self.sub, self.sub),
            ({"text": self.resume}, self.spaced, self.spaced),
        ]
        for offer, cwd, title in cases:
            with self.subTest(offer=offer):
                self.drop(**offer)
                self.assertEqual(self.new_launches(1), [(cwd, prefix + title)])

    def test_only_the_first_of_several_files_launches(self):
        report = self.drop(files=[self.notes, self.spaced, self.sub])
        # The whole list reaches the program; a later drop of its own marks
        # the end, so a stray second launch would show before it.
        self.drop(files=[self.resume])
        launches = self.new_launches(2)
        time.sleep(0.3)  # room for a stray third launch to show
        launches += self.new_launches(0)
        self.assertEqual([cwd for cwd, _ in launches], [self.work, self.spaced], report)

    def test_objects_that_name_no_local_file_are_reported(self):
        self.drop(files=[self.sub])
        self.assertEqual([cwd for cwd, _ in self.new_launches(1)], [self.sub])
        # A web link whose path is a real folder here must not open that
        # folder, nor must words that are no path.
        for offer in ({"uris": ["https://example.org" + self.work + "/"]},
                      {"uris": ["https://example.org/index.html"]},
                      {"text": "just some words"}):
            with self.subTest(offer=offer):
                self.drop(**offer)
                found = self.program.error_box()
                self.assertIsNotNone(found, "no error box")
                box, text, title = found
                self.assertRegex(text or "", ERROR_TEXT)
                self.assertEqual(title, "Pathmoor")
                self.assertEqual(self.new_launches(0), [], "a launch before the box went")
                self.assertTrue(self.program.dismiss(box), "the box did not go")
                # The session then opens where the last launch left the
                # program: the folder dropped first.
                self.assertEqual([cwd for cwd, _ in self.new_launches(1)], [self.sub])


class GtkSourceTest(ToolkitDrops, DropFixture):
    """Drags from a GTK 3 application."""
    SOURCE = "GTK_DRAG_SOURCE"
    MODULE = "gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"


class QtSourceTest(ToolkitDrops, DropFixture):
    """Drags from a Qt 5 application (QDrag)."""
    SOURCE = "QT_DRAG_SOURCE"
    MODULE = "PyQt5.QtWidgets"


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        print("PATHMOOR_TEST_DISPLAY is not set: run under scripts/run-tests.sh", file=sys.stderr)
        sys.exit(SKIP)
    result = unittest.main(exit=False).result
    ran = result.testsRun - len(result.skipped)
    if result.wasSuccessful() and result.skipped and ran <= 0:
        sys.exit(SKIP)  # CTest shows it skipped, not passed
    sys.exit(0 if result.wasSuccessful() else 1)
