#!/usr/bin/env python3
"""The display module is loaded only when Pathmoor needs the display, and a
missing module costs the launch nothing but the box."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PATHMOOR = os.environ["PATHMOOR_EXE"]
STUB = os.environ["STUB_TERMINAL"]
TIMEOUT = 60


def read_record(path, timeout=10.0):
    """The stub terminal's record, once it has written it: the terminal is
    not Pathmoor's to wait for, so it may still be starting when Pathmoor
    has exited."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.02)
    with open(path, "rb") as f:
        fields = f.read().split(b"\0")
    return [x.decode("utf-8", "surrogateescape") for x in fields if x]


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
        self.assertIn("cwd=" + self.target, read_record(self.record))

    def test_error_report_loads_the_display(self):
        missing = os.path.join(self.tmp, "missing", "file.txt")
        p = self.run_pathmoor(PATHMOOR, missing, LD_DEBUG="files")
        self.assertEqual(p.returncode, 0)
        self.assertTrue(self.loaded_display(p.stderr))
        self.assertIn(b"DosQueryPathInfo error: return code = 2", p.stderr)

    def test_missing_module_reports_once_and_the_launch_goes_on(self):
        alone = os.path.join(self.tmp, "bin")
        os.mkdir(alone)
        exe = os.path.join(alone, "pathmoor")
        shutil.copy2(PATHMOOR, exe)
        missing = os.path.join(self.tmp, "missing", "file.txt")
        p = self.run_pathmoor(exe, missing)
        self.assertEqual(p.returncode, 0)
        err = p.stderr.decode(errors="replace")
        self.assertIn("DosQueryPathInfo error: return code = 2", err)
        self.assertEqual(err.count("cannot load the display"), 1, err)
        # The session still starts, in the folder Pathmoor was started in.
        self.assertIn("cwd=" + os.getcwd(), read_record(self.record))


if __name__ == "__main__":
    unittest.main()
