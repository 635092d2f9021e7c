#!/usr/bin/env python3
"""The terminal a drop opens comes to the front under real X window
managers (xfwm4, openbox), each on an X server of its own with its own HOME
and D-Bus session: another window has the focus, a drop on Pathmoor's
window (the tests' X drag source, which neither moves the pointer nor takes
the focus) opens xfce4-terminal, xterm, gnome-terminal and konsole in turn
(named by $TERMINAL), and then

- the manager's _NET_ACTIVE_WINDOW is the terminal's window (titled
  "Command Prompt - " and the folder), and
- keys typed with xdotool reach its shell: a command typed there creates a
  file in the dropped folder.

Environment (from CTest, tests/focus.cmake): PATHMOOR_BIN, XDND_SOURCE.
Under CTest (PATHMOOR_MATRIX_REQUIRED=1) every program must be installed."""

import os
import subprocess
import tempfile
import unittest
import urllib.parse
import uuid

from proctools import (become_subreaper, descendants, end_session, env_path, kill_and_reap, pids_with_env, stop_popen,
                       wait_for, wait_or_fail)
from wm_placement_e2e import Desktop, need

TIMEOUT = 30.0  # a first start under load (konsole, gnome-terminal's server)
PREFIX = "Command Prompt - "
MARKER_VAR = "PATHMOOR_FOCUS_TEST"
TERMINALS = ("xfce4-terminal", "xterm", "gnome-terminal", "konsole")


class FocusCase(unittest.TestCase):
    """One window manager (WM, NEEDS), every terminal in turn."""

    WM = None
    NEEDS = ()

    @classmethod
    def setUpClass(cls):
        become_subreaper()

    def setUp(self):
        need("Xvfb", "dbus-daemon", "xdotool", "xprop", "xmessage", *self.NEEDS, *TERMINALS)
        self.tmp = tempfile.mkdtemp(prefix="pm-focus-")
        self.marker = uuid.uuid4().hex
        self.procs = []
        self.desktop = None
        self.addCleanup(self.close)
        self.desktop = Desktop(self.tmp, self.WM)

    def close(self):
        for p in self.procs:
            stop_popen(p, timeout=5)
        kill_and_reap(pids_with_env(MARKER_VAR, self.marker))
        try:
            if self.desktop is not None:
                self.desktop.close()
        finally:
            # What the session's bus started (gnome-terminal's server) comes
            # back to this process, a subreaper, once the bus has gone.
            end_session(descendants, folders=[self.tmp])

    def active(self):
        """The id of _NET_ACTIVE_WINDOW, or None."""
        out = self.desktop.x("xprop", "-root", "-notype", "_NET_ACTIVE_WINDOW")
        if "window id #" not in out:
            return None
        number = int(out.split("#")[1].split(",")[0].strip(), 16)
        return number or None

    def title(self, win):
        """A window's title as xprop shows it (_NET_WM_NAME, else WM_NAME)."""
        value = self.desktop.prop(win, "_NET_WM_NAME") or self.desktop.prop(win, "WM_NAME")
        return value[1:-1] if value and value.startswith('"') else value

    def start(self, argv, **env):
        p = subprocess.Popen(argv, env=dict(self.desktop.env, **env), cwd=self.tmp, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(p)
        return p

    def window_of(self, p, wm_class):
        found = wait_for(lambda: self.desktop.x("xdotool", "search", "--onlyvisible", "--pid", str(p.pid),
                                               "--class", "^%s$" % wm_class).split(), TIMEOUT)
        self.assertTrue(found, "no window of class %s appeared" % wm_class)
        return int(found[0])

    def test_the_opened_terminal_has_the_focus_and_the_keys(self):
        # Another window has the focus before each drop.
        other = self.window_of(self.start(["xmessage", "-name", "pmother", "-geometry", "+500+200", "the other"]),
                               "Xmessage")
        for n, terminal in enumerate(TERMINALS):
            with self.subTest(terminal=terminal):
                folder = os.path.join(self.tmp, "drop %d \u00e9" % n)
                os.makedirs(folder)
                program = self.start([env_path("PATHMOOR_BIN")], TERMINAL=terminal, SHELL="/bin/sh",
                                     **{MARKER_VAR: self.marker})
                window = self.window_of(program, "Pathmoor")
                self.desktop.x("xdotool", "windowactivate", "--sync", str(other))
                wait_or_fail("the other window to have the focus", lambda: self.active() == other, TIMEOUT)

                drop = subprocess.run([env_path("XDND_SOURCE"), "--window", str(window), "--uri-list",
                                       "file://" + urllib.parse.quote(folder) + "\r\n"],
                                      env=self.desktop.env, capture_output=True, text=True, timeout=TIMEOUT)
                self.assertEqual(drop.returncode, 0, drop.stdout + drop.stderr)

                def terminal_active():
                    win = self.active()
                    return win if win and (self.title(win) or "").startswith(PREFIX + folder) else None
                win = wait_for(terminal_active, TIMEOUT)
                active = self.active()
                self.assertIsNotNone(win, "_NET_ACTIVE_WINDOW is %r (%r), not the terminal" % (
                    active, active and self.desktop.x("xprop", "-id", str(active), "WM_CLASS", "WM_NAME")))

                # That terminal, not one Pathmoor fell back to.
                self.assertIn(terminal, (self.desktop.prop(win, "WM_CLASS") or "").lower())

                # Typed keys reach the shell in the terminal.
                typed = os.path.join(folder, "typed")
                self.desktop.x("xdotool", "type", "--delay", "30", "touch typed\n")
                wait_or_fail("the keys typed to reach %s's shell" % terminal, lambda: os.path.exists(typed), TIMEOUT)

                stop_popen(program, timeout=5)
                kill_and_reap(pids_with_env(MARKER_VAR, self.marker))
                # gnome-terminal's window belongs to its server: it goes with
                # its window once its shell has.
                wait_for(lambda: self.active() != win, TIMEOUT)


class Openbox(FocusCase):
    WM = ["openbox", "--sm-disable"]
    NEEDS = ("openbox",)


class Xfwm4(FocusCase):
    WM = ["xfwm4", "--compositor=off", "--sm-client-disable"]
    NEEDS = ("xfwm4",)


if __name__ == "__main__":
    unittest.main()
