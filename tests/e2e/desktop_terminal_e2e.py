#!/usr/bin/env python3
"""The terminal a user chose in their desktop's settings opens, ahead of
x-terminal-emulator (Debian's alternative; terminator here), with Debian's
real terminals on a private Xvfb. One row per place a choice is written:

  - Cinnamon: GSettings org.cinnamon.desktop.default-applications.terminal
    exec, written with gsettings through dconf;
  - MATE: GSettings org.mate.applications-terminal exec, likewise;
  - KDE Plasma: kdeglobals [General] TerminalService, a desktop entry id;
  - the cross-desktop list of preferred terminals, xdg-terminals.list;
  - a terminal installed as a Flatpak, named by that list: its entry in the
    Flatpak exports' applications folder runs `flatpak run ...`. There is
    no Flatpak runtime here, so `flatpak` is a stand-in of the test's own,
    first on PATH, that writes down its arguments and runs the terminal
    named by --command= with the arguments meant for the application.

Each row runs in its own HOME, XDG_RUNTIME_DIR and D-Bus session (dconf
writes the keys into that HOME), and checks what the user sees: a new
window titled "Command Prompt - " and the folder, by the chosen terminal's
process, whose shell runs in the folder. The test is a subreaper and ends
every process it started by its process id.

Run by hand: PATHMOOR_BIN=build-test/pathmoor X_TITLES=build-test/tests/x_titles
python3 tests/e2e/desktop_terminal_e2e.py -v"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from proctools import (become_subreaper, end_descendants, pids_with_env, process_table, start_session_bus,
                       start_xvfb, stop_process, wait_for)

PATHMOOR = os.environ.get("PATHMOOR_BIN", "")
X_TITLES = os.environ.get("X_TITLES", "")
SKIP = 77
PREFIX = "Command Prompt - "
MARKER_VAR = "PATHMOOR_DESKTOP_ROW"
WINDOW_TIMEOUT = 30.0
_xvfb = None
_display = None

# The fake flatpak: "run", its options, the application's id, then the
# application's own arguments; it runs the --command= program with them.
FAKE_FLATPAK = r"""#!/bin/sh
printf '%%s\0' "$@" > '%s'
[ "$1" = run ] || exit 2
shift
cmd=
while [ $# -gt 0 ]; do
  case "$1" in
    --command=*) cmd=${1#--command=} ;;
    -*) ;;
    *) shift; break ;;
  esac
  shift
done
[ -n "$cmd" ] || exit 2
exec "$cmd" "$@"
"""


def windows():
    """{window id: title} of the viewable top-level windows (_NET_WM_NAME,
    else WM_NAME)."""
    out = subprocess.run([X_TITLES, _display], capture_output=True, text=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) != 6 or parts[1] != "viewable":
            continue
        _, _, wm_type, wm_hex, net_type, net_hex = parts
        kind, data = (net_type, net_hex) if net_type != "-" else (wm_type, wm_hex)
        if kind == "-" or data == "=":
            continue
        raw = bytes.fromhex(data)
        found[parts[0]] = raw.decode("utf-8", "replace") if kind == "UTF8_STRING" else raw.decode("latin-1")
    return found


class DesktopTerminalRow(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="pm-deskterm-")
        self.home = os.path.join(self.root, "home")
        self.runtime = os.path.join(self.root, "runtime")
        self.folder = os.path.join(self.root, "work dir")
        for d in (self.home, self.folder):
            os.makedirs(d)
        os.makedirs(self.runtime, mode=0o700)
        self.base_env = {"PATH": "/usr/bin:/bin", "DISPLAY": _display, "HOME": self.home,
                         "XDG_RUNTIME_DIR": self.runtime, "LANG": "C.UTF-8", "SHELL": "/bin/bash",
                         "USER": os.environ.get("USER", "root")}
        # GVfs is left out: the GTK terminals would start its daemons, whose
        # FUSE mount in the runtime folder outlives them; dconf stays.
        self.bus, self.bus_pid = start_session_bus(env=self.base_env, folder=os.path.join(self.root, "bus"),
                                                   hide_services=("org.gtk.vfs.",))
        self.base_env["DBUS_SESSION_BUS_ADDRESS"] = self.bus

    def tearDown(self):
        # Terminals first, then the bus and what it started (dconf-service).
        end_descendants({_xvfb.pid, self.bus_pid})
        stop_process(self.bus_pid)
        end_descendants({_xvfb.pid})
        # Should anything have mounted below the row's folders all the same.
        with open("/proc/mounts") as f:
            for mount in [line.split()[1] for line in f]:
                if mount.startswith(self.root + "/"):
                    subprocess.run(["fusermount", "-u", "-z", mount], check=False)
        shutil.rmtree(self.root, ignore_errors=True)

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        return path

    def gsettings_set(self, schema, key, value):
        # Through dconf and this row's bus, into this row's HOME.
        subprocess.run(["gsettings", "set", schema, key, value], env=self.base_env, check=True, timeout=30)
        got = subprocess.run(["gsettings", "get", schema, key], env=self.base_env, capture_output=True,
                             text=True, check=True, timeout=30).stdout.strip()
        self.assertEqual(got, "'%s'" % value)

    def expect_terminal(self, desktop, comm, title_suffix="", extra_env=None):
        """Runs pathmoor FOLDER; the new window's title and the shell's
        folder are checked, and the terminal's process name is comm."""
        marker = "%s-%d" % (comm, os.getpid())
        env = dict(self.base_env, XDG_CURRENT_DESKTOP=desktop, **{MARKER_VAR: marker})
        env.update(extra_env or {})
        before = set(windows())
        proc = subprocess.run([PATHMOOR, self.folder], env=env, cwd=self.root, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace", timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn("pathmoor:", proc.stderr)
        want = PREFIX + self.folder + title_suffix
        wid = wait_for(lambda: next((w for w, t in windows().items() if w not in before and t == want), None),
                       WINDOW_TIMEOUT, 0.1)
        self.assertIsNotNone(wid, "no window titled %r; new windows: %r" %
                             (want, {w: t for w, t in windows().items() if w not in before}))

        def shell():
            table = process_table()
            for pid in pids_with_env(MARKER_VAR, marker):
                if pid in table and table[pid][1] == "bash" and table.get(table[pid][0], (0, ""))[1] != "bash":
                    return pid
            return None

        pid = wait_for(shell, WINDOW_TIMEOUT, 0.1)
        self.assertIsNotNone(pid, "no shell started")
        self.assertEqual(os.readlink("/proc/%d/cwd" % pid), self.folder)
        table = process_table()
        comms = {table[p][1] for p in pids_with_env(MARKER_VAR, marker) if p in table}
        self.assertIn(comm, comms)
        self.assertNotIn("terminator", comms, "x-terminal-emulator opened")

    def test_cinnamon_gsettings(self):
        self.gsettings_set("org.cinnamon.desktop.default-applications.terminal", "exec", "xfce4-terminal")
        self.expect_terminal("X-Cinnamon", "xfce4-terminal")

    def test_mate_gsettings(self):
        self.gsettings_set("org.mate.applications-terminal", "exec", "lxterminal")
        self.expect_terminal("MATE", "lxterminal")

    def test_kde_terminal_service(self):
        # Plasma writes the entry's id; TerminalApplication stays unset.
        self.write("home/.config/kdeglobals", "[General]\nTerminalService=org.kde.konsole.desktop\n")
        self.expect_terminal("KDE", "konsole", title_suffix=" \u2014 Konsole")

    def test_xdg_terminals_list(self):
        self.write("home/.config/xdg-terminals.list", "# the user's own\nkitty.desktop\n")
        self.expect_terminal("LXQt", "kitty")

    def test_flatpak_entry(self):
        record = os.path.join(self.root, "flatpak-argv")
        fake = self.write("bin/flatpak", FAKE_FLATPAK % record)
        os.chmod(fake, 0o755)
        exports = os.path.join(self.home, ".local/share/flatpak/exports/share")
        self.write(os.path.join(exports, "applications/org.example.MateTerminal.desktop"),
                   "[Desktop Entry]\nType=Application\nName=MATE Terminal\nCategories=System;TerminalEmulator;\n"
                   "Exec=flatpak run --branch=stable --arch=x86_64 --command=mate-terminal "
                   "--file-forwarding org.example.MateTerminal @@u %U @@\n")
        self.write("home/.config/xdg-terminals.list", "org.example.MateTerminal.desktop\n")
        data_dirs = exports + ":/var/lib/flatpak/exports/share:/usr/local/share:/usr/share"
        self.expect_terminal("LXQt", "mate-terminal",
                             extra_env={"PATH": os.path.dirname(fake) + ":/usr/bin:/bin", "XDG_DATA_DIRS": data_dirs})
        with open(record, "rb") as f:
            argv = [a.decode() for a in f.read().split(b"\0")[:-1]]
        self.assertEqual(argv[:6], ["run", "--branch=stable", "--arch=x86_64", "--command=mate-terminal",
                                    "--file-forwarding", "org.example.MateTerminal"])
        # mate-terminal's own options follow, its own process among them.
        self.assertIn("--disable-factory", argv[6:])
        self.assertIn("--working-directory=" + self.folder, argv[6:])


def setUpModule():
    global _xvfb, _display
    become_subreaper()
    _xvfb, _display = start_xvfb()


def tearDownModule():
    end_descendants(set())


if __name__ == "__main__":
    tools = ["Xvfb", "dbus-daemon", "gsettings", "xfce4-terminal", "lxterminal", "konsole", "kitty",
             "mate-terminal", "x-terminal-emulator"]
    missing = [p for p in [PATHMOOR, X_TITLES] if not p or not os.access(p, os.X_OK)]
    missing += [t for t in tools if shutil.which(t) is None]
    missing += [f for f in ["/usr/libexec/dconf-service", "/usr/share/applications/org.kde.konsole.desktop",
                            "/usr/share/applications/kitty.desktop",
                            "/usr/share/glib-2.0/schemas/org.mate.applications-terminal.gschema.xml",
                            "/usr/share/glib-2.0/schemas/org.cinnamon.desktop.default-applications.gschema.xml"]
                if not os.path.exists(f)]
    if missing:
        print("desktop terminal rows: missing %s" % ", ".join(missing), file=sys.stderr)
        sys.exit(1 if os.environ.get("CI") else SKIP)
    unittest.main()
