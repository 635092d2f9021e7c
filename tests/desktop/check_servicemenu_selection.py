#!/usr/bin/python3
"""Dolphin's "Open a Command Window Here" takes one object, as the other
file managers' items do.

KDE's file library starts a service menu's `Exec=pathmoor %f` once for each
selected object, so an item offered for a selection of many would open a
terminal for every one of them. Pathmoor's service menu, installed as a
per-user install puts it, is read by KDE's own KFileItemActions (what Dolphin
builds its context menu with, through the probe kio_menu_probe): the item
must be offered for one file or one folder and for no selection of more. A
service menu of the test's own with no limit is offered for every selection:
the probe does see service menus for many objects.

Environment: KIO_MENU_PROBE (the probe; empty when it was not built: the
test is skipped), PATHMOOR_SRC (the source tree).
"""
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest

LABEL = "Open a Command Window Here"
CONTROL_LABEL = "Probe Control Item"
CONTROL_MENU = """[Desktop Entry]
Type=Service
MimeType=all/all;
X-KDE-ServiceTypes=KonqPopupMenu/Plugin
X-KDE-Priority=TopLevel
Actions=probe;

[Desktop Action probe]
Name=%s
Exec=true %%F
""" % CONTROL_LABEL


class ServiceMenuSelection(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="pathmoor-kio.")
        self.addCleanup(shutil.rmtree, self.tmp)
        home = os.path.join(self.tmp, "home")
        menus = os.path.join(home, ".local", "share", "kio", "servicemenus")
        os.makedirs(menus)
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(runtime, mode=0o700)
        # As a per-user install puts them: KIO runs a service menu in the
        # user's own folder only when it is executable.
        src = os.path.join(os.environ["PATHMOOR_SRC"], "data", "filemanager", "pathmoor-servicemenu.desktop")
        for name, text in (("pathmoor.desktop", open(src).read()), ("probe-control.desktop", CONTROL_MENU)):
            path = os.path.join(menus, name)
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("XDG_", "DBUS_", "KDE", "QT_", "DISPLAY", "WAYLAND_"))}
        self.env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                        XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="offscreen",
                        # No session bus: the library must not reach the desktop's.
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + os.path.join(self.tmp, "no-bus"))
        self.work = os.path.join(self.tmp, "work")
        os.makedirs(self.work)

    def actions_for(self, paths):
        proc = subprocess.run([os.environ["KIO_MENU_PROBE"]] + paths, env=self.env, capture_output=True,
                              timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace"))
        return proc.stdout.decode().splitlines()

    def make(self, name, folder=False):
        path = os.path.join(self.work, name)
        if folder:
            os.makedirs(path)
        else:
            open(path, "w").close()
        return path

    def test_offered_for_one_object_only(self):
        folder = self.make("a folder", folder=True)
        text = self.make("notes.txt")
        image = self.make("picture.png")
        many = [self.make("file %03d.txt" % i) for i in range(200)]
        # (case, selection, whether Pathmoor's item is offered)
        cases = [
            ("one folder", [folder], True),
            ("one text file", [text], True),
            ("one image", [image], True),
            ("two files", [text, image], False),
            ("a file and a folder", [text, folder], False),
            ("Select All on 200 files", many, False),
        ]
        for case, selection, offered in cases:
            with self.subTest(case=case):
                actions = self.actions_for(selection)
                self.assertIn(CONTROL_LABEL, actions, "the probe saw no service menu: %r" % actions)
                if offered:
                    # At the top of the menu, not in the Actions submenu.
                    self.assertIn(LABEL, actions)
                else:
                    self.assertFalse([a for a in actions if a.endswith(LABEL)],
                                     "offered for a selection of %d: %r" % (len(selection), actions))


if __name__ == "__main__":
    if not os.environ.get("KIO_MENU_PROBE"):
        print("SKIP: the KIO probe was not built (KF5 KIO's development files are missing; "
              "scripts/install-deps.sh --test installs them)")
        sys.exit(77)
    unittest.main()
