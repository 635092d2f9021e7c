#!/usr/bin/env python3
"""The display module is loaded only when Pathmoor needs the display, and a
missing module costs the launch nothing but the box."""
import os
import shutil
import subprocess
import tempfile
import unittest
from proctools import read_stub_record, wait_for

PATHMOOR = os.environ["PATHMOOR_BIN"]
STUB = os.environ["STUB_TERMINAL"]
TIMEOUT = 60


def launched_in(path):
    """The folder the stand-in terminal recorded in file path, once it has
    (None until then): Pathmoor does not wait for the terminal it starts."""
    rec = wait_for(lambda: read_stub_record(path), TIMEOUT)
    return rec["cwd"] if rec else None


class DisplayModuleTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pm-module-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)
        self.target = os.path.join(self.tmp, "target dir")
        os.mkdir(self.target)
        self.record = os.path.join(self.tmp, "record")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX", "LD_DEBUG")}
        # A display name that no server answers: the session only needs one
        # to be set, and a box, if one is asked for, cannot open.
        self.env.update(DISPLAY=":9999", TERMINAL=STUB, PATHMOOR_STUB_RECORD=self.record)

    def run_pathmoor(self, exe, path, **extra):
        env = dict(self.env, **extra)
        return subprocess.run([exe, path], env=env, capture_output=True, timeout=TIMEOUT)

    def loaded_display(self, stderr):
        # The loader's trace lines read "PID: file=NAME [0]; ...".
        return any(b"file=" in line and b"pathmoor-display.so" in line for line in stderr.splitlines())

    def test_launch_that_succeeds_never_loads_the_display(self):
        p = self.run_pathmoor(PATHMOOR, self.target, LD_DEBUG="files")
        self.assertEqual(p.returncode, 0)
        self.assertFalse(self.loaded_display(p.stderr), p.stderr.decode(errors="replace")[-2000:])
        self.assertEqual(launched_in(self.record), self.target)

    def test_error_report_loads_the_display(self):
        missing = os.path.join(self.tmp, "missing", "file.txt")
        p = self.run_pathmoor(PATHMOOR, missing, LD_DEBUG="files")
        self.assertEqual(p.returncode, 0)
        self.assertTrue(self.loaded_display(p.stderr))
        self.assertIn(b"DosQueryPathInfo error: return code = 2\n", p.stderr)

    def copy_without_module(self):
        alone = os.path.join(self.tmp, "bin")
        os.mkdir(alone)
        exe = os.path.join(alone, "pathmoor")
        shutil.copy2(PATHMOOR, exe)
        return exe

    def test_missing_module_reports_once_and_the_launch_goes_on(self):
        exe = self.copy_without_module()
        missing = os.path.join(self.tmp, "missing", "file.txt")
        p = self.run_pathmoor(exe, missing)
        self.assertEqual(p.returncode, 0)
        err = p.stderr.decode(errors="replace")
        self.assertIn("DosQueryPathInfo error: return code = 2\n", err)
        self.assertEqual(err.count("cannot load the display"), 1, err)
        # The session still starts, in the folder Pathmoor was started in.
        self.assertEqual(launched_in(self.record), os.getcwd())

    def test_missing_module_ends_the_window_route(self):
        # Without the module no frame can be made, so the drop window's
        # route ends at once instead of waiting with nothing on screen.
        exe = self.copy_without_module()
        p = subprocess.run([exe], env=self.env, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(p.returncode, 0)
        err = p.stderr.decode(errors="replace")
        self.assertEqual(err.count("cannot load the display"), 1, err)
        self.assertFalse(os.path.exists(self.record))


if __name__ == "__main__":
    unittest.main()
