#!/usr/bin/env python3
"""End to end: `pathmoor DIR/file` on a real X server (Xvfb) with the real
xterm. The window must be titled "Command Prompt - " and the directory, its
shell must run in that directory, pathmoor must exit 0 at once and the xterm
must live on after it. Every xterm started here is killed afterwards."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from proctools import (become_subreaper, cmdline, kill_and_reap, make_latin1_locale, only_terminal, parent_of,
                       pids_with_env, shell_cwd, wait_for, x_out, x_property, x_run)

PATHMOOR = os.environ.get("PATHMOOR_BIN", "")
DISPLAY = os.environ.get("PATHMOOR_TEST_DISPLAY", "")
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test
MARK_VAR = "PATHMOOR_TEST_LAUNCH"  # marks what one test's launches started


def find_window(title):
    """The id of the top-level window named exactly title, or None."""
    out = x_out("xwininfo", "-root", "-tree")
    needle = '"%s":' % title
    for line in out.splitlines():
        line = line.strip()
        if needle in line:
            return line.split()[0]
    return None


def read_text(path):
    """The file's text, or None while it is missing."""
    try:
        with open(path) as f:
            return f.read()
    except FileNotFoundError:
        return None


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


class XtermSession(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pm-e2e-")
        self.dir = os.path.join(self.root, "work dir %d" % os.getpid())
        os.makedirs(self.dir)
        self.file = os.path.join(self.dir, "notes.txt")
        with open(self.file, "w") as f:
            f.write("x\n")
        # A file's directory is shown without a final '/'.
        self.title = "Command Prompt - " + self.dir
        self.marker = os.path.join(self.root, "shell-started")
        self.rc = os.path.join(self.root, "shrc")
        # The shell tries to retitle its window, as many prompts do, and
        # leaves a marker once it has, holding its $PWD.
        with open(self.rc, "w") as f:
            f.write("printf '\\033]0;retitled by the shell\\007'\n")
            f.write("printf '%%s' \"$PWD\" > '%s'\n" % self.marker)
        self.xterms = []
        self.mark = "%d-%s" % (os.getpid(), os.path.basename(self.root))

    def tearDown(self):
        # The test is a subreaper: the xterms, orphaned once pathmoor's
        # helper exits, are its children to reap. Everything the launches
        # started carries the mark; the windows must be gone before the next
        # test, which shares the server, clicks where they stood.
        started = set(self.xterms + self.xterms_titled_for(self.dir) + pids_with_env(MARK_VAR, self.mark))
        windows = {w for pid in started for w in x_out("xdotool", "search", "--all", "--pid", str(pid)).split()}
        kill_and_reap(started)
        kill_and_reap(pids_with_env(MARK_VAR, self.mark))
        shown = wait_for(lambda: not [w for w in windows if x_run("xwininfo", "-id", w).returncode == 0], 20.0)
        shutil.rmtree(self.root, ignore_errors=True)
        self.assertTrue(shown, "windows of the terminals outlived them: %r" % sorted(windows))

    def run_pathmoor(self, path, extra=None):
        env = {
            "DISPLAY": DISPLAY,
            "HOME": self.root,
            "SHELL": "/bin/sh",
            "ENV": self.rc,
            "LANG": "C.UTF-8",
            MARK_VAR: self.mark,
        }
        # xterm alone: should it fail, the program says so instead of opening
        # the machine's own terminal on the shared server.
        env.update(only_terminal(os.path.join(self.root, "only-xterm"), shutil.which("xterm") or "/usr/bin/xterm"))
        # A sanitizer build's settings (its report files, its suppressions)
        # reach the program as they reach every test.
        env.update({k: v for k, v in os.environ.items() if k.endswith("SAN_OPTIONS")})
        for name, value in (extra or {}).items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        # Pipes: the terminal is given /dev/null in place of a pipe, so what
        # comes through them is Pathmoor's own output (the xterm may well
        # complain about fonts on its stderr), and they reach end-of-file
        # when Pathmoor exits.
        start = time.monotonic()
        try:
            proc = subprocess.run([PATHMOOR, path], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, errors="replace", timeout=20)
        finally:
            took = time.monotonic() - start
            self.xterms.extend(self.xterms_titled_for(path))
        return proc, took

    def xterms_titled_for(self, path):
        """Every xterm whose arguments name this test's directory, so that
        even a failed test leaves none behind."""
        found = []
        for pid in (int(entry) for entry in os.listdir("/proc") if entry.isdigit()):
            argv = cmdline(pid)
            if argv and os.path.basename(argv[0]) == "xterm" and any(self.dir in a for a in argv):
                found.append(pid)
        # An xterm forks its shell's process, which shows xterm's arguments
        # until it runs the shell: that child is the same terminal.
        return [pid for pid in found if parent_of(pid) not in found]

    def test_file_opens_xterm_titled_with_its_directory_and_shell_there(self):
        proc, took = self.run_pathmoor(self.file)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        self.assertLess(took, 5.0, "pathmoor must not wait for the session")

        win = wait_for(lambda: find_window(self.title), 30.0)
        self.assertIsNotNone(win, "no window titled %r" % self.title)
        pid = int(wait_for(lambda: x_property(win, "_NET_WM_PID"), 30.0))
        self.xterms.append(pid)
        self.assertEqual(self.xterms_titled_for(self.file), [pid], "exactly one xterm was started")
        self.assertEqual(os.path.basename((cmdline(pid) or [""])[0]), "xterm")

        self.assertEqual(wait_for(lambda: shell_cwd(pid), 30.0), self.dir)

        # The shell's own title escape does not replace the session's title.
        self.assertTrue(wait_for(lambda: os.path.exists(self.marker), 30.0), "the shell never started")
        time.sleep(0.3)
        self.assertEqual(x_property(win, "WM_NAME"), self.title)

        # The terminal outlives pathmoor.
        self.assertTrue(alive(pid))

    def test_backslash_is_part_of_a_name(self):
        # A file a\\b beside a folder a opens its own folder; a folder g\\
        # beside a folder g opens itself.
        for d in ("a", "g", "g\\"):
            os.makedirs(os.path.join(self.dir, d))
        with open(os.path.join(self.dir, "a\\b"), "w"):
            pass
        for path, want in [(os.path.join(self.dir, "a\\b"), self.dir),
                           (os.path.join(self.dir, "g\\"), os.path.join(self.dir, "g\\"))]:
            with self.subTest(path=path):
                proc, _ = self.run_pathmoor(path)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stderr, "")
                title = "Command Prompt - " + want
                win = wait_for(lambda: find_window(title), 30.0)
                self.assertIsNotNone(win, "no window titled %r" % title)
                pid = int(wait_for(lambda: x_property(win, "_NET_WM_PID"), 30.0))
                self.xterms.append(pid)
                self.assertEqual(wait_for(lambda: shell_cwd(pid), 30.0), want)

    def test_directory_argument_opens_there(self):
        proc, _ = self.run_pathmoor(self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        title = "Command Prompt - " + self.dir
        win = wait_for(lambda: find_window(title), 30.0)
        self.assertIsNotNone(win, "no window titled %r" % title)
        pid = int(wait_for(lambda: x_property(win, "_NET_WM_PID"), 30.0))
        self.xterms.append(pid)
        self.assertEqual(wait_for(lambda: shell_cwd(pid), 30.0), self.dir)


    def open_in_xterm(self, path, title, extra=None):
        """Runs pathmoor for path; the pid of the one xterm titled title."""
        proc, _ = self.run_pathmoor(path, extra)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stderr, "")
        win = wait_for(lambda: find_window(title), 30.0)
        self.assertIsNotNone(win, "no window titled %r" % title)
        pid = int(wait_for(lambda: x_property(win, "_NET_WM_PID"), 30.0))
        self.xterms.append(pid)
        return pid

    def test_link_to_a_folder_keeps_its_path_in_the_shell(self):
        # The shell runs in the folder the link names, and its PWD is the
        # link's path, as the title shows, so `pwd` and `cd ..` agree with
        # the title.
        link = self.dir + " link"
        os.symlink(self.dir, link)
        pid = self.open_in_xterm(link, "Command Prompt - " + link)
        self.assertEqual(wait_for(lambda: shell_cwd(pid), 30.0), self.dir)
        self.assertEqual(wait_for(lambda: read_text(self.marker), 30.0), link, "the shell's $PWD")

    def test_latin1_locale_names_the_title_as_the_locale_reads_them(self):
        # In an ISO 8859-1 locale the folder caf\xe9 is café: the xterm,
        # which takes its title in UTF-8, shows café.
        env = make_latin1_locale(os.path.join(self.root, "locales"))
        if env is None:
            self.skipTest("localedef cannot make an ISO 8859-1 locale here (package locales)")
        folder = os.path.join(os.fsencode(self.dir), b"caf\xe9")
        os.mkdir(folder)
        pid = self.open_in_xterm(folder, "Command Prompt - " + self.dir + "/caf\u00e9", env)
        self.assertEqual(os.fsencode(wait_for(lambda: shell_cwd(pid), 30.0)), folder)


if __name__ == "__main__":
    if not DISPLAY or not PATHMOOR:
        print("needs PATHMOOR_TEST_DISPLAY (scripts/run-tests.sh starts Xvfb) and PATHMOOR_BIN")
        sys.exit(SKIP)
    become_subreaper()
    unittest.main(verbosity=2)
