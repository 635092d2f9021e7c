#!/usr/bin/env python3
"""Drops under Xvfb: the test drag source against a minimal FLTK target, and
drops on the real Pathmoor window.

Run by CTest (tests/dnd.cmake) with the display in PATHMOOR_TEST_DISPLAY and
the programs' paths in the environment; each CTest test runs one class.
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid
from proctools import (cmdline, describe, env_path, idle_descriptors_of, kill_and_reap, only_terminal, parent_of,
                       pids_with_env, read_stub_records, shell_cwd, stop_popen, wait_for, windows_of, x_env, x_out,
                       x_property, x_run)

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
# The variable whose value marks one program's terminals (Pathmoor.mark).
LAUNCH_MARK = "PATHMOOR_TEST_LAUNCH"


def xdotool(*args):
    return x_out("xdotool", *args, timeout=20).split()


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


class Pathmoor:
    """The real program on the window route, with its own stub terminal
    records (or another terminal) and its own working directory."""

    def __init__(self, cwd, terminal=None, **env):
        self.records = tempfile.mkdtemp(prefix="pm-dnd-rec-")
        self.stderr = tempfile.TemporaryFile()
        env.setdefault("SHELL", "/bin/sh")
        # Every terminal the program starts inherits the mark, so the test
        # finds and ends each one, whichever terminal it was.
        self.mark = uuid.uuid4().hex
        self.proc = subprocess.Popen(
            [env_path("PATHMOOR_BIN")], cwd=cwd, stderr=self.stderr, stdin=subprocess.DEVNULL,
            env=x_env(TERMINAL=terminal or env_path("STUB_TERMINAL"),
                      PATHMOOR_STUB_RECORD=self.records + "/", **{LAUNCH_MARK: self.mark}, **env))
        found = wait_for(lambda: self.windows("Pathmoor"))
        if not found:
            status = self.proc.poll()
            self.stderr.seek(0)
            err = self.stderr.read().decode("utf-8", "replace")
            windows = xdotool("search", "--pid", str(self.proc.pid))
            self.close()
            raise AssertionError("Pathmoor's window did not appear (exit status %r, windows %r, stderr %r)"
                                 % (status, windows, err))
        self.window = found[0]

    def windows(self, xclass):
        return windows_of(self.proc.pid, xclass)

    def launches(self, count, timeout=10.0):
        """Waits for count sessions in all; returns the records (any number)."""
        wait_for(lambda: len(read_stub_records(self.records)) >= count, timeout)
        return read_stub_records(self.records)

    def drop(self, *args, **kw):
        return drop(self.window, *args, **kw)

    def error_box(self, timeout=10.0):
        """The one message box the program shows; returns (window, text, title)."""
        boxes = wait_for(lambda: self.windows("PathmoorBox"), timeout)
        if not boxes:
            return None
        box = boxes[0]
        # The box's window can show before its properties are set.
        text = wait_for(lambda: x_property(box, "_PATHMOOR_BOX_TEXT"), timeout)
        return box, text, x_property(box, "WM_NAME")

    def dismiss(self, box):
        # xdotool may complain once the box is gone under its key release.
        subprocess.run(["xdotool", "key", "--window", box, "Return"], env=x_env(), capture_output=True)
        return wait_for(lambda: box not in self.windows("PathmoorBox"), 10.0) is not None and \
            box not in self.windows("PathmoorBox")

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace")

    def launched(self):
        """The pids of what the program started that still runs (the
        terminals and their shells), but the program itself."""
        return [p for p in pids_with_env(LAUNCH_MARK, self.mark) if p != self.proc.pid]

    def end_launched(self, timeout=20.0):
        """Ends every terminal the program started and waits until the X
        server has taken their windows away: a window still there would
        take the next test's clicks. Raises AssertionError naming what
        stays."""
        windows = set()
        # Again while any is left: one may start another before it ends.
        for _ in range(5):
            pids = self.launched()
            if not pids:
                break
            windows.update(w for p in pids for w in xdotool("search", "--all", "--pid", str(p)))
            kill_and_reap(pids)

        def left():
            return ([w for w in sorted(windows) if x_run("xwininfo", "-id", w).returncode == 0],
                    [describe(p) for p in self.launched()])
        wait_for(lambda: left() == ([], []), timeout)
        shown, running = left()
        if shown or running:
            raise AssertionError("what the program started outlived the test: windows %r, %s" % (shown, running))

    def close(self):
        try:
            stop_popen(self.proc, timeout=10)
            self.end_launched()
        finally:
            self.stderr.close()
            shutil.rmtree(self.records, ignore_errors=True)


def file_uri(path):
    return "file://" + urllib.parse.quote(path)


class DropFixture(unittest.TestCase):
    """A folder tree of its own, and a program started in its root."""

    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="pm-dnd-"))
        self.work = os.path.join(self.root, "work")
        self.sub = os.path.join(self.work, "sub")
        self.spaced = os.path.join(self.root, "My Files \u00e9t\u00e9")
        for d in (self.sub, self.spaced):
            os.makedirs(d)
        self.notes = os.path.join(self.work, "notes.txt")
        self.resume = os.path.join(self.spaced, "r\u00e9sum\u00e9 2.txt")
        for f in (self.notes, self.resume):
            open(f, "w").close()
        self.program = None

    def tearDown(self):
        if self.program:
            self.program.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def start(self, **kw):
        self.program = Pathmoor(self.root, **kw)
        return self.program

    def assertAcceptedDrop(self, rc, lines):
        self.assertEqual(rc, 0, lines)
        self.assertIn("status accept=1 action=XdndActionCopy", lines)


class ProgramDropTest(DropFixture):
    """Drops on the real program start a session in the dropped object's
    directory, for the first object only; objects that name no local file are
    reported and start the session where the last launch left the program."""

    def test_each_dropped_object_opens_a_session_in_its_directory(self):
        self.marks = os.path.join(self.root, "what? #1")
        os.makedirs(self.marks)
        program = self.start()
        host = socket.gethostname()
        cases = [
            (["--uri-list", file_uri(self.notes) + "\r\n"], self.work),
            (["--uri-list", file_uri(self.sub)], self.sub),
            (["--uri-list", file_uri(self.sub) + "/\r\n"], self.sub),
            (["--uri-list", "file://localhost" + urllib.parse.quote(self.resume)], self.spaced),
            (["--uri-list", "file://%s%s" % (host, urllib.parse.quote(self.spaced))], self.spaced),
            (["--uri-list", "# a comment\r\n" + file_uri(self.notes)], self.work),
            (["--text", self.spaced + "\n"], self.spaced),
            (["--text", self.resume], self.spaced),
            (["--uri-list", "file:///"], "/"),
            # As desktops write them: the one-slash form, a query and a
            # fragment after the path, '?' and '#' in names escaped, a file
            # manager's copied files, plain text of several lines.
            (["--uri-list", "file:" + urllib.parse.quote(self.notes)], self.work),
            (["--uri-list", file_uri(self.sub) + "?q=1#top\r\n"], self.sub),
            (["--uri-list", file_uri(self.marks) + "\r\n"], self.marks),
            (["--offer", "x-special/gnome-copied-files", "copy\n" + file_uri(self.resume)], self.spaced),
            (["--text", "\n" + self.sub + "\nsome words\n"], self.sub),
        ]
        for n, (args, want) in enumerate(cases, start=1):
            rc, lines = program.drop(*args)
            self.assertAcceptedDrop(rc, lines)
            records = program.launches(n)
            wanted = sorted(c[1] for c in cases[:n])
            self.assertEqual(sorted(r["cwd"] for r in records), wanted, args)
            self.assertEqual(sorted(r["pwd"] for r in records), wanted, args)

    def test_a_drop_lands_after_the_frame_moved_unannounced(self):
        # A window manager may move its frame around the window without the
        # synthetic ConfigureNotify (weston does so for XWayland windows): the
        # drag's position, given on the screen, must still fall in the client
        # area.
        program = self.start()
        frame = subprocess.Popen([env_path("SILENT_FRAME"), program.window, "400", "300"], env=x_env(),
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            self.assertEqual(frame.stdout.readline().strip(), "moved")
            rc, lines = program.drop("--uri-list", file_uri(self.notes))
            self.assertAcceptedDrop(rc, lines)
            self.assertEqual([r["cwd"] for r in program.launches(1)], [self.work])
        finally:
            frame.stdin.close()
            frame.wait(timeout=10)
            frame.stdout.close()

    def test_only_the_first_of_several_objects_launches(self):
        program = self.start()
        rc, lines = program.drop("--uri-list", "\r\n".join(
            [file_uri(self.notes), file_uri(self.spaced), file_uri(self.resume)]) + "\r\n")
        self.assertAcceptedDrop(rc, lines)
        # A later drop marks the end: its session follows the first one's.
        rc, lines = program.drop("--uri-list", file_uri(self.sub))
        self.assertAcceptedDrop(rc, lines)
        program.launches(2)
        time.sleep(0.5)  # room for a stray third session to show
        self.assertEqual(sorted(r["cwd"] for r in read_stub_records(program.records)), sorted([self.work, self.sub]))

    def test_objects_that_name_no_local_file_are_reported(self):
        program = self.start()
        rc, lines = program.drop("--uri-list", file_uri(self.sub))
        self.assertAcceptedDrop(rc, lines)
        self.assertEqual(len(program.launches(1)), 1)
        remote = "//otherhost" + self.work
        # The box's second line names the object and the reason.
        elsewhere, nameless = "on another machine", '"": not a file or folder name'
        drops = [
            # Another machine's folder, though this machine has one of that
            # path: 53, and standard error says why.
            (["--uri-list", "file://otherhost" + urllib.parse.quote(self.work) + "\r\n"], 53,
             remote + ": " + elsewhere),
            # A UNC path after "file://".
            (["--uri-list", "file:///" + urllib.parse.quote(self.work)], 53, "/" + self.work + ": " + elsewhere),
            # Objects that name no file arrive as the empty path.
            (["--text", "just some words"], 123, nameless),
            # A place of another scheme with no local folder: 50, and
            # standard error says why.
            (["--uri-list", "http://localhost/index.html"], 50, "http://localhost/index.html: not a local folder"),
            (["--uri-list", "file://" + urllib.parse.quote(self.work) + "%2Fsub"], 123, nameless),
        ]
        for n, (args, code, second) in enumerate(drops, start=2):
            rc, lines = program.drop(*args)
            self.assertAcceptedDrop(rc, lines)
            found = program.error_box()
            self.assertIsNotNone(found, args)
            box, text, title = found
            self.assertEqual(text, "DosQueryPathInfo error: return code = %d\n%s" % (code, second), args)
            self.assertEqual(title, "Pathmoor")
            # The session waits for the box, then starts where the last
            # launch left the program: the folder dropped first.
            self.assertEqual(len(read_stub_records(program.records)), n - 1)
            self.assertTrue(program.dismiss(box), "the box did not go")
            records = program.launches(n)
            self.assertEqual(len(records), n, args)
            self.assertEqual([r["cwd"] for r in records].count(self.sub), n, records)
        program.stderr.seek(0)
        err = program.stderr.read().decode("utf-8", "replace").splitlines()
        on_another = "pathmoor: the dropped object is on another machine: "
        self.assertEqual([line for line in err if line.startswith(on_another)],
                         [on_another + remote, on_another + "/" + self.work])
        no_local = "pathmoor: the dropped object has no local folder: "
        self.assertEqual([line for line in err if line.startswith(no_local)], [no_local + "http://localhost/index.html"])

    def test_broken_sources_launch_nothing_and_leave_the_window_taking_drops(self):
        program = self.start()
        # A good drop first: the type it announced must not serve a later
        # drop that announced none.
        rc, lines = program.drop("--uri-list", file_uri(self.work))
        self.assertAcceptedDrop(rc, lines)
        self.assertEqual([r["cwd"] for r in program.launches(1)], [self.work])
        broken = [
            # No types announced: nothing to ask for. The drag is refused as
            # it hovers, and a drop made anyway is refused.
            (["--no-enter"], 4, "status accept=0 action=None"),
            (["--no-enter", "--positions", "0", "--drop-anyway"], 0, "finished accepted=0"),  # a bare drop
            (["--no-answer"], 6, "no-finished"),  # the data never comes
        ]
        for args, status, last in broken:
            rc, lines = program.drop("--uri-list", file_uri(self.notes), *args, timeout_ms=1000)
            self.assertEqual((rc, lines[-1]), (status, last), args)
        rc, lines = program.drop("--uri-list", file_uri(self.sub))
        self.assertAcceptedDrop(rc, lines)
        self.assertEqual(sorted(r["cwd"] for r in program.launches(2)), sorted([self.work, self.sub]))


class SourceTypesTest(DropFixture):
    """Sources announce their types inline or in XdndTypeList, or as an X
    bridge of a Wayland desktop does (the list bit set, the inline slots
    empty, every type in the list); whatever the way and the order, the
    program asks for the file list first, then UTF-8 text, then Latin-1
    text, and tells the source the truth in XdndFinished."""

    TAKEN = "finished accepted=1 action=XdndActionCopy"

    def test_the_best_type_is_asked_for_whatever_the_announcement(self):
        program = self.start()
        uri = file_uri(self.notes)
        latin1 = os.fsencode(self.spaced).decode("utf-8").encode("latin-1")
        words = ["--offer", "text/plain", "some words", "--offer", "UTF8_STRING", "other words"]
        cases = [
            # name, source options, the type asked for, the folder launched
            ("one type inline", ["--uri-list", uri], "text/uri-list", self.work),
            ("one type, bridged", ["--bridge", "--uri-list", uri], "text/uri-list", self.work),
            ("the list after text, inline", [*words, "--uri-list", uri], "text/uri-list", self.work),
            ("the list after text, bridged", ["--bridge", *words, "--uri-list", uri], "text/uri-list", self.work),
            ("five types, the list last", ["--offer", "TEXT", "x", "--offer", "COMPOUND_TEXT", "x",
                                           "--offer", "STRING", "x", *words[:3], "--uri-list", uri],
             "text/uri-list", self.work),
            ("five types, bridged", ["--bridge", "--offer", "TEXT", "x", "--offer", "COMPOUND_TEXT", "x",
                                     "--offer", "STRING", "x", *words[:3], "--uri-list", uri],
             "text/uri-list", self.work),
            ("UTF-8 text before Latin-1", ["--offer", "STRING", "/nowhere", "--offer", "text/plain", "/nowhere",
                                           "--offer", "UTF8_STRING", self.sub], "UTF8_STRING", self.sub),
            ("Latin-1 only, bridged", ["--bridge", "--offer", "STRING", latin1], "STRING", self.spaced),
            ("unlabelled Latin-1 text", ["--offer", "text/plain", latin1], "text/plain", self.spaced),
        ]
        for n, (name, args, asked, cwd) in enumerate(cases, start=1):
            with self.subTest(name):
                rc, lines = program.drop(*args)
                self.assertAcceptedDrop(rc, lines)
                requests = [line for line in lines if line.startswith("request ")]
                self.assertEqual(len(requests), 1, lines)
                self.assertTrue(requests[0].startswith("request type=%s answered=1 " % asked), lines)
                self.assertEqual(lines[-1], self.TAKEN)
                # Records are named by pid, so they are compared in any order.
                records = program.launches(n)
                self.assertEqual(sorted(r["cwd"] for r in records), sorted(c[3] for c in cases[:n]), name)

    def test_times_and_answers_of_every_kind_end_the_drop_truly(self):
        program = self.start()
        cases = [
            # name, source options (each row drops a folder of its own),
            # how many XdndFinished the source is owed
            # X server time is 32-bit milliseconds, and Xlib sign-extends a
            # client message's 32-bit values: the drop's time is kept as
            # its 32 bits, below 2^31 and above.
            ("a drop at 0x7ffffff0", ["--time", "0x7ffffff0"], 1),
            ("a drop at 0x80000010", ["--time", "0x80000010"], 1),
            ("a drop at 0xfdeb08f0", ["--time", "0xfdeb08f0"], 1),
            # The data is known by where it was asked to go, not by the
            # time the source repeats in its answer.
            ("an answer with another time", ["--time", "0x80000010", "--reply-time", "0x12345678"], 1),
            ("an answer with no time", ["--reply-time", "0"], 1),
            # The same drop twice: one launch, and each is answered as the
            # drop was.
            ("a drop sent twice", ["--drop-twice"], 2),
            # The data in pieces (INCR), whatever size the source announces.
            ("pieces announcing 0xFFFFFFFF bytes", ["--incr", "0xFFFFFFFF", "--piece", "7"], 1),
            ("pieces announcing their size, bridged", ["--bridge", "--incr", "SIZE", "--piece", "1"], 1),
            # A list past what is read (4 MiB): its first object is long read.
            ("a list of 4.5 MiB", ["--repeat", "REPEAT"], 1),
        ]
        folders = []
        for n, (name, args, answers) in enumerate(cases, start=1):
            with self.subTest(name):
                folder = os.path.join(self.root, "drop %d" % n)
                os.makedirs(folder)
                folders.append(folder)
                uri = file_uri(folder) + "\r\n"
                args = [{"SIZE": str(len(uri)), "REPEAT": str(int(4.5 * 2 ** 20) // len(uri))}.get(a, a)
                        for a in args]
                rc, lines = program.drop(*args, "--uri-list", uri)
                self.assertAcceptedDrop(rc, lines)
                finished = [line for line in lines if line.startswith("finished ")]
                self.assertEqual(finished, [self.TAKEN] * answers, lines)
                self.assertEqual(len([line for line in lines if line.startswith("request ")]), 1, lines)
                if "--incr" in args:
                    self.assertIn("incr-sent bytes=%d pieces=%d" % (len(uri), -(-len(uri) // int(args[-1]))),
                                  lines)
                records = program.launches(n)
                self.assertEqual(sorted(r["cwd"] for r in records), sorted(folders), name)
        time.sleep(0.5)  # room for a stray launch to show
        self.assertEqual(len(read_stub_records(program.records)), len(cases))

    def test_drags_with_nothing_readable_are_refused(self):
        program = self.start()
        sub = file_uri(self.sub)
        refused = "status accept=0 action=None"
        cases = [
            # name, source options: nothing Pathmoor reads is offered
            ("an image and TEXT, bridged", ["--bridge", "--offer", "image/png", "PNG", "--offer", "TEXT", "/tmp"]),
            # A side pane's bookmark, as GTK file managers and a Qt one drag it.
            ("a tree model row", ["--offer", "GTK_TREE_MODEL_ROW", "row"]),
            ("a bookmark row", ["--offer", "application/x-bookmark-row", "row"]),
            # No type at all: a bridge whose list is missing, no enter.
            ("a missing type list", ["--bridge", "--no-type-list", "--uri-list", sub]),
            ("no enter", ["--no-enter", "--uri-list", sub]),
        ]
        for name, args in cases:
            with self.subTest(name):
                # Each position is refused, so the source does not drop.
                rc, lines = program.drop(*args, "--positions", "3")
                self.assertEqual((rc, lines.count(refused), lines[-1]), (4, 3, refused), lines)
                # Dropped anyway, the drop is refused at once: nothing is
                # asked for, and the source hears that it was not taken.
                rc, lines = program.drop(*args, "--drop-anyway")
                self.assertEqual(rc, 0, lines)
                self.assertFalse([line for line in lines if line.startswith("request ")], lines)
                self.assertEqual(lines[-1], "finished accepted=0")
        # Nothing opened, no box came, and the next drag lands.
        rc, lines = program.drop("--bridge", "--uri-list", sub)
        self.assertAcceptedDrop(rc, lines)
        self.assertEqual(lines[-1], self.TAKEN)
        self.assertEqual([r["cwd"] for r in program.launches(1)], [self.sub])
        self.assertEqual(program.windows("PathmoorBox"), [])


class DropReleaseTest(DropFixture):
    """Many drops leave no descriptor behind, and the program closed as a
    window manager closes it ends with status 0 (and, in a sanitizer build,
    with no leak reported)."""

    def fds(self, program):
        return idle_descriptors_of(program.proc.pid)

    def test_drops_leave_nothing_behind(self):
        program = self.start()
        drops = [
            ["--uri-list", file_uri(self.notes) + "\r\n" + file_uri(self.resume) + "\r\n"],
            ["--text", self.sub],
            ["--uri-list", file_uri(self.spaced) + "/"],
        ]
        # A first round lets the libraries open what they open once.
        for args in drops:
            self.assertAcceptedDrop(*program.drop(*args))
        program.launches(len(drops))
        before = self.fds(program)
        rounds = 20
        for _ in range(rounds):
            for args in drops:
                self.assertAcceptedDrop(*program.drop(*args))
        total = len(drops) * (rounds + 1)
        records = program.launches(total, timeout=60)
        program.stderr.seek(0)
        self.assertEqual(len(records), total, program.stderr.read().decode("utf-8", "replace")[-2000:])
        self.assertEqual(self.fds(program), before)

        subprocess.run([env_path("WM_DELETE"), program.window], env=x_env(), check=True, timeout=20)
        self.assertEqual(program.proc.wait(timeout=20), 0)
        program.stderr.seek(0)
        err = program.stderr.read().decode("utf-8", "replace")
        self.assertNotIn("Sanitizer", err)


class ResponsiveTest(DropFixture):
    """While the worker shows an error box, the window answers drags and
    repaints, and a drop made meanwhile launches once the box is gone."""

    def pink_share(self, program):
        r = subprocess.run(["import", "-window", program.window, "-depth", "8", "txt:-"], env=x_env(),
                           capture_output=True, timeout=30)
        lines = r.stdout.decode("ascii", "replace").splitlines()[1:]
        pink = sum(1 for line in lines if "#FF00FF" in line)
        return pink / max(len(lines), 1)

    @staticmethod
    def geometry(window):
        out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=x_env(),
                             capture_output=True, text=True, timeout=20).stdout
        g = dict(line.split("=") for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def move_clear_of(self, window, box):
        """Moves window to a corner the box does not overlap. Every Pathmoor
        window opens at the lower left, where other tests' windows stand."""
        bx, by, bw, bh = self.geometry(box)
        _, _, w, h = self.geometry(window)
        sw, sh = map(int, xdotool("getdisplaygeometry")[:2])
        for x, y in [(20, 20), (sw - w - 20, 20), (sw - w - 20, sh - h - 20)]:
            if x + w <= bx or bx + bw <= x or y + h <= by or by + bh <= y:
                subprocess.run(["xdotool", "windowmove", window, str(x), str(y)], env=x_env(), check=True,
                               timeout=20)
                return
        self.fail("no corner of the screen is clear of the box")

    def test_the_window_answers_while_an_error_box_is_open(self):
        program = self.start()
        rc, lines = program.drop("--uri-list", "file://otherhost/etc")
        self.assertAcceptedDrop(rc, lines)
        box, _, _ = program.error_box()
        self.move_clear_of(program.window, box)
        self.assertTrue(wait_for(lambda: self.pink_share(program) > 0.5), "the window is not pink")

        # Drag positions are answered at once, several in a row.
        rc, lines = program.drop("--uri-list", file_uri(self.sub), "--positions", "5", "--leave", timeout_ms=2000)
        self.assertEqual(rc, 7, lines)
        self.assertEqual(lines.count("status accept=1 action=XdndActionCopy"), 5)

        # A window laid over the client and taken away again: the client
        # repaints the part it uncovers.
        cover = subprocess.Popen([env_path("FLTK_DROP_PROBE"), "cover-" + uuid.uuid4().hex,
                                  *map(str, self.geometry(program.window))], env=x_env(), stdout=subprocess.DEVNULL)
        try:
            self.assertTrue(wait_for(lambda: self.pink_share(program) < 0.1), "the cover did not hide the window")
        finally:
            cover.kill()
            cover.wait()
        self.assertTrue(wait_for(lambda: self.pink_share(program) > 0.5), "the window did not repaint")

        # A drop while the box is open waits for it; then it launches.
        rc, lines = program.drop("--uri-list", file_uri(self.notes))
        self.assertAcceptedDrop(rc, lines)
        self.assertEqual(read_stub_records(program.records), [])
        self.assertTrue(program.dismiss(box))
        records = program.launches(2)
        self.assertEqual(sorted(r["cwd"] for r in records), sorted([self.root, self.work]))


class XtermTest(DropFixture):
    """With the real xterm, the session's window carries the title and its
    shell runs in the target directory."""

    def session_window(self, title, seen):
        """The window of a new terminal titled title: not one in seen (two
        drops here open the same folder, so two terminals have its title)."""
        found = wait_for(lambda: [w for w in xdotool("search", "--name", "^Command Prompt - ")
                                  if w not in seen and x_property(w, "WM_NAME") == title], 15.0)
        return found[0] if found else None

    def test_title_and_shell_directory(self):
        xterm = shutil.which("xterm")
        if not xterm:
            self.skipTest("xterm is not installed")
        # A backslash is part of a name: a file a\b beside a folder a, and a
        # folder g\ beside a folder g.
        backslash_file = os.path.join(self.work, "a\\b")
        backslash_folder = os.path.join(self.work, "g\\")
        for d in (os.path.join(self.work, "a"), os.path.join(self.work, "g"), backslash_folder):
            os.makedirs(d)
        open(backslash_file, "w").close()
        # xterm and nothing else: should it fail, the program says so on
        # standard error instead of opening the machine's own terminal.
        env = only_terminal(os.path.join(self.root, "only-xterm"), xterm)
        program = self.start(terminal=env.pop("TERMINAL"), **env)
        windows = []
        # A folder is its own target directory; a file's is its folder,
        # which the title shows without a final '/'.
        for uri, cwd in [(file_uri(self.sub), self.sub),
                         (file_uri(self.notes), self.work),
                         (file_uri(self.spaced), self.spaced),
                         (file_uri(backslash_file), self.work),
                         (file_uri(backslash_folder), backslash_folder)]:
            title = "Command Prompt - " + cwd
            rc, lines = program.drop("--uri-list", uri + "\r\n")
            self.assertAcceptedDrop(rc, lines)
            window = self.session_window(title, windows)
            self.assertIsNotNone(window, "no window titled %r; the program said %r" % (title, program.stderr_text()))
            windows.append(window)
            # xterm names its window before it sets the pid there.
            pid = int(wait_for(lambda: x_property(window, "_NET_WM_PID")) or 0)
            self.assertNotEqual(pid, 0, "xterm's window has no pid")
            self.assertEqual(os.path.basename((cmdline(pid) or ["gone"])[0]), "xterm")
            self.assertEqual(wait_for(lambda: shell_cwd(pid)), cwd)
        # The terminals share the program's standard error (a file): its own
        # lines are those behind its name.
        self.assertEqual([line for line in program.stderr_text().splitlines() if line.startswith("pathmoor:")], [])
        # Each drop opened one terminal: five xterms, each with its shell.
        xterms = [p for p in program.launched() if os.path.basename((cmdline(p) or [""])[0]) == "xterm"
                  and parent_of(p) not in program.launched()]
        self.assertEqual(len(xterms), 5, [describe(p) for p in program.launched()])


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        print("PATHMOOR_TEST_DISPLAY is not set: run under scripts/run-tests.sh", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
