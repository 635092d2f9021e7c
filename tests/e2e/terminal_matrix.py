#!/usr/bin/env python3
"""The real-terminal matrix: `pathmoor PATH` with each terminal emulator that
Debian ships, one after another, on a private Xvfb. Each terminal gets its own
HOME, XDG_RUNTIME_DIR and D-Bus session. For each one it checks, as a user
would see it on the X server:

  - a new window appears for every launch, and a second launch of the same
    folder gives a second window and a second shell;
  - the window's _NET_WM_NAME (or, where there is none, its WM_NAME read in
    its own encoding) is exactly "Command Prompt - " and the folder: for a
    folder, for a file in it, and for a folder named -a; b, % $(id) ' " ü;
  - the shell started (found through /proc by a marker in its environment)
    runs in exactly that folder;
  - after the first prompt of Debian's default ~/.bashrc, which retitles the
    window when TERM starts with xterm or rxvt, the title is kept on the
    terminals that can keep it, and on the others is replaced;
  - the shell that runs is the one $SHELL names, not the password entry's.

foot needs a Wayland display; without one it must be passed over for the
next terminal. Every process the matrix starts is ended by its process id
(the test is a subreaper, so daemons that detach come back to it).

Run by hand: PATHMOOR_BIN=build-test/pathmoor X_TITLES=build-test/tests/x_titles
python3 tests/e2e/terminal_matrix.py -v [TestXterm ...]. It prints the
results table at the end."""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from proctools import (become_subreaper, cmdline, descendants, end_session, pids_with_env, process_table,
                       session_tmpdir, start_session_bus, start_xvfb, wait_for)

PATHMOOR = os.environ.get("PATHMOOR_BIN", "")
X_TITLES = os.environ.get("X_TITLES", "")
SKIP = 77
PREFIX = "Command Prompt - "
ODD_NAME = "-a; b, % $(id) ' \" \u00fc"
WINDOW_TIMEOUT = 30.0  # a first start under load (GL on llvmpipe, a D-Bus activated server)
STEP = 0.1
MARKER_VAR = "PATHMOOR_MATRIX"

# name: title look-alikes Pathmoor uses for it; whether the window title can
# be set at all; whether it keeps the title against the prompt's retitling;
# whether each start is a process of its own. The fields are what
# docs/session.md documents; the matrix checks them against the real thing.
TERMINALS = {
    "xterm": dict(subst={}, settable=True, keeps=True, own=True),
    "xfce4-terminal": dict(subst={}, settable=True, keeps=True, own=True),
    "lxterminal": dict(subst={",": "\uff0c"}, settable=True, keeps=True, own=True),
    "mate-terminal": dict(subst={}, settable=True, keeps=False, own=True),
    "gnome-terminal": dict(subst={";": "\uff1b"}, settable=True, keeps=False, own=False),
    # Qt ends a window's title with the application's display name unless it
    # ends so already; konsole's is "Konsole" and no option removes it.
    "konsole": dict(subst={";": "\uff1b", "%": "\uff05"}, suffix=" \u2014 Konsole", settable=True, keeps=True,
                    own=True),
    "qterminal": dict(subst={}, settable=True, keeps=False, own=True),
    "tilix": dict(subst={}, settable=False, keeps=False, own=True),
    "terminator": dict(subst={}, settable=True, keeps=True, own=True),
    "alacritty": dict(subst={}, settable=True, keeps=True, own=True),
    "kitty": dict(subst={}, settable=True, keeps=True, own=True),
    "rxvt-unicode": dict(subst={}, settable=True, keeps=False, own=True),
    "stterm": dict(subst={}, settable=True, keeps=True, own=True),
    "sakura": dict(subst={}, settable=True, keeps=True, own=True),
    "terminology": dict(subst={}, settable=True, keeps=True, own=True),
}

# Terminals that keep a server of their own for their windows, and how the
# user would start it: each launch with it running must still open a new
# window with its title, never a tab in the server's window, never only
# raise that window.
SERVERS = {
    "gnome-terminal": [],
    "konsole": [],
    "xfce4-terminal": [],
    "mate-terminal": [],
    "tilix": [],
    "terminator": [],
    "lxterminal": [],
    "kitty": ["--single-instance"],
}

RESULTS = {}  # terminal -> column -> text, printed at the end
_xvfb = None  # the private Xvfb, and its display name
_display = None


# ---- The X server and its windows ----------------------------------------

def decode_title(prop_type, hexbytes):
    if hexbytes == "=":
        return ""
    data = bytes.fromhex(hexbytes)
    if prop_type == "UTF8_STRING":
        return data.decode("utf-8", "replace")
    # STRING is Latin-1 by definition; COMPOUND_TEXT starts in Latin-1 too.
    return data.decode("latin-1")


def windows():
    """{id: (viewable, title or None, how)} for the top-level windows: the
    title is _NET_WM_NAME when set, else WM_NAME in its own encoding."""
    out = subprocess.run([X_TITLES, _display], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 6:
            continue
        wid, state, wm_type, wm_hex, net_type, net_hex = parts
        if net_type != "-":
            title, how = decode_title(net_type, net_hex), "_NET_WM_NAME"
        elif wm_type != "-":
            title, how = decode_title(wm_type, wm_hex), "WM_NAME(%s)" % wm_type
        else:
            title, how = None, None
        found[wid] = (state == "viewable", title, how)
    return found


# ---- Processes ------------------------------------------------------------

def find_shell(marker):
    """The pid of the shell started for this launch: a bash carrying the
    marker whose parent is no bash (the prompt's own subshells are)."""
    table = process_table()
    marked = set(pids_with_env(MARKER_VAR, marker))
    for pid, (ppid, comm) in table.items():
        if comm == "bash" and pid in marked and table.get(ppid, (0, ""))[1] != "bash":
            return pid
    return None


def marked_processes(marker):
    table = process_table()
    return {pid: table[pid][1] for pid in pids_with_env(MARKER_VAR, marker) if pid in table}


# ---- One terminal ---------------------------------------------------------

class TerminalCase(unittest.TestCase):
    terminal = None  # set by the generated subclasses

    @classmethod
    def setUpClass(cls):
        cls.info = TERMINALS.get(cls.terminal, {})
        cls.root = tempfile.mkdtemp(prefix="pm-matrix-")
        cls.home = os.path.join(cls.root, "home")
        cls.runtime = os.path.join(cls.root, "runtime")
        os.makedirs(cls.home)
        os.makedirs(cls.runtime, mode=0o700)
        # The shell is bash with a start-up file of the test's own: an empty
        # one for the title rows; for the prompt row, Debian's default
        # .bashrc and a note of the first prompt (PROMPT_COMMAND runs before
        # every prompt is printed). Some terminals (st, alacritty) set HOME
        # from the password entry, so the file is named to bash by a wrapper
        # given as SHELL; it is also the .bashrc of the HOME that the prompt
        # row gets, for a terminal that runs the password entry's bash in
        # place of the wrapper (which the shell row then reports).
        cls.plain_rc = os.path.join(cls.root, "plain.bashrc")
        open(cls.plain_rc, "w").close()
        cls.debian_rc = os.path.join(cls.root, "debian.bashrc")
        shutil.copy("/etc/skel/.bashrc", cls.debian_rc)
        with open(cls.debian_rc, "a") as f:
            f.write('\nPROMPT_COMMAND=\'touch "%s/prompted.$PATHMOOR_MATRIX"\'\n' % cls.root)
        cls.home_rc = os.path.join(cls.root, "home-bashrc")
        os.makedirs(cls.home_rc)
        shutil.copy(cls.debian_rc, os.path.join(cls.home_rc, ".bashrc"))
        shutil.copy("/etc/skel/.profile", cls.home_rc)  # reads .bashrc in a login shell
        cls.shells = {}
        for rc in ("plain", "debian"):
            shell = os.path.join(cls.root, rc + "-bash")
            with open(shell, "w") as f:
                f.write("#!/bin/sh\nexec /bin/bash --rcfile %s/%s.bashrc -i\n" % (cls.root, rc))
            os.chmod(shell, 0o755)
            cls.shells[rc] = shell
        cls.folder = os.path.join(cls.root, "work dir")
        os.makedirs(cls.folder)
        cls.file = os.path.join(cls.folder, "notes.txt")
        with open(cls.file, "w") as f:
            f.write("x\n")
        cls.odd = os.path.join(cls.root, ODD_NAME)
        os.makedirs(cls.odd)
        cls.tmp = session_tmpdir(cls.root)
        # GVfs is left out: the GTK terminals would start its daemons, whose
        # FUSE mount in the runtime folder outlives them.
        cls.bus, cls.bus_pid = start_session_bus(env={"PATH": "/usr/bin:/bin", "HOME": cls.home, "DISPLAY": _display,
                                                      "XDG_RUNTIME_DIR": cls.runtime, "LANG": "C.UTF-8",
                                                      "TMPDIR": cls.tmp},
                                                 folder=os.path.join(cls.root, "bus"), hide_services=("org.gtk.vfs.",))
        cls.launches = {}  # row -> (window id, shell pid)
        cls.counter = 0
        RESULTS.setdefault(cls.terminal, {})

    @classmethod
    def tearDownClass(cls):
        # The terminals, their shells and what the bus started for them
        # (gnome-terminal's server, the GVfs daemons with their mount in the
        # runtime folder) end as at a log-out; the X server stays for the
        # next terminal.
        end_session(lambda: descendants({_xvfb.pid}), buses=[int(cls.bus_pid)], folders=[cls.root])

    def note(self, column, text):
        RESULTS[self.terminal][column] = text

    def launch(self, path, rc="plain"):
        """Runs pathmoor PATH; returns (marker, new window id, title, how, shell pid)."""
        type(self).counter += 1
        marker = "%s-%d-%d" % (self.terminal, os.getpid(), self.counter)
        env = {
            "PATH": "/usr/bin:/bin",
            "DISPLAY": _display,
            "HOME": self.home if rc == "plain" else self.home_rc,
            "XDG_RUNTIME_DIR": self.runtime,
            "DBUS_SESSION_BUS_ADDRESS": self.bus,
            "TERMINAL": self.terminal,
            "LANG": "C.UTF-8",
            "SHELL": self.shells[rc],
            "USER": os.environ.get("USER", "root"),
            "TMPDIR": self.tmp,
            MARKER_VAR: marker,
        }
        before = set(windows())
        # Pipes: the terminal gets /dev/null for them, so what comes through
        # is Pathmoor's own output, never a terminal's.
        proc = subprocess.run([PATHMOOR, path], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=30)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn("pathmoor:", proc.stderr)

        def new_window():
            for wid, (viewable, title, how) in windows().items():
                if wid not in before and viewable and title:
                    return wid
            return None

        wid = wait_for(new_window, WINDOW_TIMEOUT, STEP)
        self.assertIsNotNone(wid, "no new window for %s" % path)
        shell = wait_for(lambda: find_shell(marker), WINDOW_TIMEOUT, STEP)
        self.assertIsNotNone(shell, "no shell carrying the marker")
        return marker, wid, shell

    def title_of(self, wid):
        viewable, title, how = windows().get(wid, (False, None, None))
        return title, how

    def expected(self, folder):
        title = PREFIX + folder
        for c, alike in self.info["subst"].items():
            title = title.replace(c, alike)
        return title + self.info.get("suffix", "")

    def check_title(self, wid, folder):
        want = self.expected(folder)
        if self.info["settable"]:
            wait_for(lambda: self.title_of(wid)[0] == want, 10.0, STEP)
        else:
            wait_for(lambda: (self.title_of(wid)[0] or "").startswith("Tilix: "), 10.0, STEP)
        title, how = self.title_of(wid)
        if self.info["settable"]:
            self.assertEqual(title, want, "read from %s" % how)
        else:
            # Its window title is its app-title setting; no option sets it.
            self.assertTrue(title.startswith("Tilix: "), title)
        return title, how

    def check_folder(self, shell, folder):
        self.assertEqual(os.readlink("/proc/%d/cwd" % shell), folder)

    # The rows, in order (unittest runs them by name).

    def test_1_folder(self):
        _, wid, shell = self.launch(self.folder)
        self.launches["folder"] = (wid, shell)
        self.check_folder(shell, self.folder)
        title, how = self.check_title(wid, self.folder)
        self.note("title", "yes (%s)" % how if self.info["settable"] else "no: %r" % title)
        self.note("folder", "yes")

    def test_2_file_opens_its_folder(self):
        _, wid, shell = self.launch(self.file)
        self.launches["file"] = (wid, shell)
        self.check_folder(shell, self.folder)

    def test_3_file_title(self):
        wid, _ = self.launches.get("file", (None, None))
        self.assertIsNotNone(wid, "the file's launch failed")
        self.check_title(wid, self.folder)

    def test_4_odd_name(self):
        _, wid, shell = self.launch(self.odd)
        self.launches["odd"] = (wid, shell)
        self.check_folder(shell, self.odd)
        self.check_title(wid, self.odd)

    def test_5_second_launch(self):
        _, wid, shell = self.launch(self.folder)
        first_wid, first_shell = self.launches.get("folder", (None, None))
        self.assertIsNotNone(first_wid, "the first launch failed")
        self.assertNotEqual(wid, first_wid)
        self.assertNotEqual(shell, first_shell)
        table = process_table()
        self.assertIn(first_wid, windows(), "the first window went away")
        self.assertIn(first_shell, table, "the first shell went away")
        own = table[shell][0] != table[first_shell][0]
        self.note("own process", "yes" if own else "no (one server for all windows)")
        self.assertEqual(own, self.info["own"])

    def test_6_title_after_the_first_prompt(self):
        marker, wid, shell = self.launch(self.folder, rc="debian")
        prompted = os.path.join(self.root, "prompted." + marker)
        self.assertTrue(wait_for(lambda: os.path.exists(prompted), WINDOW_TIMEOUT, STEP), "no prompt")
        want = self.expected(self.folder)
        if self.info["keeps"]:
            time.sleep(1.0)  # the prompt's title escape reaches the terminal
            title, how = self.title_of(wid)
            self.assertEqual(title, want)
            self.note("kept", "yes")
        else:
            title = wait_for(lambda: self.title_of(wid)[0] != want and self.title_of(wid)[0], 10.0, STEP)
            self.assertNotEqual(title, want)
            self.note("kept", "no: %r" % title)

    def test_7_shell_is_the_shell_variable(self):
        # $SHELL names a wrapper that gives bash its --rcfile; the password
        # entry's shell is a bare bash.
        _, shell = self.launches.get("folder", (None, None))
        self.assertIsNotNone(shell, "the folder's launch failed")
        args = cmdline(shell) or []
        ran = "$SHELL" if any(a.endswith("plain.bashrc") for a in args) else "passwd: %s" % " ".join(args)
        self.note("shell", ran)
        self.assertEqual(ran, "$SHELL")


def server_row(self):
    """With the terminal's own server started by hand first (its window
    open), a launch opens a new window of its own, titled, in the folder,
    and the server's window stays."""
    env = {"PATH": "/usr/bin:/bin", "DISPLAY": _display, "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
           "DBUS_SESSION_BUS_ADDRESS": self.bus, "LANG": "C.UTF-8", "SHELL": self.shells["plain"],
           "USER": os.environ.get("USER", "root")}
    before = set(windows())
    subprocess.Popen([shutil.which(self.terminal)] + SERVERS[self.terminal], env=env, cwd=self.root,
                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    server_window = wait_for(lambda: next((w for w, (v, t, _) in windows().items() if w not in before and v and t),
                                          None), WINDOW_TIMEOUT, STEP)
    self.assertIsNotNone(server_window, "the server's own window never appeared")
    _, wid, shell = self.launch(self.folder)
    self.assertNotEqual(wid, server_window)
    self.check_folder(shell, self.folder)
    self.check_title(wid, self.folder)
    self.assertIn(server_window, windows(), "the server's window went away")
    self.note("with its server", "new window")


class TestFootPassedOverWithoutWayland(unittest.TestCase):
    """TERMINAL=foot with no WAYLAND_DISPLAY: foot is never started, the next
    terminal (xterm here, the only other one on PATH) is."""

    def test_foot_is_passed_over(self):
        root = tempfile.mkdtemp(prefix="pm-matrix-foot-")
        try:
            bindir = os.path.join(root, "bin")
            os.makedirs(bindir)
            for name in ("foot", "xterm"):
                os.symlink(shutil.which(name), os.path.join(bindir, name))
            folder = os.path.join(root, "work dir")
            os.makedirs(folder)
            marker = "foot-%d" % os.getpid()
            env = {"PATH": bindir, "DISPLAY": _display, "HOME": root, "TERMINAL": "foot",
                   "LANG": "C.UTF-8", "SHELL": "/bin/bash", MARKER_VAR: marker}
            before = set(windows())
            proc = subprocess.run([PATHMOOR, folder], env=env, cwd=root, stdin=subprocess.DEVNULL,
                                  capture_output=True, text=True, errors="replace", timeout=30)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            want = PREFIX + folder
            wid = wait_for(lambda: next((w for w, (v, t, _) in windows().items()
                                         if w not in before and v and t == want), None), WINDOW_TIMEOUT, STEP)
            self.assertIsNotNone(wid, "no xterm window titled %r" % want)
            shell = wait_for(lambda: find_shell(marker), WINDOW_TIMEOUT, STEP)
            self.assertIsNotNone(shell)
            self.assertEqual(os.readlink("/proc/%d/cwd" % shell), folder)
            comms = set(marked_processes(marker).values())
            self.assertIn("xterm", comms)
            self.assertNotIn("foot", comms)
            RESULTS["foot"] = {"title": "-", "kept": "-", "folder": "-", "own process": "-",
                               "notes": "passed over without WAYLAND_DISPLAY (xterm started)"}
        finally:
            end_session(lambda: descendants({_xvfb.pid}), folders=[root])


def _class_name(terminal):
    return "Test" + "".join(p.capitalize() for p in terminal.replace("-", " ").split())


for _name, _info in TERMINALS.items():
    _attrs = {"terminal": _name}
    if _name in SERVERS:
        _attrs["test_8_new_window_with_its_server_running"] = server_row
    globals()[_class_name(_name)] = type(_class_name(_name), (TerminalCase,), _attrs)


def load_tests(loader, tests, pattern):
    # The generated classes only; the base class has no terminal.
    suite = unittest.TestSuite()
    for name in sorted(globals()):
        obj = globals()[name]
        if isinstance(obj, type) and issubclass(obj, unittest.TestCase) and obj is not TerminalCase:
            suite.addTests(loader.loadTestsFromTestCase(obj))
    return suite


def setUpModule():
    global _xvfb, _display
    become_subreaper()
    _xvfb, _display = start_xvfb()  # a free display number it picks itself


def tearDownModule():
    end_session(descendants)
    print("\n| Terminal | Title | Kept | Folder | Own process | Shell |", file=sys.stderr)
    print("|---|---|---|---|---|---|", file=sys.stderr)
    for name, cols in RESULTS.items():
        print("| %s | %s | %s | %s | %s | %s |" % (name, cols.get("title", "?"), cols.get("kept", "?"),
                                                    cols.get("folder", "?"), cols.get("own process", "?"),
                                                    cols.get("shell", "?")),
              file=sys.stderr)


if __name__ == "__main__":
    missing = [p for p in [PATHMOOR, X_TITLES] if not p or not os.access(p, os.X_OK)]
    tools = ["Xvfb", "dbus-daemon"] + list(TERMINALS) + ["foot"]
    missing += [t for t in tools if shutil.which(t) is None]
    if missing:
        # CI installs every one of them (scripts/install-deps.sh --test).
        print("terminal matrix: missing %s" % ", ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main()
