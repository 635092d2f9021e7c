#!/usr/bin/env python3
"""Pathmoor on a real X server (Xvfb), driven as a person would: the main
window's title, icon, place, size and painting; message boxes found, read
and dismissed on the server; the failed worker start; closing the window.

Environment: PATHMOOR_TEST_DISPLAY (the X display to use; the tests skip
without it), PATHMOOR_BIN, WM_DELETE, CLIENT_MESSAGE, FAIL_THREAD_START (a preload library),
STUB_TERMINAL (the stand-in terminal), and XDND_SOURCE (the test drag source)
for the tests that drop.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from proctools import env_path, kill_popens, read_stub_record, wait_or_fail, windows_of, x_env, x_out, x_property

SKIP = 77
TIMEOUT = 30.0

PINK = (255, 0, 255)
TITLE_TEXT = "Pathmoor"


def geometry(win):
    out = x_out("xwininfo", "-id", str(win))
    if not out:
        return None
    fields = dict(re.findall(r"^\s*([A-Za-z -]+):\s*(\S.*)$", out, re.M))
    if "Width" not in fields:
        return None
    return {
        "x": int(fields["Absolute upper-left X"]),
        "y": int(fields["Absolute upper-left Y"]),
        "w": int(fields["Width"]),
        "h": int(fields["Height"]),
        "viewable": fields.get("Map State") == "IsViewable",
    }


def screen_size():
    out = x_out("xwininfo", "-root")
    w = int(re.search(r"Width:\s*(\d+)", out).group(1))
    h = int(re.search(r"Height:\s*(\d+)", out).group(1))
    return w, h


def snapshot(win):
    """The window's pixels as rows of (r, g, b)."""
    g = geometry(win)
    raw = subprocess.run(["import", "-window", str(win), "-depth", "8", "rgb:-"], env=x_env(),
                         capture_output=True, timeout=TIMEOUT).stdout
    if len(raw) != g["w"] * g["h"] * 3:
        return None
    rows = []
    for y in range(g["h"]):
        row = raw[y * g["w"] * 3:(y + 1) * g["w"] * 3]
        rows.append([tuple(row[i:i + 3]) for i in range(0, len(row), 3)])
    return rows


def is_ink(px):
    """Text pixels: clearly darker than the pink ground."""
    return px[0] < 160 and px[2] < 160


class ProgramTest(unittest.TestCase):
    """Starts pathmoor and makes sure it never outlives its test."""

    def setUp(self):
        if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
            raise unittest.SkipTest("no test display")
        self.bin = env_path("PATHMOOR_BIN")
        self.wm_delete = env_path("WM_DELETE")
        self.tmp = tempfile.mkdtemp(prefix="pm-display-")
        self.procs = []

    def tearDown(self):
        kill_popens(self.procs)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, *args, env=None):
        extra = {"TERMINAL": os.environ.get("STUB_TERMINAL", "/bin/false"),
                 "PATHMOOR_STUB_RECORD": os.path.join(self.tmp, "terminal.record")}
        extra.update(env or {})
        p = subprocess.Popen([self.bin, *args], env=x_env(extra), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, cwd=self.tmp)
        self.procs.append(p)
        return p

    def close(self, win):
        subprocess.run([self.wm_delete, str(win)], env=x_env(), check=True, timeout=TIMEOUT)

    def main_window(self, p):
        try:
            return wait_or_fail("the main window", lambda: windows_of(p.pid, "Pathmoor", viewable=True))[0]
        except AssertionError:
            if p.poll() is not None:
                raise AssertionError(f"pathmoor ended with {p.returncode}: {p.stderr.read()!r}")
            raise

    def box(self, p):
        return wait_or_fail("a message box", lambda: [w for w in windows_of(p.pid, "PathmoorBox", viewable=True)
                                                 if x_property(w, "_PATHMOOR_BOX_TEXT") is not None])[0]

    def wait_exit(self, p, timeout=TIMEOUT):
        return p.wait(timeout=timeout)

    def assert_painted(self, win):
        """Pink ground, the three lines at the top left, tops 15 pels apart."""
        def pink_ready():
            rows = snapshot(win)
            return rows if rows and rows[-1][-1] == PINK and any(is_ink(px) for px in rows[5]) else None
        rows = wait_or_fail("the painted client", pink_ready)
        h = len(rows)
        # Everything is pink or text; the text stays in three bands.
        for y, row in enumerate(rows):
            for px in row:
                if y >= 45:
                    self.assertEqual(px, PINK, f"pel in row {y} below the three lines")
                else:
                    self.assertTrue(px == PINK or px[0] == px[2], f"pel {px} in row {y} is neither pink nor grey")
        ink_rows = [y for y in range(h) if any(is_ink(px) for px in rows[y])]
        for band in range(3):
            top = 15 * band
            in_band = [y for y in ink_rows if top <= y < top + 15]
            self.assertTrue(in_band, f"line {band + 1} has no text")
            # The font's tallest letters start near the line's top edge.
            self.assertLessEqual(in_band[0], top + 4, f"line {band + 1} starts too low")
        first_col = min(x for y in ink_rows for x, px in enumerate(rows[y]) if is_ink(px))
        self.assertLessEqual(first_col, 4, "the lines do not start at the left edge")
        # Black text, as the presentation space's colour.
        self.assertTrue(any(px[0] < 60 and px[1] < 60 and px[2] < 60 for y in ink_rows for px in rows[y]))


class WindowTest(ProgramTest):
    def test_window_title_icon_place_size_and_paint_then_close(self):
        p = self.start()
        win = self.main_window(p)
        self.assertEqual(x_property(win, "WM_NAME"), TITLE_TEXT)
        icon = x_property(win, "_NET_WM_ICON")
        self.assertIsNotNone(icon, "no icon property")
        self.assertIn("Icon (32 x 32)", icon)
        # 2 * 4 + 200 wide and 18 + 18 + 2 * 4 + 33 high, lower left corner
        # 10 pels from the screen's left and bottom edges.
        g = geometry(win)
        _, sh = screen_size()
        self.assertEqual((g["w"], g["h"]), (208, 77))
        self.assertEqual(g["x"], 10)
        self.assertEqual(sh - (g["y"] + g["h"]), 10)
        self.assert_painted(win)
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)
        self.assertEqual(p.stderr.read(), b"")

    def test_resized_window_repaints_whole_client(self):
        p = self.start()
        win = self.main_window(p)
        self.assert_painted(win)
        # Kept on the screen, where every pel can be read back.
        x_out("xdotool", "windowmove", "--sync", str(win), "10", "500")
        x_out("xdotool", "windowsize", str(win), "300", "120")
        wait_or_fail("the new size", lambda: geometry(win)["w"] == 300 and geometry(win)["h"] == 120)
        self.assert_painted(win)
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)

    def test_escape_does_not_close_the_window(self):
        p = self.start()
        win = self.main_window(p)
        self.assert_painted(win)
        x_out("xdotool", "windowfocus", "--sync", str(win))
        x_out("xdotool", "key", "--window", str(win), "Escape")
        time.sleep(0.5)
        self.assertIsNone(p.poll())
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)


class HostileClientTest(ProgramTest):
    def test_drag_messages_from_a_vanished_source_do_no_harm(self):
        send = env_path("CLIENT_MESSAGE")
        p = self.start()
        win = self.main_window(p)
        self.assert_painted(win)
        bogus = "0x7ffff01"  # no such window: every answer to it fails
        g = geometry(win)
        pos = str(((g["x"] + 20) << 16) | (g["y"] + 20))
        for msg in (["XdndEnter", bogus, str(5 << 24), "@text/plain"],
                    ["XdndPosition", bogus, "0", pos, "0", "@XdndActionCopy"],
                    ["XdndDrop", bogus, "0", "0"],
                    ["XdndLeave", bogus]):
            subprocess.run([send, str(win), *msg], env=x_env(), check=True, timeout=TIMEOUT)
        # Still alive and painting after the errors its answers caused.
        x_out("xdotool", "windowunmap", "--sync", str(win))
        x_out("xdotool", "windowmap", "--sync", str(win))
        self.assert_painted(win)
        self.assertIsNone(p.poll())
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)


class ArgumentBoxTest(ProgramTest):
    def test_unqueryable_path_shows_box_then_starts_session(self):
        terminal = env_path("STUB_TERMINAL")
        missing = os.path.join(self.tmp, "no such folder", "file.txt")
        record_file = os.path.join(self.tmp, "terminal.record")
        p = self.start(missing, env={"TERMINAL": terminal})
        box = self.box(p)
        text = x_property(box, "_PATHMOOR_BOX_TEXT")
        self.assertEqual(text, "DosQueryPathInfo error: return code = 2\n%s: no such file or folder" % missing)
        # The argument route loads no strings: the box has an empty title.
        self.assertEqual(x_property(box, "WM_NAME"), "")
        self.assertEqual(x_property(box, "_PATHMOOR_BOX_ICON"), "none")
        self.assertEqual(windows_of(p.pid, "Pathmoor", viewable=True), [])
        # The launch waits for the box.
        time.sleep(0.3)
        self.assertFalse(os.path.exists(record_file))
        self.assertIsNone(p.poll())
        # Dismissed with its OK button.
        g = geometry(box)
        x_out("xdotool", "mousemove", "--sync", str(g["x"] + g["w"] // 2), str(g["y"] + g["h"] - 16 - 14),
          "click", "1")
        self.assertEqual(self.wait_exit(p), 0)
        record = wait_or_fail("the terminal's record", lambda: read_stub_record(record_file))
        self.assertEqual(record["cwd"], os.path.realpath(self.tmp), "the session starts where Pathmoor was started")
        self.assertIn(("pathmoor: DosQueryPathInfo error: return code = 2\npathmoor: %s: no such file or folder\n"
                       % missing).encode(), p.stderr.read())


class ThreadFailureTest(ProgramTest):
    def test_failed_worker_start_box_comes_before_window(self):
        preload = env_path("FAIL_THREAD_START")
        # A sanitizer runtime must come first among preloaded libraries.
        ldd = subprocess.run(["ldd", self.bin], capture_output=True, text=True).stdout
        runtime = re.search(r"(\S*lib[at]san\.so\S*) => (\S+)", ldd)
        if runtime:
            preload = runtime.group(2) + ":" + preload
        p = self.start(env={"LD_PRELOAD": preload})
        box = self.box(p)
        self.assertEqual(x_property(box, "WM_NAME"), "Step 2")
        self.assertEqual(x_property(box, "_PATHMOOR_BOX_TEXT"), "Creation of second thread failed!")
        self.assertEqual(x_property(box, "_PATHMOOR_BOX_ICON"), "error")
        # The box comes up while the frame is created, before it is shown.
        time.sleep(0.3)
        self.assertEqual(windows_of(p.pid, "Pathmoor", viewable=True), [])
        self.close(box)
        win = self.main_window(p)
        self.assert_painted(win)
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)


class WorkerBoxTest(ProgramTest):
    """Needs the test drag source: an error box from the worker."""

    def drop(self, win, path, *extra):
        src = env_path("XDND_SOURCE")
        uri = "file://" + "".join(c if c.isalnum() or c in "/-_.~" else "%%%02X" % ord(c) for c in path)
        return subprocess.run([src, "--window", str(win), "--uri-list", uri + "\r\n", "--timeout", "20000", *extra],
                              env=x_env(), capture_output=True, text=True, timeout=60)

    def test_window_stays_live_while_worker_box_is_open(self):
        terminal = env_path("STUB_TERMINAL")
        record_file = os.path.join(self.tmp, "terminal.record")
        p = self.start(env={"TERMINAL": terminal})
        win = self.main_window(p)
        self.assert_painted(win)
        r = self.drop(win, os.path.join(self.tmp, "gone", "x.txt"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        box = self.box(p)
        self.assertEqual(x_property(box, "WM_NAME"), TITLE_TEXT)
        self.assertEqual(x_property(box, "_PATHMOOR_BOX_TEXT"), "DosQueryPathInfo error: return code = 2\n%s: no such "
                         "file or folder" % os.path.join(self.tmp, "gone", "x.txt"))
        self.assertFalse(os.path.exists(record_file))
        # The main window still answers a drag while the worker waits in its
        # box, and repaints.
        r = self.drop(win, self.tmp, "--leave", "--timeout", "20000")
        self.assertEqual(r.returncode, 7, r.stdout + r.stderr)
        self.assertIn("accept=1", r.stdout)
        x_out("xdotool", "windowunmap", "--sync", str(win))
        x_out("xdotool", "windowmap", "--sync", str(win))
        self.assert_painted(win)
        # Dismissing the box lets the stalled launch go on.
        self.close(box)
        wait_or_fail("the terminal's record", lambda: os.path.exists(record_file))
        os.unlink(record_file)
        # The next drop launches in the dropped file's folder.
        folder = os.path.join(self.tmp, "next")
        os.mkdir(folder)
        open(os.path.join(folder, "a.txt"), "w").close()
        r = self.drop(win, os.path.join(folder, "a.txt"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        record = wait_or_fail("the terminal's record", lambda: read_stub_record(record_file))
        self.assertEqual(record["cwd"], folder)
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)

    def test_close_while_launch_is_running(self):
        p = self.start()
        win = self.main_window(p)
        r = self.drop(win, os.path.join(self.tmp, "gone", "x.txt"))
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.box(p)  # the worker is held in its launch
        self.close(win)
        self.assertEqual(self.wait_exit(p), 0)


class NoDisplayTest(unittest.TestCase):
    """Without an X display nothing waits for a person who cannot come."""

    def run_without_display(self, *args):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["TERMINAL"] = "/bin/false"
        with tempfile.TemporaryDirectory(prefix="pm-nodisplay-") as tmp:
            return subprocess.run([env_path("PATHMOOR_BIN"), *args], env=env, cwd=tmp, capture_output=True,
                                  timeout=TIMEOUT)

    def test_window_route_ends_at_once(self):
        r = self.run_without_display()
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"cannot open the X display", r.stderr)

    def test_argument_route_reports_on_stderr_and_goes_on(self):
        r = self.run_without_display("/nonexistent-pathmoor-dir/x")
        self.assertEqual(r.returncode, 0)
        self.assertIn(b"DosQueryPathInfo error: return code = 2\n", r.stderr)


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY") and "NoDisplayTest" not in sys.argv:
        print("PATHMOOR_TEST_DISPLAY not set: skipped")
        sys.exit(SKIP)
    unittest.main()
