#!/usr/bin/env python3
"""The X server lost in the middle of a drop: the program ends, and the
terminals it started live on. Pathmoor's windows destroyed by someone else
(as XWayland destroys them when its compositor dies, before it drops its
clients) are the display lost too: the same line and status, on the window
route and while a box is up. The harness is
tests/e2e/adversarial_harness.py.

Run by CTest (tests/adversarial.cmake) under scripts/run-tests.sh.
"""
import os
import shutil
import signal
import subprocess
import time
import unittest
from adversarial_harness import Run, Want, Window, World, file_uri, main, read_records, xdnd
from proctools import become_subreaper, display, end_session, env_path, wait_for, windows_of, x_run

LOST = "pathmoor: lost the X display %s (its server ended or the connection broke)"
MISSING_TEXT = "pathmoor: DosQueryPathInfo error: return code = 2"


class ServerLossTest(unittest.TestCase):
    """The X server killed in the middle of a drop ends the program, and the
    terminals it started live on."""

    def test_server_killed_mid_drop(self):
        world = World()
        number = next(n for n in range(160, 260) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                      and not os.path.exists("/tmp/.X%d-lock" % n))
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                   "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        terminal = None
        try:
            self.assertTrue(wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number)))
            disp = ":%d" % number
            want = Want(path="", cwd=None, env={"DISPLAY": disp, "PATHMOOR_STUB_SLEEP": "60"})
            run = Run(world, want, [env_path("PATHMOOR_BIN")])
            try:
                env = dict(os.environ, DISPLAY=disp)
                def frame():
                    r = subprocess.run(["xdotool", "search", "--all", "--pid", str(run.proc.pid), "--class",
                                        "^Pathmoor$"], env=env, capture_output=True, timeout=20)
                    return r.stdout.decode().split()
                frames = wait_for(frame)
                self.assertTrue(frames)
                target = world.mk("target")
                r = subprocess.run([env_path("XDND_SOURCE"), "--window", frames[0], "--uri-list", file_uri(target)],
                                   env=env, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 0, r.stdout)
                records = wait_for(lambda: read_records(world.rec))
                self.assertTrue(records)
                terminal = int(records[0]["pid"])
                src = subprocess.Popen([env_path("XDND_SOURCE"), "--window", frames[0], "--timeout", "20000",
                                        "--no-answer", "--uri-list", file_uri(target)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
                server.kill()
                server.wait()
                status = run.finish(timeout=20)
                src.wait(timeout=30)
                # Ended by the loss of its display, not by a signal or a fault.
                self.assertGreaterEqual(status, 0)
                self.assertNotIn("AddressSanitizer", run.stderr())
                os.kill(terminal, 0)  # the terminal lives on
            finally:
                run.close()
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            # Killed, the server could not take its lock file and socket
            # away: they go here.
            end_session(lambda: [], displays=[number])
            if terminal:
                try:
                    os.kill(terminal, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            world.close()


class ForeignDestroyTest(unittest.TestCase):
    """Another client destroys Pathmoor's frame or box outright, as an X
    server does that ends its windows before its clients."""

    def setUp(self):
        self.world = World()
        self.addCleanup(self.world.close)

    def destroy(self, window):
        self.assertEqual(x_run(env_path("WM_DELETE"), "--destroy", window).returncode, 0)

    def box_of(self, run):
        boxes = wait_for(lambda: windows_of(run.proc.pid, "PathmoorBox") or run.proc.poll() is not None)
        self.assertIsInstance(boxes, list, "no box")
        return boxes[0]

    def test_the_window_route_ends_as_on_a_lost_display(self):
        missing = os.path.join(self.world.root, "missing", "notes.txt")
        for case in ("the frame, idle", "the frame, while the worker's box is up", "the worker's box"):
            with self.subTest(case):
                window = Window(self.world, Want(path="", cwd=None))
                if case == "the frame, idle":
                    self.destroy(window.frame)
                else:
                    window.drop(missing)
                    box = self.box_of(window.run)
                    self.destroy(box if case == "the worker's box" else window.frame)
                self.assertEqual(window.run.finish(timeout=20), 1)
                err = window.run.stderr().splitlines()
                self.assertEqual(err[-1:], [LOST % display()], err)
                # As on a lost connection, the launch behind the box is not
                # made: the program has ended.
                time.sleep(0.3)
                self.assertEqual(read_records(self.world.rec), [])
                window.run.close()

    def test_a_box_on_the_argument_route_goes_on_to_the_terminal(self):
        missing = os.path.join(self.world.root, "missing", "notes.txt")
        run = Run(self.world, Want(path=missing, cwd=None), [env_path("PATHMOOR_BIN"), missing])
        self.destroy(self.box_of(run))
        self.assertEqual(run.finish(timeout=20), 0)
        # The box's two lines, then the loss.
        self.assertEqual(run.stderr().splitlines(),
                         [MISSING_TEXT, "pathmoor: %s: no such file or folder" % missing, LOST % display()])
        self.assertEqual([r["cwd"] for r in wait_for(lambda: read_records(self.world.rec))], [self.world.start])
        run.close()


class CompositorLossTest(unittest.TestCase):
    """The Wayland compositor (weston, with XWayland) dies while Pathmoor's
    window is up: idle, with a drop waiting for its data, and with the
    worker's box up. XWayland destroys the windows before it drops its
    clients; Pathmoor ends as on a lost display."""

    @classmethod
    def setUpClass(cls):
        from wayland_e2e import NEEDED
        missing = [p for p in NEEDED if shutil.which(p) is None]
        if missing:
            if os.environ.get("CI"):
                raise AssertionError("missing: " + ", ".join(missing))
            raise unittest.SkipTest("missing: " + ", ".join(missing))
        become_subreaper()

    def test_the_compositor_dies(self):
        from wayland_e2e import Compositor, x_windows
        for case in ("idle", "a drop waiting for its data", "the worker's box up"):
            with self.subTest(case):
                world = World()
                compositor = Compositor()
                source = None
                try:
                    compositor.start()
                    xd = compositor.x_display
                    env = dict(os.environ, DISPLAY=xd)
                    run = Run(world, Want(path="", cwd=None, env={"DISPLAY": xd}), [env_path("PATHMOOR_BIN")])
                    frames = wait_for(lambda: x_windows(xd, "Pathmoor"), 30)
                    self.assertTrue(frames, "no window on XWayland's server")
                    # Mapped by the compositor, as a person sees it.
                    self.assertTrue(wait_for(lambda: compositor.toplevel("Pathmoor", timeout=1), 30))
                    if case == "a drop waiting for its data":
                        out = os.path.join(world.root, "source.out")
                        with open(out, "wb") as f:
                            source = subprocess.Popen(
                                [env_path("XDND_SOURCE"), "--window", frames[0], "--timeout", "30000",
                                 "--no-answer", "--uri-list", file_uri(world.mk("target"))],
                                env=env, stdout=f, stderr=subprocess.DEVNULL)
                        def asked():
                            with open(out, "rb") as f:
                                return b"request ignored" in f.read()
                        self.assertTrue(wait_for(asked, 20))
                    elif case == "the worker's box up":
                        r = subprocess.run([env_path("XDND_SOURCE"), "--window", frames[0], "--uri-list",
                                            file_uri(os.path.join(world.root, "missing", "notes.txt"))],
                                           env=env, capture_output=True, timeout=60)
                        self.assertEqual(r.returncode, 0, r.stdout)
                        self.assertTrue(wait_for(lambda: len(x_windows(xd, "Pathmoor")) > 1, 30), "no box")
                    os.kill(compositor.weston.pid, signal.SIGKILL)
                    self.assertEqual(run.finish(timeout=30), 1)
                    err = run.stderr().splitlines()
                    self.assertEqual(err[-1:], [LOST % xd], err)
                    self.assertEqual(read_records(world.rec), [])
                finally:
                    if source is not None:
                        source.kill()
                        source.wait()
                    compositor.stop()
                    world.close()


if __name__ == "__main__":
    main()
