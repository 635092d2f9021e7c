#!/usr/bin/env python3
"""The drop window under a stream of drops and under drag sources that break
the X drag-and-drop protocol: a hundred launches twice with no zombie,
descriptor or memory kept, sources that leave, lie, never answer or die
mid-drop, drops while an error box is up. The harness is
tests/e2e/adversarial_harness.py.

Run by CTest (tests/adversarial.cmake) under scripts/run-tests.sh.
"""
import os
import subprocess
import tempfile
import time
from adversarial_harness import (ERROR_TEXT, AdversarialBase, Want, Window, World, case_bound, file_uri, main,
                                 read_records, xdnd)
from proctools import children_of, display, env_path, idle_descriptors_of, wait_for, windows_of


def descriptors_of(pid):
    return idle_descriptors_of(pid)


def settled_descriptors_of(pid, expected):
    """The descriptors of pid once they match expected, or after 5 s: a
    launch holds a pipe to its terminal for a moment after the terminal
    has started."""
    wait_for(lambda: descriptors_of(pid) == expected, 5.0)
    return descriptors_of(pid)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class BackgroundSource:
    """A drag source left running while the test goes on."""

    def __init__(self, frame, *args, timeout_ms=30000):
        self.out = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([env_path("XDND_SOURCE"), "--window", frame, "--timeout", str(timeout_ms), *args],
                                     env=dict(os.environ, DISPLAY=display()), stdin=subprocess.PIPE, stdout=self.out)

    def lines(self):
        self.out.seek(0)
        return self.out.read().decode("utf-8", "replace").splitlines()

    def said(self, prefix, timeout=10.0):
        """Whether the source printed a line starting with prefix."""
        return bool(wait_for(lambda: [line for line in self.lines() if line.startswith(prefix)], timeout))

    def go(self):
        """Lets a source that waits before its drop go on."""
        self.proc.stdin.write(b"\n")
        self.proc.stdin.flush()

    def finish(self, timeout=30):
        """Its exit status and lines once it has ended."""
        rc = self.proc.wait(timeout=timeout)
        lines = self.lines()
        self.close()
        return rc, lines

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        self.proc.stdin.close()
        self.out.close()


class WindowFixture(AdversarialBase):
    """One program on the window route, with the stub as xterm."""

    def setUp(self):
        self.world = World()
        self.target = self.world.mk("target")
        self.other = self.world.mk("other")
        self.window = Window(self.world, Want(path="", cwd=None))
        self.pid = self.window.run.proc.pid

    def tearDown(self):
        self.window.run.close()
        self.world.close()

    def launched(self, count, timeout=15.0):
        wait_for(lambda: len(read_records(self.world.rec)) >= count, timeout)
        return [r["cwd"] for r in read_records(self.world.rec)]

    def good_drop(self, folder, count):
        """A well-formed drop, which must launch as the count-th session."""
        self.window.drop(folder)
        cwds = self.launched(count)
        self.assertEqual(len(cwds), count)
        self.assertEqual(cwds[-1], folder)


class ProcessHygieneTest(WindowFixture):
    """A hundred drops as fast as the source can make them, twice: every one
    launches, in order, and no zombie, descriptor or memory is kept."""

    def hundred_drops(self, done):
        for n in range(100):
            self.window.drop(self.target if n % 2 else self.other)
        cwds = self.launched(done + 100, 60.0)
        self.assertEqual(cwds[done:], [self.target if n % 2 else self.other for n in range(100)])
        return done + 100

    def test_a_hundred_launches(self):
        self.good_drop(self.target, 1)
        fds = descriptors_of(self.pid)
        done = self.hundred_drops(1)
        # The first hundred settle the allocator; the second may not grow it.
        rss = rss_kb(self.pid)
        done = self.hundred_drops(done)
        time.sleep(0.5)
        # A terminal that has just ended is reaped by its waiting thread a
        # moment later; one left a zombie stays one.
        wait_for(lambda: not children_of(self.pid, state="Z"), 5.0)
        self.assertEqual(children_of(self.pid, state="Z"), [])
        self.assertEqual(settled_descriptors_of(self.pid, fds), fds)
        # A sanitizer's allocator keeps freed blocks and metadata of its own,
        # so memory is weighed only in a plain build; under the address
        # sanitizer the leak check at the program's exit weighs what is lost.
        if not ("ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ):
            self.assertLess(rss_kb(self.pid) - rss, 2 * 1024)
        self.assertEqual(self.window.close(), 0)


class ProtocolAbuseTest(WindowFixture):
    """Sources that break the drag-and-drop protocol. After each, the
    window still answers and a good drop still launches; nothing else
    launches unless the row says so."""

    def xdnd(self, *args, timeout_ms=2000):
        return xdnd(self.window.frame, *args, timeout_ms=timeout_ms)

    def test_hostile_sources(self):
        uri = file_uri(self.other)
        taken, refused = "finished accepted=1 action=XdndActionCopy", "finished accepted=0"
        rows = [
            # name, source options, the source's exit status, the last line
            # it printed (how the drop ended as the source sees it), what the
            # drop does: None (nothing), "launch" (a session in other) or
            # "report" (the error box, then a session where the last launch
            # left off).
            # Without an enter the drag offers nothing: its position is
            # refused, and so is its drop.
            ("a drag without an enter", ["--no-enter", "--uri-list", uri], 4, "status accept=0 action=None", None),
            ("a drop without an enter", ["--no-enter", "--drop-anyway", "--uri-list", uri], 0, refused, None),
            # A version outside the protocol's range changes nothing that
            # Pathmoor reads: the data is the same list.
            ("protocol version 0", ["--version", "0", "--uri-list", uri], 0, taken, "launch"),
            ("protocol version 99", ["--version", "99", "--uri-list", uri], 0, taken, "launch"),
            # No data: no object, no launch, and the source is told so.
            ("an empty selection", ["--uri-list", ""], 0, refused, None),
            # A drag of nothing Pathmoor reads is refused as it hovers; data
            # of a readable type that names no file is taken and reported.
            ("a drag of the wrong type", ["--offer", "image/png", "PNG data"], 4, "status accept=0 action=None",
             None),
            ("a drop of the wrong type", ["--offer", "image/png", "PNG data", "--drop-anyway"], 0, refused, None),
            ("text that names no file", ["--text", "PNG data"], 0, taken, "report"),
            ("a source that never answers", ["--no-answer", "--uri-list", uri], 6, "no-finished", None),
            ("a drag that leaves", ["--leave", "--positions", "3", "--uri-list", uri], 7, None, None),
            # A bare drop, with no enter and no position before it: the
            # window has allowed nothing, refuses the release and says so.
            ("a bare drop", ["--no-enter", "--positions", "0", "--drop-anyway", "--uri-list", uri], 0, refused,
             None),
        ]
        for name, args, status, last_line, outcome in rows:
            with self.subTest(name), case_bound():
                before = read_records(self.world.rec)
                last = before[-1]["cwd"] if before else self.world.start
                rc, lines = self.xdnd(*args)
                self.assertEqual(rc, status, lines)
                if last_line:
                    self.assertEqual(lines[-1], last_line, lines)
                if outcome == "report":
                    self.assertTrue(self.window.run.take_box(10.0), "no error box")
                    self.assertEqual(self.window.run.boxes[-1], (ERROR_TEXT + "123", "Pathmoor"))
                if outcome:
                    self.assertEqual(self.launched(len(before) + 1)[len(before):],
                                     [self.other if outcome == "launch" else last])
                time.sleep(0.3)
                self.assertEqual(len(read_records(self.world.rec)), len(before) + (1 if outcome else 0),
                                 "a launch nobody asked for")
                self.good_drop(self.target, len(before) + (2 if outcome else 1))

    def background(self, *args):
        source = BackgroundSource(self.window.frame, *args)
        self.addCleanup(source.close)
        return source

    def test_messages_that_are_not_the_drags_change_nothing(self):
        taken, refused = "finished accepted=1 action=XdndActionCopy", "finished accepted=0"
        # A drag over the window, accepted, waits before its drop.
        drag = self.background("--pause-before-drop", "--uri-list", file_uri(self.other))
        self.assertTrue(drag.said("ready"), drag.lines())
        self.assertIn("status accept=1 action=XdndActionCopy", drag.lines())
        # Another window sends positions and a leave, then a drop, none of
        # them after an enter of its own: all refused or ignored.
        stray = ["--no-enter", "--no-owner", "--uri-list", file_uri(self.target)]
        rc, lines = self.xdnd(*stray, "--positions", "2", "--leave")
        self.assertEqual((rc, lines.count("status accept=0 action=None")), (7, 2), lines)
        rc, lines = self.xdnd(*stray, "--positions", "0", "--drop-anyway")
        self.assertEqual((rc, lines[-1]), (0, refused), lines)
        # The drag in progress drops as if nothing had come between.
        drag.go()
        rc, lines = drag.finish()
        self.assertEqual((rc, lines[-1]), (0, taken), lines)
        self.assertEqual(self.launched(1), [self.other])
        time.sleep(0.3)
        self.assertEqual(len(read_records(self.world.rec)), 1, "a launch nobody asked for")
        self.good_drop(self.target, 2)

    def test_data_in_pieces_that_stop_coming(self):
        refused = "finished accepted=0"
        stall = ["--incr-stall", "--uri-list", file_uri(self.other)]
        # The data is announced in pieces and none comes: the next drag
        # lands (its source takes the selection, which the stalled one
        # sees and ends on).
        stalled = self.background(*stall)
        self.assertTrue(stalled.said("request type=text/uri-list answered=incr"), stalled.lines())
        self.good_drop(self.target, 1)
        self.assertIn(stalled.finish()[1][-1], ("selection-lost", refused))
        # Alone, it is given up after the time limit; meanwhile the window
        # answers every position.
        stalled = self.background(*stall)
        self.assertTrue(stalled.said("request type=text/uri-list answered=incr"), stalled.lines())
        rc, lines = self.xdnd("--no-owner", "--positions", "3", "--leave", "--uri-list", file_uri(self.target))
        self.assertEqual((rc, lines.count("status accept=1 action=XdndActionCopy")), (7, 3), lines)
        rc, lines = stalled.finish()
        self.assertEqual((rc, lines[-1]), (0, refused), lines)
        time.sleep(0.3)
        self.assertEqual([r["cwd"] for r in read_records(self.world.rec)], [self.target])
        # Stalled once more, the window still closes when asked.
        stalled = self.background(*stall)
        self.assertTrue(stalled.said("request type=text/uri-list answered=incr"), stalled.lines())
        self.assertEqual(self.window.close(), 0)

    def test_a_thousand_paths(self):
        # Several hundred kilobytes of list, handed over in one property.
        names = [os.path.join(self.target, "f%04d %s" % (i, "x" * 240)) for i in range(1000)]
        for name in names[:2]:
            self.world.touch(name)
        data = "".join(file_uri(n) + "\r\n" for n in names).encode()
        self.assertGreater(len(data), 250 * 1000)
        # Too long for one argument: the source sends its data this many times.
        rc, lines = self.xdnd("--uri-list", data[: len(data) // 10].decode(), "--repeat", "10")
        self.assertEqual(rc, 0, lines)
        # The first object alone launches.
        self.assertEqual(self.launched(1), [self.target])
        time.sleep(0.5)
        self.assertEqual(len(read_records(self.world.rec)), 1)
        self.good_drop(self.other, 2)

    def test_a_source_that_goes_away_mid_drop(self):
        # The descriptors of a program that has launched once and is idle.
        self.good_drop(self.target, 1)
        time.sleep(0.5)
        fds = descriptors_of(self.pid)
        # The source drops, then dies before it answers the request.
        out = tempfile.TemporaryFile()
        src = subprocess.Popen([env_path("XDND_SOURCE"), "--window", self.window.frame, "--timeout", "20000",
                                "--no-answer", "--uri-list", file_uri(self.other)],
                               env=dict(os.environ, DISPLAY=display()), stdout=out)

        def source_said(text):
            out.seek(0)
            return text in out.read()
        self.assertTrue(wait_for(lambda: source_said(b"request ignored"), 10.0))
        src.kill()
        src.wait()
        out.close()
        self.good_drop(self.target, 2)
        # Another source drops into a drag a first one entered and left open:
        # it owns the selection by then, so at most its own object launches.
        before = [r["cwd"] for r in read_records(self.world.rec)]
        first = subprocess.Popen([env_path("XDND_SOURCE"), "--window", self.window.frame, "--timeout", "20000",
                                  "--no-answer", "--uri-list", file_uri(self.target)],
                                 env=dict(os.environ, DISPLAY=display()), stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        self.xdnd("--no-enter", "--uri-list", file_uri(self.other))
        first.kill()
        first.wait()
        time.sleep(1.0)
        cwds = [r["cwd"] for r in read_records(self.world.rec)]
        self.assertIn(cwds[len(before):], ([], [self.other]))
        self.good_drop(self.target, len(cwds) + 1)
        self.assertEqual(settled_descriptors_of(self.pid, fds), fds)
        # A terminal that has just ended is reaped by its waiting thread a
        # moment later; one left a zombie stays one.
        wait_for(lambda: not children_of(self.pid, state="Z"), 5.0)
        self.assertEqual(children_of(self.pid, state="Z"), [])

    def test_drops_while_an_error_box_is_open(self):
        self.window.drop(os.path.join(self.world.root, "missing"))
        self.assertTrue(wait_for(lambda: windows_of(self.pid, "PathmoorBox")))
        for _ in range(3):
            self.window.drop(self.target)
        rc, lines = self.xdnd("--positions", "5", "--leave", "--uri-list", file_uri(self.target))
        self.assertEqual((rc, lines.count("status accept=1 action=XdndActionCopy")), (7, 5))
        time.sleep(0.3)
        self.assertEqual(read_records(self.world.rec), [], "a launch overtook the box")
        self.assertTrue(self.window.run.take_box(5.0))
        self.assertEqual(self.launched(4), [self.world.start, self.target, self.target, self.target])


if __name__ == "__main__":
    main()
