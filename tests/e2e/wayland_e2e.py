#!/usr/bin/env python3
"""End to end in a Wayland session: the weston compositor with XWayland, as
most desktops now run. weston runs on its X11 backend inside a private Xvfb,
because that backend gives it an input seat (its headless backend has none,
and foot, the Wayland terminal, will not start without one).

- The drop window is an X client: it maps through XWayland, is seen on
  XWayland's X server and by the compositor, paints, and takes an X drop.
- With only WAYLAND_DISPLAY set (no DISPLAY), `pathmoor PATH` starts foot as
  a Wayland client: the compositor lists its window titled "Command Prompt - "
  and the directory, and its shell runs in that directory. An X-only
  terminal named by x-terminal-emulator is passed over for it.

The compositor's view comes from weston's debug protocol (`weston-debug
scene-graph`, which names every top-level window's title, application and
process). Everything started is ended: every process that carries this
test's marker in its environment, the compositor's process group, and the
Xvfb."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid

from proctools import (become_subreaper, cmdline, end_session, kill_and_reap, pids_with_env, reap_children,
                       session_tmpdir, shell_cwd,
                       start_xvfb, stop_popen, wait_for)

PATHMOOR = os.environ.get("PATHMOOR_BIN", "")
XDND_SOURCE = os.environ.get("XDND_SOURCE", "")
WM_DELETE = os.environ.get("WM_DELETE", "")
SKIP = 77  # CTest's SKIP_RETURN_CODE for this test
NEEDED = ["weston", "weston-debug", "Xwayland", "Xvfb", "foot", "xwininfo", "xprop", "import", "xdotool"]
MARKER_VAR = "PATHMOOR_WAYLAND_TEST"
TIMEOUT = 20.0  # for what a loaded machine may take a while to show


# One top-level window in `weston-debug scene-graph`: its process, its title
# and, for a Wayland client, its application id.
TOPLEVEL = re.compile(r"PID (\d+), surface ID \d+, top-level window '(.*)'(?: of ([^,]*))?, 0x[0-9a-f]+\):$")


class Compositor:
    """weston on its X11 backend in a private Xvfb, with XWayland, its debug
    protocol on, and its socket in a private runtime folder."""

    SOCKET = "pathmoor-wayland-0"
    MARKER_VAR = "PATHMOOR_WESTON_SESSION"  # everything the compositor started

    def __init__(self):
        self.marker = uuid.uuid4().hex
        self.runtime = tempfile.mkdtemp(prefix="pm-wl-run-")
        os.chmod(self.runtime, 0o700)
        self.log = os.path.join(self.runtime, "weston.log")
        self.xvfb = None
        self.weston = None
        self.host_display = None
        self.x_display = None  # XWayland's

    @property
    def wayland_display(self):
        return os.path.join(self.runtime, self.SOCKET)

    def start(self):
        self.xvfb, self.host_display = start_xvfb()
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "XDG_RUNTIME_DIR": self.runtime,
               "DISPLAY": self.host_display, "LANG": "C.UTF-8", "TMPDIR": session_tmpdir(self.runtime),
               self.MARKER_VAR: self.marker}
        # A process group of its own, so its helpers (the shell's panel, the
        # keyboard, XWayland) end with it.
        self.weston = subprocess.Popen(
            ["weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland", "--debug", "--no-config",
             "--socket=" + self.SOCKET, "--width=1024", "--height=768", "--log=" + self.log],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        found = wait_for(lambda: self._xwayland_display(), timeout=30)
        if not found or not os.path.exists(self.wayland_display):
            raise RuntimeError("weston did not start:\n" + self.read_log())
        self.x_display = found

    def _xwayland_display(self):
        m = re.search(r"xserver listening on display (:\d+)", self.read_log())
        return m.group(1) if m else None

    def read_log(self):
        try:
            with open(self.log, errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        # weston removes its XWayland display's lock file and socket when
        # asked to end; killed, it would leave them.
        displays = [int(self.x_display[1:])] if self.x_display else []
        try:
            end_session(lambda: pids_with_env(self.MARKER_VAR, self.marker), displays=displays)
        finally:
            if self.weston is not None:
                stop_popen(self.weston, timeout=10, group=True)
            if self.xvfb is not None:
                # Ended gently, it takes its socket and lock file away.
                stop_popen(self.xvfb, timeout=10)
            reap_children()
            end_session(lambda: [], folders=[self.runtime])

    def toplevels(self):
        """(pid, title, app id or None) of every top-level window the
        compositor shows, Wayland and XWayland clients alike."""
        env = {"PATH": "/usr/bin:/bin", "XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.SOCKET}
        try:
            out = subprocess.run(["weston-debug", "scene-graph"], env=env, capture_output=True, timeout=10,
                                 text=True, errors="surrogateescape").stdout
        except subprocess.TimeoutExpired:
            return []
        found = []
        for line in out.splitlines():
            m = TOPLEVEL.search(line.strip())
            if m:
                found.append((int(m.group(1)), m.group(2), m.group(3)))
        return found

    def toplevel(self, title, timeout=TIMEOUT):
        return wait_for(lambda: next((t for t in self.toplevels() if t[1] == title), None), timeout=timeout)


def x_windows(display, name):
    """Ids of the windows named exactly name on an X server."""
    out = subprocess.run(["xwininfo", "-display", display, "-root", "-tree"], capture_output=True,
                         text=True, errors="replace").stdout
    return [line.split()[0] for line in out.splitlines() if ('"%s":' % name) in line]


def xprop(display, window, name):
    out = subprocess.run(["xprop", "-display", display, "-id", window, name], capture_output=True,
                         text=True, errors="replace").stdout.strip()
    return out.split(" = ", 1)[1] if " = " in out else None


class WaylandSession(unittest.TestCase):
    compositor = None

    @classmethod
    def setUpClass(cls):
        become_subreaper()
        cls.compositor = Compositor()
        try:
            cls.compositor.start()
        except Exception:
            cls.compositor.stop()
            raise

    @classmethod
    def tearDownClass(cls):
        if cls.compositor is not None:
            cls.compositor.stop()

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pm-wl-")
        self.marker = uuid.uuid4().hex
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.started = os.path.join(self.root, "shell-started")
        # The shell tries to retitle its window, as many prompts do, then
        # leaves a mark.
        self.rc = os.path.join(self.root, "shrc")
        with open(self.rc, "w") as f:
            f.write("printf '\\033]0;retitled by the shell\\007'\n")
            f.write("/usr/bin/touch '%s'\n" % self.started)
        self.dir = os.path.join(self.root, "work dir ' \u00e9")
        os.makedirs(self.dir)
        self.file = os.path.join(self.dir, "notes.txt")
        with open(self.file, "w") as f:
            f.write("x\n")

    def tearDown(self):
        kill_and_reap(pids_with_env(MARKER_VAR, self.marker))
        reap_children()
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self, x=False, wayland=True):
        """Pathmoor's environment: a Wayland session has both displays, the
        X one being XWayland's; each can be left out."""
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
               "SHELL": "/bin/sh", "ENV": self.rc, "TERMINAL": "foot", "LANG": "C.UTF-8",
               MARKER_VAR: self.marker}
        if x:
            env["DISPLAY"] = self.compositor.x_display
        if wayland:
            # An absolute socket path: the terminal keeps a runtime folder of
            # its own.
            env["WAYLAND_DISPLAY"] = self.compositor.wayland_display
        return env

    def assertTerminal(self, title, directory):
        """The compositor shows foot's window with exactly this title, its
        shell runs in directory, and the title outlives the shell's attempt
        to change it."""
        top = self.compositor.toplevel(title)
        self.assertIsNotNone(top, "no window titled %r; the compositor shows %r"
                             % (title, self.compositor.toplevels()))
        pid, _, app = top
        self.assertEqual(app, "foot")
        self.assertIn(pid, pids_with_env(MARKER_VAR, self.marker))
        argv = cmdline(pid)
        self.assertIn("--title=" + title, argv)
        self.assertEqual(wait_for(lambda: shell_cwd(pid), TIMEOUT), directory)
        self.assertTrue(wait_for(lambda: os.path.exists(self.started), TIMEOUT), "the shell never ran its start-up file")
        time.sleep(0.3)
        self.assertEqual([t[1] for t in self.compositor.toplevels() if t[0] == pid], [title])
        return pid

    def test_argument_route_with_only_a_wayland_display(self):
        cases = [
            # (argument, title, the shell's directory)
            (self.file, "Command Prompt - " + self.dir, self.dir),
            (self.dir, "Command Prompt - " + self.dir, self.dir),
            # A path that cannot be queried is reported on standard error
            # (there is no X display for a box), and the terminal still opens,
            # in the folder Pathmoor was started in.
            ("missing/notes.txt", "Command Prompt - missing/notes.txt", self.root),
        ]
        for arg, title, directory in cases:
            with self.subTest(arg=arg):
                env = self.env(x=False, wayland=True)
                # Pathmoor has ended before its terminal is looked for: the
                # terminal outlives it.
                proc = subprocess.run([PATHMOOR, arg], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, errors="replace", timeout=20)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                if directory == self.root:
                    self.assertIn("DosQueryPathInfo error: return code = 2", proc.stderr)
                else:
                    self.assertEqual(proc.stderr, "")
                pid = self.assertTerminal(title, directory)
                if os.path.exists(self.started):
                    os.unlink(self.started)
                kill_and_reap([pid])

    def test_x_only_terminal_is_passed_over_with_only_a_wayland_display(self):
        """x-terminal-emulator names xterm, which cannot open a window
        without an X display: it is passed over, not tried, and foot, found
        next on PATH, opens in the folder. Only these three are on PATH."""
        bin_dir = os.path.join(self.root, "bin")
        os.makedirs(bin_dir)
        for name, target in (("x-terminal-emulator", "xterm"), ("xterm", "xterm"), ("foot", "foot")):
            os.symlink(shutil.which(target), os.path.join(bin_dir, name))
        env = self.env(x=False, wayland=True)
        del env["TERMINAL"]
        env["PATH"] = bin_dir
        proc = subprocess.run([PATHMOOR, self.dir], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=20)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # Had xterm been tried, its failure would be reported here.
        self.assertEqual(proc.stderr, "")
        pid = self.assertTerminal("Command Prompt - " + self.dir, self.dir)
        self.assertEqual(cmdline(pid)[0], os.path.join(bin_dir, "foot"))
        kill_and_reap([pid])

    def start_window(self):
        env = self.env(x=True, wayland=True)
        self.window_proc = subprocess.Popen([PATHMOOR], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self._stop_window)
        ids = wait_for(lambda: x_windows(self.compositor.x_display, "Pathmoor"), TIMEOUT)
        self.assertEqual(len(ids), 1, "no Pathmoor window on XWayland's server %s" % self.compositor.x_display)
        return ids[0]

    def _stop_window(self):
        if self.window_proc.poll() is None:
            self.window_proc.kill()
        self.window_proc.communicate()

    def test_drop_window_maps_through_xwayland(self):
        xd = self.compositor.x_display
        win = self.start_window()
        # On XWayland's X server: the program's window class, its size, and
        # mapped.
        self.assertEqual(xprop(xd, win, "WM_CLASS"), '"Pathmoor", "Pathmoor"')
        info = subprocess.run(["xwininfo", "-display", xd, "-id", win], capture_output=True, text=True).stdout
        self.assertTrue(wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-display", xd, "-id", win], capture_output=True, text=True).stdout, TIMEOUT), info)
        self.assertIn("Width: 208", info)
        self.assertIn("Height: 77", info)
        # The compositor shows it as a top-level window of XWayland.
        top = self.compositor.toplevel("Pathmoor")
        self.assertIsNotNone(top, self.compositor.toplevels())
        self.assertIsNone(top[2])
        # It paints: its pink ground with dark text, read back through
        # XWayland.
        def pels():
            raw = subprocess.run(["import", "-display", xd, "-window", win, "-depth", "8", "rgb:-"],
                                 capture_output=True).stdout
            # Only what lies on the screen can be read back.
            if not raw or len(raw) % (208 * 3) != 0:
                return None
            px = [raw[i:i + 3] for i in range(0, len(raw), 3)]
            pink = sum(1 for p in px if p[0] > 240 and p[1] < 20 and p[2] > 240)
            dark = sum(1 for p in px if max(p) < 60)
            return (pink, dark) if dark > 100 and pink > len(px) // 2 else None
        self.assertIsNotNone(wait_for(pels, timeout=10), "the window shows no text on its pink ground")
        # Closing it as the compositor's window manager would ends Pathmoor.
        subprocess.run([WM_DELETE, win], env={"DISPLAY": xd}, check=True)
        self.assertEqual(self.window_proc.wait(timeout=10), 0)

    def test_drops_through_xwayland_open_a_wayland_terminal(self):
        xd = self.compositor.x_display
        win = self.start_window()
        wait_for(lambda: "IsViewable" in subprocess.run(
            ["xwininfo", "-display", xd, "-id", win], capture_output=True, text=True).stdout, TIMEOUT)
        missing = os.path.join(self.dir, "gone", "notes.txt")
        cases = [
            # (dropped path, the box's text or None, title, the shell's directory)
            (self.file, None, "Command Prompt - " + self.dir, self.dir),
            # The error box is an X window too: it shows through XWayland, and
            # once it is dismissed the terminal opens where the last drop left
            # Pathmoor.
            (missing, "DosQueryPathInfo error: return code = 2\n%s: no such file or folder" % missing,
             "Command Prompt - " + missing, self.dir),
        ]
        for path, box_text, title, directory in cases:
            with self.subTest(path=path):
                # An X drag source on XWayland's server, as an X application
                # (a file manager running through XWayland) drops.
                drop = subprocess.run([XDND_SOURCE, "--window", win, "--uri-list",
                                       "file://" + urllib.parse.quote(path) + "\r\n"],
                                      env={"DISPLAY": xd}, capture_output=True, text=True, timeout=20)
                self.assertEqual(drop.returncode, 0, drop.stdout + drop.stderr)
                if box_text is not None:
                    boxes = wait_for(lambda: x_windows(xd, "Pathmoor") if len(x_windows(xd, "Pathmoor")) > 1
                                     else None, TIMEOUT)
                    self.assertTrue(boxes, "no error box on XWayland's server")
                    box = [b for b in boxes if b != win][0]
                    self.assertEqual(xprop(xd, box, "WM_CLASS"), '"PathmoorBox", "PathmoorBox"')
                    # xprop shows the line break as \n.
                    self.assertEqual(wait_for(lambda: xprop(xd, box, "_PATHMOOR_BOX_TEXT"), TIMEOUT),
                                     '"%s"' % box_text.replace("\n", "\\n"))
                    # Not yet: the launch waits for the box.
                    self.assertIsNone(self.compositor.toplevel(title, timeout=0.5))
                    subprocess.run(["xdotool", "key", "--window", box, "Return"], env={"DISPLAY": xd},
                                   capture_output=True)
                    self.assertTrue(wait_for(lambda: box not in x_windows(xd, "Pathmoor"), timeout=10))
                pid = self.assertTerminal(title, directory)
                os.unlink(self.started)
                kill_and_reap([pid])

def main():
    missing = [p for p in NEEDED if shutil.which(p) is None]
    if missing or not os.path.isfile(PATHMOOR):
        print("missing: %s" % (", ".join(missing) or "PATHMOOR_BIN"), file=sys.stderr)
        # In CI everything is installed; a skip there would hide a failure.
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main()


if __name__ == "__main__":
    main()
