#!/usr/bin/env python3
"""Drops under Xvfb: the test drag source against a minimal FLTK target, and
drops on the real Pathmoor window.

Run by CTest (tests/dnd.cmake) with the display in PATHMOOR_TEST_DISPLAY and
the programs' paths in the environment; each CTest test runs one class.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def env_path(name):
    value = os.environ.get(name, "")
    if not value:
        raise unittest.SkipTest(f"{name} is not set")
    return value


def x_env(**extra):
    env = dict(os.environ)
    env["DISPLAY"] = os.environ["PATHMOOR_TEST_DISPLAY"]
    env.update(extra)
    return env


def wait_for(what, timeout=10.0, step=0.05):
    """Polls what() until it gives a true value; returns it, or None."""
    end = time.monotonic() + timeout
    while True:
        value = what()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], env=x_env(), capture_output=True, text=True, timeout=20)
    return r.stdout.split()


def drop(target, *args, timeout_ms=5000):
    """Runs the drag source on window target; returns (exit code, its lines)."""
    cmd = [env_path("XDND_SOURCE"), "--window", str(target), "--timeout", str(timeout_ms), *args]
    r = subprocess.run(cmd, env=x_env(), capture_output=True, timeout=timeout_ms / 1000 * 4 + 10)
    return r.returncode, r.stdout.decode("utf-8", "replace").splitlines()


class Probe:
    """The minimal FLTK drop target, under a title of its own."""

    def __init__(self):
        self.title = "probe-" + uuid.uuid4().hex
        # A file, not a pipe: a big drop would fill a pipe and stall the
        # probe before it can answer the source.
        self.out = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([env_path("FLTK_DROP_PROBE"), self.title], env=x_env(), stdout=self.out)
        found = wait_for(lambda: xdotool("search", "--name", "^" + self.title + "$"))
        if not found:
            self.close()
            raise AssertionError("the probe's window did not appear")
        self.window = found[0]

    def received(self):
        self.proc.wait(timeout=10)
        self.out.seek(0)
        return self.out.read().decode("ascii").rstrip("\n")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.out.close()


class DragSourceTest(unittest.TestCase):
    """The drag source speaks the protocol as a desktop's file manager does."""

    def test_a_uri_list_reaches_the_target_as_sent(self):
        probe = Probe()
        try:
            rc, lines = drop(probe.window, "--uri-list", "file:///tmp/a%20b\r\nfile:///c%C3%A9\r\n")
            self.assertEqual(rc, 0, lines)
            self.assertIn("status accept=1 action=XdndActionCopy", lines)
            self.assertIn("request type=text/uri-list answered=1 bytes=36", lines)
            self.assertEqual(lines[-1], "finished accepted=0")
            # FLTK passes the list on with LF line ends and decodes nothing.
            self.assertEqual(probe.received(), r"file:///tmp/a%20b\x0afile:///c%C3%A9\x0a")
        finally:
            probe.close()

    def test_the_first_text_type_offered_is_the_one_fetched(self):
        probe = Probe()
        try:
            rc, lines = drop(probe.window, "--text", "/tmp/x y", "--uri-list", "file:///q")
            self.assertEqual(rc, 0, lines)
            self.assertIn("request type=text/plain answered=1 bytes=8", lines)
            self.assertEqual(probe.received(), "/tmp/x y")
        finally:
            probe.close()

    def test_hostile_sources_leave_the_target_taking_drops(self):
        probe = Probe()
        try:
            rc, lines = drop(probe.window, "--uri-list", "file:///never", "--no-answer", timeout_ms=1000)
            self.assertEqual((rc, lines[-2:]), (6, ["request ignored", "no-finished"]))
            rc, lines = drop(probe.window, "--uri-list", "file:///left", "--leave", "--positions", "3")
            self.assertEqual(rc, 7, lines)
            self.assertEqual(lines.count("status accept=1 action=XdndActionCopy"), 3)
            rc, lines = drop(probe.window, "--uri-list", "file:///%s" % ("x" * 1000), "--repeat", "2000")
            self.assertEqual(rc, 0, lines)
            self.assertIn("request type=text/uri-list answered=1 bytes=%d" % (1008 * 2000), lines)
            self.assertTrue(probe.received().startswith("file:///xxx"))
        finally:
            probe.close()

    def test_targets_that_cannot_take_a_drop(self):
        root = subprocess.run(["xwininfo", "-root"], env=x_env(), capture_output=True, text=True).stdout
        root_id = root.split("Window id: ")[1].split()[0]
        rc, lines = drop(root_id, "--uri-list", "file:///a")
        self.assertEqual((rc, lines[-1]), (3, "not-aware"))
        rc, _ = drop("0x7ffffff0", "--uri-list", "file:///a")
        self.assertEqual(rc, 2)
        r = subprocess.run([env_path("XDND_SOURCE"), "--window", "1"], env=x_env(), capture_output=True)
        self.assertEqual(r.returncode, 1, "no offer is bad usage")


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        print("PATHMOOR_TEST_DISPLAY is not set: run under scripts/run-tests.sh", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
