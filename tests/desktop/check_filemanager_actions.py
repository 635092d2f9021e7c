#!/usr/bin/python3
"""The file managers' "Open a Command Window Here" actions.

Each file is checked against its format: the KDE service menu with
desktop-file-validate, the file-manager action (libfm, Caja) and the Nemo
action with GLib's key-file parser, which those file managers read them
with, and the rules of their formats; the Nautilus extension through nautilus-python's own bindings.
Then each action's command line is expanded the way its file manager expands
it and run, with the real program and a stub terminal, on folders and files
whose names a shell would mangle: the terminal must start in the right folder
every time.

Environment: PATHMOOR_BIN (the program), STUB_TERMINAL (the stand-in terminal),
PATHMOOR_SRC (the source tree), PATHMOOR_NAUTILUS_EXT (the Nautilus
extension as the build configured it), PATHMOOR_TEST_DISPLAY.
With --latin1 alone, the Nautilus extension's test runs in a Latin-1 locale.
"""
import codecs
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import importlib.util

import gi

gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The end-to-end tests' helpers: waiting, and the stand-in terminal's record.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from proctools import read_stub_record, wait_for  # noqa: E402

SRC = os.environ.get("PATHMOOR_SRC", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SRC, "data", "filemanager")
SERVICE_MENU = os.path.join(DATA, "pathmoor-servicemenu.desktop")
FM_ACTION = os.path.join(DATA, "pathmoor.fma.desktop")
NEMO_ACTION = os.path.join(DATA, "pathmoor.nemo_action")
LABEL = "Open a Command Window Here"

# Names a shell would split, expand, glob or run; a name that reads as an
# option; quotes of both kinds; a name that is not ASCII.
HOSTILE_NAMES = [
    "plain",
    "two words",
    "Bob's files",
    'say "hi"',
    "$(touch pwned)",
    "`touch pwned`",
    "a;b&c|d",
    "*?[x]",
    "-n",
    "--help",
    "%f and %U",
    "d\u00e9j\u00e0 vu",
]
# Names that only some file managers pass on whole (see Nemo below).
AWKWARD_NAMES = ["back\\slash", "tab\there", "new\nline"]
# Names whose bytes are no UTF-8 text (Latin-1's "cafe" with its accent),
# or are UTF-8 that a Latin-1 locale reads as other characters: as Python
# holds file names, its file-system encoding with stray bytes kept.
FOREIGN_NAMES = [os.fsdecode(b"caf\xe9"), os.fsdecode("caf\u00e9 cr\u00e8me".encode())]
# The Latin-1 locale that --latin1 runs the Nautilus test in, made with
# localedef into a private folder (LOCPATH).
LATIN1 = "en_US.ISO-8859-1"


def keyfile(path):
    kf = GLib.KeyFile()
    kf.load_from_file(path, GLib.KeyFileFlags.NONE)
    return kf


class Launcher:
    """Runs argv as a file manager would (no shell) with the stand-in
    terminal, and gives the folder the terminal started in."""

    def __init__(self, tmp):
        self.tmp = tmp
        self.count = 0
        self.bindir = os.path.join(tmp, "bin")
        os.makedirs(self.bindir, exist_ok=True)
        link = os.path.join(self.bindir, "pathmoor")
        if not os.path.exists(link):
            os.symlink(os.environ["PATHMOOR_BIN"], link)
        self.env = dict(os.environ)
        self.env.pop("TMUX", None)
        self.env["PATH"] = self.bindir + os.pathsep + self.env.get("PATH", "/usr/bin:/bin")
        self.env["DISPLAY"] = os.environ["PATHMOOR_TEST_DISPLAY"]
        self.env["TERMINAL"] = os.environ["STUB_TERMINAL"]

    def run(self, argv, cwd=None):
        self.count += 1
        record = os.path.join(self.tmp, "record-%d" % self.count)
        env = dict(self.env, PATHMOOR_STUB_RECORD=record)
        proc = subprocess.run(argv, cwd=cwd or self.tmp, env=env, capture_output=True, timeout=30)
        if proc.returncode != 0:
            raise AssertionError("%r exited %d: %s" % (argv, proc.returncode, proc.stderr.decode(errors="replace")))
        started = wait_for(lambda: read_stub_record(record))
        if not started:
            raise AssertionError("%r started no terminal: %s" % (argv, proc.stderr.decode(errors="replace")))
        return started["cwd"]


class ActionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pathmoor-actions.")
        self.addCleanup(shutil.rmtree, self.tmp)
        self.tree = os.path.join(self.tmp, "tree")
        os.makedirs(self.tree)
        self.launcher = Launcher(self.tmp)

    def make_cases(self, names):
        """For each name: a folder of that name, and a file of that name in
        a folder of its own; with the folder the terminal must start in."""
        cases = []
        for i, name in enumerate(names):
            folder = os.path.join(self.tree, name)
            os.makedirs(folder)
            holder = os.path.join(self.tree, "holder %d" % i)
            os.makedirs(holder)
            f = os.path.join(holder, name)
            open(f, "w").close()
            cases.append((folder, folder))
            # Pathmoor cuts a file's path at its last slash or backslash (its
            # path rules take both as separators), so a file whose own name
            # holds a backslash is no case for the actions.
            if "\\" not in name:
                cases.append((f, holder))
        return cases

    def assert_started_in(self, cwd, want, what):
        self.assertEqual(cwd, want, "%s: the terminal started in %r, not %r" % (what, cwd, want))

    def assert_pathmoor_with(self, argv, path):
        """argv is pathmoor with the path as its one argument."""
        self.assertEqual(argv, ["pathmoor", path], "the path did not reach pathmoor as one argument")
        return argv

    def assert_opens(self, label, command_for, names=HOSTILE_NAMES):
        for path, want in self.make_cases(names):
            with self.subTest(action=label, path=path):
                argv = command_for(path)
                self.assert_started_in(self.launcher.run(argv), want, "%s: %r" % (label, argv))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "pwned")), "a name was run as a command")

    # -- KDE service menu (Dolphin) -----------------------------------------
    def test_service_menu_is_valid_and_passes_the_path(self):
        proc = subprocess.run(["desktop-file-validate", SERVICE_MENU], capture_output=True, text=True)
        # Type=Service is the KDE extension for service menus, which keep the
        # MimeType and Actions keys that the base format knows only for
        # applications; every other remark is a fault.
        allowed = ('key "MimeType" is present in group "Desktop Entry", but the type is "Service"',
                   'key "Actions" is present in group "Desktop Entry", but the type is "Service"')
        remarks = [line for line in (proc.stdout + proc.stderr).splitlines()
                   if line.strip() and not any(a in line for a in allowed)]
        self.assertEqual(remarks, [])
        kf = keyfile(SERVICE_MENU)
        self.assertEqual(kf.get_string("Desktop Entry", "Type"), "Service")
        mimes = kf.get_string_list("Desktop Entry", "MimeType")
        self.assertIn("inode/directory", mimes)
        self.assertIn("application/octet-stream", mimes)  # every file's type derives from it
        actions = [a for a in kf.get_string_list("Desktop Entry", "Actions") if a]
        self.assertEqual(len(actions), 1)
        group = "Desktop Action " + actions[0]
        self.assertEqual(kf.get_string(group, "Exec"), "pathmoor %f")
        self.assertTrue(kf.get_string(group, "Name"))

        # The action's Exec follows the desktop entry rules, which KIO and
        # GLib both implement: run it through GLib's launcher (gio launch).
        exec_line = kf.get_string(group, "Exec")
        app_file = os.path.join(self.tmp, "servicemenu-as-app.desktop")
        with open(app_file, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=x\nExec=%s\n" % exec_line)
        self.assert_opens("service menu", lambda path: ["gio", "launch", app_file, path],
                          HOSTILE_NAMES + AWKWARD_NAMES)

    # -- freedesktop file-manager action (PCManFM through libfm, Caja) --------
    def test_file_manager_action_follows_its_format_and_passes_the_path(self):
        kf = keyfile(FM_ACTION)
        self.assertEqual(kf.get_string("Desktop Entry", "Type"), "Action")
        self.assertTrue(kf.get_string("Desktop Entry", "Name"))
        profiles = [p for p in kf.get_string_list("Desktop Entry", "Profiles") if p]
        self.assertEqual(len(profiles), 1)
        group = "X-Action-Profile " + profiles[0]
        self.assertTrue(kf.has_group(group))
        self.assertEqual(kf.get_string_list(group, "MimeTypes"), ["all/all"])
        # Pathmoor takes a path, so the action is offered for local files
        # only; libfm's menu module crashes PCManFM at start on a Schemes
        # condition, so Capabilities says it.
        self.assertEqual(kf.get_string_list(group, "Capabilities"), ["Local"])
        self.assertEqual(kf.get_string(group, "SelectionCount"), "=1")
        for g in ("Desktop Entry", group):
            self.assertFalse("Schemes" in kf.get_keys(g)[0], "a Schemes key crashes PCManFM")
        # PCManFM labels the item with the Tooltip when there is one.
        self.assertEqual(kf.get_string("Desktop Entry", "Name"), LABEL)
        self.assertFalse("Tooltip" in kf.get_keys("Desktop Entry")[0], "PCManFM would show the Tooltip as the label")
        # One object, as with a drop; the count is written "=1".
        self.assertEqual(kf.get_string(group, "SelectionCount"), "=1")
        exec_line = kf.get_string(group, "Exec")
        self.assertEqual(exec_line, "pathmoor %f")
        for key in kf.get_keys("Desktop Entry")[0] + kf.get_keys(group)[0]:
            self.assertNotIn(key, ("Terminal", "ExecutionMode"), "the action must run pathmoor directly")

        def argv_for(path):
            # Both file managers put each %f in shell quotes and split the
            # line with GLib's parser (no shell runs it).
            ok, argv = GLib.shell_parse_argv(exec_line.replace("%f", GLib.shell_quote(path)))
            self.assertTrue(ok)
            return self.assert_pathmoor_with(argv, path)

        self.assert_opens("file-manager action", argv_for, HOSTILE_NAMES + AWKWARD_NAMES)

    # -- Nemo action ----------------------------------------------------------
    def test_nemo_action_follows_its_format_and_passes_the_path(self):
        kf = keyfile(NEMO_ACTION)
        group = "Nemo Action"
        self.assertEqual(kf.get_groups()[0], [group])
        for key in ("Name", "Exec", "Selection"):
            self.assertTrue(kf.get_string(group, key), key)
        self.assertEqual(kf.get_string(group, "Selection"), "s")
        self.assertEqual(kf.get_string_list(group, "Extensions"), ["any"])
        self.assertEqual(kf.get_string(group, "UriScheme"), "file")
        exec_line = kf.get_string(group, "Exec")
        self.assertEqual(exec_line, "pathmoor %F")
        # Nemo escapes quotes in a path, and spaces too when asked to, and
        # runs the line through GLib's parser. Quote= would wrap the path in
        # quotes, inside which an escaped quote is not taken back.
        self.assertTrue(kf.get_boolean(group, "EscapeSpaces"))
        self.assertNotIn("Quote", kf.get_keys(group)[0])

        def argv_for(path):
            escaped = path.replace("'", "\\'").replace('"', '\\"').replace(" ", "\\ ")
            ok, argv = GLib.shell_parse_argv(exec_line.replace("%F", escaped))
            self.assertTrue(ok)
            return self.assert_pathmoor_with(argv, path)

        # Older Nemo releases escape nothing else, so a backslash, a tab or a
        # line break in a name does not reach any action whole there (newer
        # ones escape those too); those names are left out.
        self.assert_opens("Nemo action", argv_for)

    # -- Nautilus extension ----------------------------------------------------
    def test_nautilus_extension_offers_the_item_and_passes_the_path(self):
        spec = importlib.util.spec_from_file_location("pathmoor_nautilus", os.environ["PATHMOOR_NAUTILUS_EXT"])
        ext = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(ext)
        menu = ext.PathmoorMenu()

        class Info:
            """What the extension reads of a Nautilus file."""
            def __init__(self, uri):
                self.location = Gio.File.new_for_uri(uri)

            def get_uri_scheme(self):
                return self.location.get_uri_scheme()

            def get_location(self):
                return self.location

        def local(path):
            return Info(Gio.File.new_for_path(path).get_uri())

        # The extension starts pathmoor itself, with this process's
        # environment: the one the launcher gives a file manager.
        saved = dict(os.environ)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved)))
        os.environ.update(self.launcher.env)

        def opened(items):
            self.assertEqual([i.get_property("label") for i in items], [LABEL])
            self.launcher.count += 1
            record = os.path.join(self.tmp, "record-%d" % self.launcher.count)
            os.environ["PATHMOOR_STUB_RECORD"] = record
            items[0].activate()
            started = wait_for(lambda: read_stub_record(record))
            self.assertTrue(started, "choosing the item started no terminal")
            return started["cwd"]

        if os.environ.get("PATHMOOR_LATIN1_RUN"):
            # The run in the Latin-1 locale is one only if Python reads names so.
            self.assertEqual(codecs.lookup(sys.getfilesystemencoding()).name, "iso8859-1")
        for path, want in self.make_cases(HOSTILE_NAMES + AWKWARD_NAMES + FOREIGN_NAMES):
            with self.subTest(path=path):
                self.assert_started_in(opened(menu.get_file_items([local(path)])), want, "item")
        # The folder's background: the folder itself.
        shown = os.path.join(self.tree, "two words")
        self.assert_started_in(opened(menu.get_background_items(local(shown))), shown, "background")
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "pwned")), "a name was run as a command")

        # Not offered where there is no local path or no single object.
        self.assertEqual(menu.get_file_items([Info("trash:///x"), ]), [])
        self.assertEqual(menu.get_background_items(Info("trash:///")), [])
        self.assertEqual(menu.get_file_items([local(shown), local(self.tree)]), [])
        self.assertEqual(menu.get_file_items([]), [])
        # Nor when no pathmoor can be found.
        os.environ["PATH"] = "/nonexistent"
        self.assertEqual(menu.get_file_items([local(shown)]), [])


def run_in_latin1():
    """Runs the Nautilus extension's test again under Latin-1, where Python
    reads every file name's bytes as Latin-1 text; its status."""
    with tempfile.TemporaryDirectory(prefix="pathmoor-latin1.") as locales:
        made = subprocess.run(["localedef", "-i", "en_US", "-f", "ISO-8859-1", os.path.join(locales, LATIN1)],
                              capture_output=True, text=True, timeout=120)
        if not os.path.isdir(os.path.join(locales, LATIN1)):
            sys.exit("FAIL: localedef made no %s locale (the locales package holds its sources): %s"
                     % (LATIN1, made.stdout + made.stderr))
        env = dict(os.environ, LOCPATH=locales, LC_ALL=LATIN1, PATHMOOR_LATIN1_RUN="1")
        test = "ActionsTest.test_nautilus_extension_offers_the_item_and_passes_the_path"
        return subprocess.run([sys.executable, os.path.abspath(__file__), "-v", test], env=env,
                              timeout=110).returncode


if __name__ == "__main__":
    for var in ("PATHMOOR_BIN", "STUB_TERMINAL", "PATHMOOR_TEST_DISPLAY"):
        if not os.environ.get(var):
            sys.exit("FAIL: %s is not set: run the tests through scripts/run-tests.sh" % var)
    if sys.argv[1:] == ["--latin1"]:
        sys.exit(run_in_latin1())
    unittest.main()
