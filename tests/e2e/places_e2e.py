#!/usr/bin/env python3
"""Drops of places that are not plain files (the trash, recent items, a
remote folder mounted by GVfs, the desktops' icons, places with no local
folder at all) on the real program under Xvfb, with GVfs running in a
desktop session of the test's own: its own HOME, XDG_RUNTIME_DIR and
session bus; sftp through an sshd of its own on 127.0.0.1, logging in the
test user pmtest-places with a key made for it.

Run by CTest (tests/places.cmake); each CTest test runs one class.
"""
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse

from dnd_e2e import Pathmoor
from proctools import (env_path, kill_and_reap, pids_with_env, read_stub_records, start_session_bus, stop_popen,
                       stop_process, wait_for)

SKIP = 77
TEST_USER = "pmtest-places"
NO_LOCAL = "pathmoor: the dropped object has no local folder: "


def tool(name):
    return shutil.which(name) or shutil.which(name, path="/usr/sbin:/usr/libexec")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


def fuse_mounts_under(folder):
    with open("/proc/self/mountinfo") as f:
        points = [line.split()[4] for line in f]
    return [p for p in points if p == folder or p.startswith(folder + "/")]


class Desktop:
    """A desktop session of its own: HOME, XDG_RUNTIME_DIR, a session bus
    (none with bus=False) and, once asked, GVfs's daemons on it."""

    def __init__(self, root, bus=True, extra_env=None):
        self.root = root
        self.home = os.path.join(root, "home")
        self.runtime = os.path.join(root, "run")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.env = {"HOME": self.home, "XDG_RUNTIME_DIR": self.runtime, "XDG_CONFIG_HOME": self.home + "/.config",
                    "XDG_DATA_HOME": self.home + "/.local/share", "XDG_CACHE_HOME": self.home + "/.cache",
                    }
        self.env.update(extra_env or {})
        # Empty, the address is no bus: the program is started with this
        # process's environment and these changes.
        self.env["DBUS_SESSION_BUS_ADDRESS"] = ""
        self.bus_pid = None
        base = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        if bus:
            base.update(self.env)
            address, self.bus_pid = start_session_bus(env=base)
            self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def run_env(self):
        env = {k: v for k, v in os.environ.items() if k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(self.env)
        return env

    def gio(self, *args, timeout=60, stdin=None):
        return subprocess.run(["gio", *args], env=self.run_env(), capture_output=True, text=True, timeout=timeout,
                              stdin=stdin if stdin is not None else subprocess.DEVNULL)

    def session_processes(self):
        """Everything started on this session: by the bus, or by GVfs."""
        return [p for p in pids_with_env("HOME", self.home) if p != os.getpid()]

    def end_fuse(self):
        """Unmounts GVfs's FUSE folder; its daemon then ends."""
        for point in reversed(fuse_mounts_under(self.runtime)):
            subprocess.run(["fusermount", "-u", "-z", point], capture_output=True)

    def close(self):
        self.end_fuse()
        if self.bus_pid:
            stop_process(self.bus_pid)
        kill_and_reap(self.session_processes())
        wait_for(lambda: not self.session_processes(), 10)


class Sshd:
    """An sshd of the test's own on 127.0.0.1 and a free port, with its own
    host key, letting in TEST_USER alone by the key made for it (offered
    by an ssh-agent of the test's own)."""

    def __init__(self, root):
        self.folder = os.path.join(root, "sshd")
        os.makedirs(self.folder)
        self.agent = self.proc = None
        self.made_privsep = False
        keygen = lambda name: subprocess.run(
            ["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", os.path.join(self.folder, name)], check=True)
        keygen("host_key")
        keygen("user_key")
        shutil.copy(os.path.join(self.folder, "user_key.pub"), os.path.join(self.folder, "authorized_keys"))
        os.chmod(os.path.join(self.folder, "authorized_keys"), 0o644)
        # sshd checks the folder it separates privileges in.
        if not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755)
            self.made_privsep = True
        for _ in range(5):
            self.port = free_port()
            config = os.path.join(self.folder, "sshd_config")
            with open(config, "w") as f:
                f.write("ListenAddress 127.0.0.1\nPort %d\nHostKey %s/host_key\nPidFile none\n"
                        "AuthorizedKeysFile %s/authorized_keys\nStrictModes no\nUsePAM no\n"
                        "PasswordAuthentication no\nKbdInteractiveAuthentication no\nAllowUsers %s\n"
                        "Subsystem sftp internal-sftp\n" % (self.port, self.folder, self.folder, TEST_USER))
            self.log = open(os.path.join(self.folder, "sshd.log"), "w+")
            self.proc = subprocess.Popen([tool("sshd"), "-D", "-e", "-f", config], stdout=self.log,
                                         stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            if wait_for(lambda: listening(self.port) or self.proc.poll() is not None, 20) and self.proc.poll() is None:
                break
            stop_popen(self.proc)
            self.log.close()
        else:
            raise AssertionError("sshd did not start")
        self.agent_socket = os.path.join(self.folder, "agent.sock")
        self.agent = subprocess.Popen(["ssh-agent", "-D", "-a", self.agent_socket], stdout=subprocess.DEVNULL,
                                      stdin=subprocess.DEVNULL)
        if not wait_for(lambda: os.path.exists(self.agent_socket), 10):
            raise AssertionError("ssh-agent did not start")
        subprocess.run(["ssh-add", "-q", os.path.join(self.folder, "user_key")], check=True,
                       env=dict(os.environ, SSH_AUTH_SOCK=self.agent_socket), capture_output=True)

    def user_processes(self):
        """The test user's processes: the sessions sshd made for GVfs."""
        uid = pwd.getpwnam(TEST_USER).pw_uid
        found = []
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                if os.stat("/proc/" + entry).st_uid == uid:
                    found.append(int(entry))
            except OSError:
                continue
        return found

    def close(self):
        for p in (self.proc, self.agent):
            if p is not None:
                stop_popen(p)
        # A session whose client has ended ends too; the user is this
        # test's alone, so whatever still runs as it is the test's.
        if not wait_for(lambda: not self.user_processes(), 10):
            kill_and_reap(self.user_processes())
        if self.made_privsep:
            shutil.rmtree("/run/sshd", ignore_errors=True)


def ensure_test_user():
    """TEST_USER, made when missing: no home, no password, but not locked
    (sshd refuses a locked account even a key)."""
    try:
        pwd.getpwnam(TEST_USER)
    except KeyError:
        subprocess.run(["useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", "-p", "*", TEST_USER],
                       check=True, capture_output=True)


def title_of(record):
    titles = [a for a in record["argv"] if a.startswith("Command Prompt - ")]
    return titles[0] if titles else None


class PlacesFixture(unittest.TestCase):
    def setUp(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="pm-places-"))
        self.closers = []

    def tearDown(self):
        for close in reversed(self.closers):
            close()
        shutil.rmtree(self.root, ignore_errors=True)

    def desktop(self, **kw):
        d = Desktop(self.root, **kw)
        self.closers.append(d.close)
        return d

    def start(self, desktop):
        # The stand-in terminal named as xterm is given the title, as xterm is.
        xterm = os.path.join(self.root, "bin", "xterm")
        os.makedirs(os.path.dirname(xterm), exist_ok=True)
        if not os.path.exists(xterm):
            os.symlink(env_path("STUB_TERMINAL"), xterm)
        program = Pathmoor(self.root, terminal=xterm, **desktop.env)
        self.closers.append(program.close)
        return program

    def drop_and_read(self, program, uri, count):
        """Drops uri; returns the session's record and the box's text
        (None when there was none)."""
        rc, lines = program.drop("--uri-list", uri + "\r\n")
        self.assertEqual(rc, 0, lines)
        self.assertIn("status accept=1 action=XdndActionCopy", lines)
        box_text = None
        found = wait_for(lambda: len(read_stub_records(program.records)) >= count or program.windows("PathmoorBox"),
                         20)
        self.assertTrue(found, "neither a session nor a box after dropping " + uri)
        if program.windows("PathmoorBox"):
            box, box_text, _ = program.error_box()
            self.assertTrue(program.dismiss(box))
        records = program.launches(count, 20)
        self.assertEqual(len(records), count, uri)
        return records[-1], box_text

    def stderr_lines(self, program):
        program.stderr.seek(0)
        return program.stderr.read().decode("utf-8", "replace").splitlines()


class LocalPlacesTest(PlacesFixture):
    """Places that have a local folder open a session there, titled with it."""

    def test_trash_recent_and_desktop_icons_open_their_folders(self):
        d = self.desktop()
        box = os.path.join(d.home, "box")
        os.makedirs(os.path.join(box, "old folder"))
        for name in ("old notes.txt", "recent.txt"):
            open(os.path.join(box, name), "w").close()
        r = d.gio("trash", os.path.join(box, "old notes.txt"), os.path.join(box, "old folder"))
        self.assertEqual(r.returncode, 0, r.stderr)
        trash_files = os.path.join(d.home, ".local/share/Trash/files")
        # A recently used file, as a desktop records it.
        recent_file = os.path.join(box, "recent.txt")
        with open(os.path.join(d.home, ".local/share/recently-used.xbel"), "w") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<xbel version="1.0" '
                    'xmlns:bookmark="http://www.freedesktop.org/standards/desktop-bookmarks" '
                    'xmlns:mime="http://www.freedesktop.org/standards/shared-mime-info">\n'
                    '<bookmark href="file://%s" added="2026-01-01T00:00:00Z" modified="2026-01-01T00:00:00Z" '
                    'visited="2026-01-01T00:00:00Z"><info><metadata owner="http://freedesktop.org">'
                    '<mime:mime-type type="text/plain"/><bookmark:applications><bookmark:application '
                    'name="gedit" exec="&apos;gedit %%u&apos;" modified="2026-01-01T00:00:00Z" count="1"/>'
                    '</bookmark:applications></metadata></info></bookmark>\n</xbel>\n'
                    % urllib.parse.quote(recent_file))
        recent = wait_for(lambda: [l for l in d.gio("list", "-u", "recent:///").stdout.split() if l], 20)
        self.assertTrue(recent, "GVfs lists no recent item")
        desktop_folder = os.path.join(d.home, "Desktop")
        os.makedirs(desktop_folder)
        open(os.path.join(desktop_folder, "on desktop.txt"), "w").close()

        program = self.start(d)
        cases = [
            ("trash:///old%20notes.txt", trash_files),
            ("trash:///old%20folder", os.path.join(trash_files, "old folder")),
            (recent[0], box),
            ("x-caja-desktop:///home", d.home),
            ("x-nemo-desktop:///home", d.home),
            ("x-nemo-desktop:///on%20desktop.txt", desktop_folder),
        ]
        for n, (uri, folder) in enumerate(cases, start=1):
            record, box_text = self.drop_and_read(program, uri, n)
            self.assertIsNone(box_text, uri)
            self.assertEqual((record["cwd"], title_of(record)), (folder, "Command Prompt - " + folder), uri)
        self.assertEqual([l for l in self.stderr_lines(program) if l.startswith("pathmoor:")], [])


class RemotePlacesTest(PlacesFixture):
    """A remote folder GVfs has mounted opens in its FUSE folder, also from
    a desktop's mount icon; once GVfs's FUSE daemon has ended, the same drop
    is said plainly to have no local folder."""

    def test_sftp_folder_through_gvfs_fuse(self):
        if os.geteuid() != 0:
            self.skipTest("sshd must run as root to let the test user in")
        if not os.path.exists("/dev/fuse") or not tool("sshd"):
            self.skipTest("no FUSE or no sshd")
        ensure_test_user()
        sshd = Sshd(self.root)
        self.closers.append(sshd.close)
        os.chmod(self.root, 0o711)
        remote = os.path.join(self.root, "remote", "deep dir")
        os.makedirs(remote)
        shutil.chown(remote, TEST_USER)
        d = self.desktop(extra_env={"SSH_AUTH_SOCK": sshd.agent_socket})
        server = "sftp://%s@127.0.0.1:%d" % (TEST_USER, sshd.port)
        r = d.gio("mount", server + "/")
        with open(os.path.join(sshd.folder, "sshd.log")) as log:
            self.assertEqual(r.returncode, 0, r.stderr + log.read())
        fuse_root = os.path.join(d.runtime, "gvfs", "sftp:host=127.0.0.1,port=%d,user=%s" % (sshd.port, TEST_USER))
        self.assertTrue(wait_for(lambda: os.path.isdir(fuse_root + remote), 20), "GVfs's FUSE folder is missing")
        mount_icon = "%s on 127.0.0.1.volume" % TEST_USER

        program = self.start(d)
        uri = server + urllib.parse.quote(remote)
        cases = [
            (uri + "/", fuse_root + remote),
            ("x-caja-desktop:///" + urllib.parse.quote(mount_icon), fuse_root),
        ]
        for n, (dropped, folder) in enumerate(cases, start=1):
            record, box_text = self.drop_and_read(program, dropped, n)
            self.assertIsNone(box_text, dropped)
            self.assertEqual((record["cwd"], title_of(record)), (folder, "Command Prompt - " + folder), dropped)

        # GVfs's FUSE daemon ends: the folder has no local path any more.
        d.end_fuse()
        self.assertTrue(wait_for(lambda: not fuse_mounts_under(d.runtime), 20))
        record, box_text = self.drop_and_read(program, uri, 3)
        self.assertEqual(box_text.splitlines()[0], "DosQueryPathInfo error: return code = 50")
        # The folder the last launch left is gone with the FUSE folder: the
        # session starts in a sound folder, never a stale one.
        self.assertIn(record["cwd"], ("/", d.home))
        self.assertEqual(title_of(record), "Command Prompt - " + uri)
        self.assertIn(NO_LOCAL + uri, self.stderr_lines(program))


class NoLocalFolderTest(PlacesFixture):
    """Places with no local folder: one code (50), one plain line on
    standard error naming what was dropped, and a session titled with it;
    without a session bus too, where GIO is not asked and no bus is
    started."""

    def check_no_local_folder(self, program, cases, first):
        open_at = first
        for n, uri in enumerate(cases, start=2):
            record, box_text = self.drop_and_read(program, uri, n)
            self.assertIsNotNone(box_text, uri)
            self.assertEqual(box_text.splitlines()[0], "DosQueryPathInfo error: return code = 50", uri)
            self.assertEqual(record["cwd"], open_at, uri)
            title = title_of(record)
            self.assertNotEqual(title, "Command Prompt - ", uri)
            self.assertTrue(uri.startswith(title[len("Command Prompt - "):]), (uri, title))
        errors = [l for l in self.stderr_lines(program) if l.startswith(NO_LOCAL)]
        self.assertEqual(errors, [NO_LOCAL + uri for uri in cases])

    def test_places_without_a_local_folder(self):
        d = self.desktop()
        archive = os.path.join(self.root, "a.tar")
        subprocess.run(["tar", "cf", archive, "-C", self.root, "home"], check=True)
        program = self.start(d)
        record, _ = self.drop_and_read(program, "file://" + urllib.parse.quote(self.root), 1)
        cases = ["computer:///", "trash:///", "tar:" + urllib.parse.quote(archive) + "/home",
                 "x-caja-desktop:///computer", "trash:///never%20there", "http://127.0.0.1:9/index.html"]
        self.check_no_local_folder(program, cases, self.root)

    def test_without_a_session_bus(self):
        d = self.desktop(bus=False)
        program = self.start(d)
        self.drop_and_read(program, "file://" + urllib.parse.quote(self.root), 1)
        self.check_no_local_folder(program, ["trash:///notes.txt", "sftp://host/dir"], self.root)
        # The home icon needs no bus.
        record, box_text = self.drop_and_read(program, "x-caja-desktop:///home", 4)
        self.assertEqual((record["cwd"], box_text), (d.home, None))
        # Neither a bus nor GVfs was started for the session.
        self.assertEqual([p for p in d.session_processes() if p != program.proc.pid], [])

    def test_a_bus_that_never_answers_holds_no_drop_for_long(self):
        # A session bus whose socket takes the connection and never says a
        # word: GIO waits on it for good, the drop only for its bound.
        silent = os.path.join(self.root, "silent-bus")
        listener = socket.socket(socket.AF_UNIX)
        listener.bind(silent)
        listener.listen(8)
        self.closers.append(listener.close)
        d = self.desktop(bus=False)
        d.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + silent
        program = self.start(d)
        self.drop_and_read(program, "file://" + urllib.parse.quote(self.root), 1)
        self.check_no_local_folder(program, ["trash:///held.txt", "recent:///0123"], self.root)
        # A plain folder dropped after them opens at once.
        record, box_text = self.drop_and_read(program, "file://" + urllib.parse.quote(d.home), 4)
        self.assertEqual((record["cwd"], box_text), (d.home, None))


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        sys.exit(SKIP)
    unittest.main()
