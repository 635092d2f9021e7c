#!/usr/bin/env python3
"""The X server lost in the middle of a drop: the program ends, and the
terminals it started live on. The harness is
tests/e2e/adversarial_harness.py.

Run by CTest (tests/adversarial.cmake) under scripts/run-tests.sh.
"""
import os
import signal
import subprocess
import time
import unittest
from adversarial_harness import Run, Want, World, file_uri, main, read_records
from proctools import end_session, env_path, wait_for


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


if __name__ == "__main__":
    main()
