#!/usr/bin/env python3
"""Hostile input and faults, on both routes.

One table of cases (CASES, in tests/e2e/adversarial_cases.py). Each case
builds its own fixture in a private folder and states what must happen; the
suite runs it on the argument route (`pathmoor PATH`) and on the drop route
(the real window under Xvfb, the path dropped through the X drag-and-drop
protocol by the test drag source). A stub terminal, installed as xterm,
records its argv, working directory, PWD, descriptors, signal masks and
session id; the suite checks all of them, that no marker file appeared
(every hostile name tries to make one through a shell), what the program
reported, and that the program exits 0. The harness that runs and checks a
row is tests/e2e/adversarial_harness.py; the drag-and-drop protocol under
abuse is tests/e2e/adversarial_protocol_e2e.py, the X server lost mid-drop
tests/e2e/adversarial_xloss_e2e.py.

Run by CTest (tests/adversarial.cmake) under scripts/run-tests.sh.
"""
import json
import os
import shutil
import subprocess
import time
from adversarial_cases import ARGUMENT_ONLY, CASES, selected, test_user_id
from adversarial_harness import (PREFIX, SET_DIR_TEXT, AdversarialBase, Run, Want, Window, World, case_bound,
                                 end_recorded_terminals, error_texts, has_display, main, read_records,
                                 standard_targets, xdnd)
from proctools import env_path, make_latin1_locale, wait_for, windows_of


class ArgumentRouteTest(AdversarialBase):
    """`pathmoor PATH` for every row of the table."""

    def test_real_tmux_takes_names_literally(self):
        tmux = shutil.which("tmux")
        if not tmux:
            self.skipTest("tmux is not installed")
        world = World()
        server = None
        try:
            folder = os.path.join(world.root, "#(touch $PM_MARKER) #{session_name}")
            os.mkdir(folder)
            socket = os.path.join(world.root, "tmux.sock")
            # A private server whose jobs would see $PM_MARKER.
            server_env = {"PATH": "/usr/bin:/bin", "HOME": world.home, "PM_MARKER": world.marker,
                          "SHELL": "/bin/sh", "TERM": "xterm"}
            subprocess.run([tmux, "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "adv", "sleep 60"],
                           env=server_env, check=True, timeout=20)
            server = socket
            os.symlink(tmux, os.path.join(world.bin, "tmux"))
            want = Want(path=folder, cwd=None,
                        env={"DISPLAY": None, "TMUX": socket + ",1,0", "PATH": world.bin + ":/usr/bin:/bin"})
            run = Run(world, want, [env_path("PATHMOOR_BIN"), folder])
            try:
                self.assertEqual(run.finish(), 0)
                self.assertEqual(run.stderr(), "")
            finally:
                run.close()
            def windows():
                return subprocess.run([tmux, "-S", socket, "list-windows", "-t", "adv", "-F",
                                       "#{window_name}|#{pane_current_path}"],
                                      env=server_env, capture_output=True, text=True, timeout=20).stdout.splitlines()
            # tmux learns the pane's folder from its process, which may not
            # have started yet when Pathmoor returns.
            wait_for(lambda: PREFIX + folder + "|" + folder in windows())
            self.assertIn(PREFIX + folder + "|" + folder, windows())
            time.sleep(0.5)
            self.assertFalse(os.path.exists(world.marker), "tmux ran a command from the folder's name")
        finally:
            if server:
                subprocess.run([tmux, "-S", server, "kill-server"], capture_output=True, timeout=20)
            world.close()

    def test_table(self):
        exe = env_path("PATHMOOR_BIN")
        for name, build in selected(CASES):
            with self.subTest(name):
                world = World()
                try:
                    with case_bound():
                        self.run_case(world, exe, build(world, "argument"))
                finally:
                    world.close()

    def run_case(self, world, exe, want):
        run = Run(world, want, [exe, want.path])
        try:
            if want.during:
                want.during(run)
            deadline = time.monotonic() + 30
            while run.proc.poll() is None and time.monotonic() < deadline:
                if has_display(want):
                    run.take_box(0.5)
                else:
                    time.sleep(0.05)
            self.assertEqual(run.finish(), 0)
            err = run.stderr()
        finally:
            run.close()
        if want.cwd is not None:
            wait_for(lambda: read_records(world.rec), 10.0)
        else:
            time.sleep(0.3)
        self.check_record(world, want, read_records(world.rec))
        self.check_reports(want, run, "argument", err)
        self.assertFalse(os.path.exists(world.marker), "something ran through a shell")


class DropRouteTest(AdversarialBase):
    """A drop on the real window for every row of the table that has one."""

    def test_table(self):
        for name, build in selected(CASES):
            if name in ARGUMENT_ONLY:
                continue
            with self.subTest(name):
                world = World()
                try:
                    with case_bound():
                        want = build(world, "drop")
                        if want.no_window:
                            self.run_without_window(world, want)
                        else:
                            self.run_case(world, want)
                finally:
                    world.close()

    def run_without_window(self, world, want):
        """The window route where no window can open: it ends by itself."""
        run = Run(world, want, [env_path("PATHMOOR_BIN")])
        try:
            self.assertEqual(run.finish(), 0)
            err = run.stderr()
        finally:
            run.close()
        time.sleep(0.3)
        self.check_record(world, want, read_records(world.rec))
        self.check_reports(want, run, "drop", err)

    def run_case(self, world, want):
        window = Window(world, want)
        try:
            if want.closed_std:
                # The display is open and the worker's pipe made: neither
                # may sit where the standard descriptors were.
                self.assertEqual(standard_targets(window.run.proc.pid), ["/dev/null"] * 3)
            errors = list(want.errors)
            if want.before_launch:
                # An earlier drop that cannot be queried holds the
                # worker in its error box.
                blocker = os.path.join(world.root, "not there")
                window.drop(blocker)
                errors.insert(0, 2)
                self.assertTrue(wait_for(lambda: windows_of(window.run.proc.pid, "PathmoorBox")))
                window.drop(want.path)
                time.sleep(0.3)
                want.before_launch()
            else:
                window.drop(want.path)
            for _ in errors:
                self.assertTrue(window.run.take_box(10.0), "no error box")
            launches = (1 if want.cwd is not None else 0) + (1 if want.before_launch else 0)
            if launches:
                wait_for(lambda: len(read_records(world.rec)) >= launches, 10.0)
            else:
                time.sleep(0.5)
            records = read_records(world.rec)
            if want.before_launch:
                self.assertEqual(records[0]["cwd"], want.cwd)
                records = records[1:]
            self.assertEqual(window.close(), 0)
            err = window.run.stderr()
        finally:
            window.run.close()
        self.check_record(world, want, records)
        want.errors = errors
        self.check_reports(want, window.run, "drop", err)
        self.assertFalse(os.path.exists(world.marker), "something ran through a shell")


class NodeCallerTest(AdversarialBase):
    """Node's child_process.execFile gives its child socket pairs for the
    output it collects: its callback must fire once the program has ended,
    while the terminal it opened is still up."""

    SCRIPT = r"""
const {execFile} = require('child_process');
let exited = null;
const child = execFile(process.argv[1], process.argv.slice(2), (err, stdout, stderr) => {
  console.log(JSON.stringify({exited, code: err ? err.code : 0, stdout, stderr}));
});
child.on('exit', (code) => { exited = code; });
"""

    def test_exec_file_callback_comes_while_the_terminal_runs(self):
        node = shutil.which("node") or shutil.which("nodejs")
        if not node:
            self.skipTest("Node.js is not installed")
        world = World()
        try:
            target = world.mk("target")
            want = Want(path=target, cwd=target, env={"PATHMOOR_STUB_SLEEP": "60"})
            world.cleanups.append(lambda: end_recorded_terminals(world))
            with case_bound():
                try:
                    caller = subprocess.run([node, "-e", self.SCRIPT, "--", env_path("PATHMOOR_BIN"), target],
                                            env=world.env(want), cwd=world.start, capture_output=True, text=True,
                                            timeout=20)
                except subprocess.TimeoutExpired:
                    raise AssertionError("execFile's callback waited for the terminal") from None
                self.assertEqual(caller.returncode, 0, caller.stderr)
                result = json.loads(caller.stdout)
                self.assertEqual((result["exited"], result["code"], result["stdout"], result["stderr"]),
                                 (0, 0, "", ""))
                records = wait_for(lambda: read_records(world.rec), 10.0)
                self.check_record(world, want, records)
                # The terminal is still up: the callback did not wait for it.
                os.kill(int(records[0]["pid"]), 0)
        finally:
            world.close()


def running(pid):
    """Whether pid is a process that has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def can_make_mount_namespace():
    """Whether a private mount namespace with a tmpfs of its own can be made
    here (root, and a kernel and container that allow it)."""
    if not all(shutil.which(t) for t in ("unshare", "nsenter", "mount", "umount", "mkdir")):
        return False
    try:
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                            "mount -t tmpfs pm-probe /mnt"], capture_output=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0


class HeldFolderTest(AdversarialBase):
    """The window holds no dropped folder between drops: its own working
    directory is not the folder, so a stick mounted there can be unmounted
    while the window runs; a failed drop still opens the folder of the last
    launch while it is there, and the window's own folder once it is gone."""

    def test_a_dropped_folder_is_left_free(self):
        world = World()
        try:
            exe = env_path("PATHMOOR_BIN")
            stick = world.mk("stick")
            photos = os.path.join(stick, "photos")
            mounted = can_make_mount_namespace()
            if mounted:
                # The window runs in a mount namespace of its own, with a
                # tmpfs (the stick) on stick/; the folder exists only there.
                # The program's PATH holds only the stub, so every tool is
                # named by its full path.
                tools = [shutil.which(t) for t in ("unshare", "sh", "mount", "mkdir")]
                argv = [tools[0], "--mount", "--propagation", "private", "--", tools[1], "-c",
                        '"$3" -t tmpfs pm-stick "$1" && "$4" "$1/photos" && exec "$2"', "sh", stick, exe,
                        tools[2], tools[3]]
            else:
                os.mkdir(photos)
                argv = None
            window = Window(world, Want(path="", cwd=None), argv)
            try:
                pid = window.run.proc.pid
                self.assertEqual(os.path.basename(os.readlink("/proc/%d/exe" % pid)), os.path.basename(exe))
                window.drop(photos)
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 1, 10.0))
                self.assertEqual(read_records(world.rec)[0]["cwd"], photos)
                # A drop that cannot be queried opens the last folder.
                missing = os.path.join(world.root, "missing")
                window.drop(missing)
                self.assertTrue(window.run.take_box(10.0), "no error box")
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 2, 10.0))
                rec = read_records(world.rec)[1]
                self.assertEqual((rec["cwd"], rec["argv"][-1]), (photos, PREFIX + missing))
                # Between drops the window's own folder is none of them.
                self.assertEqual(os.readlink("/proc/%d/cwd" % pid), "/")
                # The terminals, started in the folder, note themselves
                # before they end (a sanitizer's exit takes a while).
                terminals = [int(r["pid"]) for r in read_records(world.rec)]
                self.assertTrue(wait_for(lambda: not any(running(t) for t in terminals), 20.0))
                if mounted:
                    r = subprocess.run(["nsenter", "-t", str(pid), "-m", "umount", stick], capture_output=True,
                                       timeout=20)
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    os.rmdir(photos)
                # Gone, the folder is no longer opened: the user's home is.
                window.drop(missing)
                self.assertTrue(window.run.take_box(10.0), "no error box")
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 3, 10.0))
                rec = read_records(world.rec)[2]
                self.assertEqual((rec["cwd"], rec["pwd"]), (world.home, world.home))
                self.assertEqual(window.close(), 0)
            finally:
                window.run.close()
            self.assertEqual([t.split("\n")[0] for t, _ in window.run.boxes], error_texts([2, 2]))
            if not mounted:
                self.skipTest("no mount namespace here: the unmount itself was not tried")
        finally:
            world.close()


class RememberedFolderTest(AdversarialBase):
    """The window's current folder between drops: the process rests in "/"
    from its start, and its starting folder is the sessions' folder until a
    drop succeeds; a remembered folder that can no longer be entered gives
    way to the user's home, else "/", and one line says so."""

    def launches(self, world, n):
        self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == n, 10.0), "no launch %d" % n)
        rec = read_records(world.rec)[n - 1]
        return rec["cwd"], rec["pwd"], rec["argv"][-1]

    def test_the_window_rests_in_the_root_from_its_start(self):
        world = World()
        try:
            window = Window(world, Want(path="", cwd=None))
            try:
                pid = window.run.proc.pid
                self.assertEqual(os.readlink("/proc/%d/cwd" % pid), "/")
                # A drop that cannot be queried opens the starting folder.
                missing = os.path.join(world.root, "missing")
                window.drop(missing)
                self.assertTrue(window.run.take_box(10.0), "no error box")
                self.assertEqual(self.launches(world, 1), (world.start, world.start, PREFIX + missing))
                self.assertEqual(os.readlink("/proc/%d/cwd" % pid), "/")
                self.assertEqual(window.close(), 0)
            finally:
                window.run.close()
        finally:
            world.close()

    def test_a_remembered_folder_that_cannot_be_entered_gives_way(self):
        world = World()
        try:
            with case_bound():
                uid = test_user_id()
                folder = world.mk("dropped")
                window = Window(world, Want(path="", cwd=None, user=uid))
                try:
                    window.drop(folder)
                    self.assertEqual(self.launches(world, 1), (folder, folder, PREFIX + folder))
                    # Locked, it answers the query but cannot be entered:
                    # the change's failure is shown, and the session opens
                    # in the home, titled so.
                    os.chmod(folder, 0)
                    window.drop(folder)
                    self.assertTrue(window.run.take_box(10.0), "no error box")
                    self.assertEqual(self.launches(world, 2), (world.home, world.home, PREFIX + world.home))
                    # With the home locked too, the root.
                    os.chmod(world.home, 0)
                    window.drop(folder)
                    self.assertTrue(window.run.take_box(10.0), "no error box")
                    self.assertEqual(self.launches(world, 3), ("/", "/", PREFIX + "/"))
                    self.assertEqual(window.close(), 0)
                    err = window.run.stderr()
                finally:
                    window.run.close()
            # The change's failure, then the folder and the reason in words.
            self.assertEqual([t for t, _ in window.run.boxes],
                             [SET_DIR_TEXT + "5\n" + folder + ": permission denied"] * 2)
            said = "pathmoor: cannot enter the folder %s (Permission denied); the command window opens in %s instead\n"
            self.assertIn(said % (folder, world.home), err)
            self.assertIn(said % (folder, "/"), err)
            # The terminal is not blamed for a folder.
            self.assertNotIn("could not start", err)
            self.assertNotIn("cannot open a command window", err)
        finally:
            world.close()


class Latin1LocaleTest(AdversarialBase):
    """In an ISO 8859-1 locale names are Latin-1 bytes: a STRING drop
    (Latin-1 text) of a folder named caf\\xe9 opens it, and the terminal,
    which takes UTF-8, is titled with café."""

    def test_a_latin1_string_drop_opens_the_folder(self):
        world = World()
        try:
            env = make_latin1_locale(world.mk("locales"))
            if env is None:
                self.skipTest("localedef cannot make an ISO 8859-1 locale here (package locales)")
            folder = os.path.join(os.fsencode(world.root), b"caf\xe9")
            os.mkdir(folder)
            with case_bound():
                window = Window(world, Want(path="", cwd=None, env=env))
                try:
                    rc, lines = xdnd(window.frame, "--offer", "STRING", folder)
                    self.assertEqual((rc, lines[-1:]), (0, ["finished accepted=1 action=XdndActionCopy"]), lines)
                    self.assertTrue(wait_for(lambda: read_records(world.rec), 10.0), "no launch")
                    self.assertEqual(window.close(), 0)
                    err = window.run.stderr()
                finally:
                    window.run.close()
            self.assertEqual(window.run.boxes, [])
            self.assertEqual(err, "")
            rec = read_records(world.rec)[0]
            self.assertEqual(os.fsencode(rec["cwd"]), folder)
            self.assertEqual(rec["argv"][-1], PREFIX + world.root + "/caf\u00e9")
        finally:
            world.close()


if __name__ == "__main__":
    main()
