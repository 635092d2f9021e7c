#!/usr/bin/python3
"""Real file managers as drag sources on X11: mouse drags from their own
windows and from the desktop icons they draw onto the real Pathmoor window.

Usage: x11_drag_matrix.py ROW

Each row (ROWS below) runs one file manager (with its window manager, if
the row names one) on an Xvfb of its own, with its own HOME, runtime folder
and D-Bus session, on which GVfs starts by D-Bus activation as in a desktop
session. Pathmoor runs there with the stand-in terminal, which leaves a
record naming the folder of each launch. The pointer moves as a hand moves
it (xdotool: button down on the item, motion in steps, button up over the
window once Pathmoor has answered that it takes the drop).

A window row drags a folder, a file and a selection of three folders; a
desktop row a folder and a file. Each drop must open its folder, exactly
one launch per drop; the source must be told that the drop ended (an
accepted XdndFinished, which tests/tools/xdnd_watch.c sees go by), and the
next drag from the same running file manager must land too, so a source
left hanging shows. A bookmark row drags a side-pane bookmark, which
offers nothing Pathmoor reads: every answer must refuse it, nothing may
open and no box come up, and the next drag (the view's folder) must land.
Where an item lies: from the accessibility bus for a GTK window, from the
screen for Nautilus and a desktop icon (the pels that change when the item
is made), from the colours of their icons for a Qt window.

Environment: PATHMOOR_BIN, STUB_TERMINAL, XDND_WATCH (tests/tools) and
PATHMOOR_X11_DRAG_SHOTS (where a failing row leaves its screenshot). Exits
77 when the row's programs are not installed.
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctools as pt  # noqa: E402

SKIP = 77
MARKER = "PATHMOOR_X11_DRAG_MATRIX"
TEST_USER = "pmtest-xdrag"
SCREEN = (1280, 1024)
# The view's items: a folder, a file and three folders to select together.
FOLDER = "sub dir"
FILE = "zed notes é.txt"  # sorts after the folders, as folders first or not
TRIO = ("trio 1", "trio 2", "trio 3")
# A side pane's bookmark: its label, and the folder it names.
MARK = "pm mark"
MARKED = "marked place"
# What Pathmoor reads from a drag (its table of readable types); a drag
# that offers none of these must be refused.
READABLE = ("text/uri-list", "x-special/gnome-copied-files", "UTF8_STRING", "text/plain;charset=utf-8",
            "text/plain;charset=UTF-8", "STRING", "text/plain")
ROLES = ("table cell", "list item", "icon", "tree item", "label")


def prepare_thunar(home):
    # Its icon view shows no items on the accessibility bus; its list view
    # does.
    folder = os.path.join(home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "thunar.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<channel name="thunar" version="1.0">\n'
                '  <property name="last-view" type="string" value="ThunarDetailsView"/>\n</channel>\n')


def prepare_dolphin(home):
    prepare_qt_icons(home)
    # Its details view, where a press on an icon starts a drag.
    with open(os.path.join(home, ".config", "dolphinrc"), "a") as f:
        f.write("[General]\nGlobalViewProps=true\n")
    props = os.path.join(home, ".local", "share", "dolphin", "view_properties", "global")
    os.makedirs(props, exist_ok=True)
    with open(os.path.join(props, ".directory"), "w") as f:
        f.write("[Dolphin]\nViewMode=1\nVersion=4\n")


# Qt draws a file's icon only from an icon theme, and takes the theme's
# name from the desktop's settings: KDE's, read when Qt sees a KDE session.
QT_ICONS = {"XDG_CURRENT_DESKTOP": "KDE", "KDE_FULL_SESSION": "true", "KDE_SESSION_VERSION": "5"}
# The icons of the Qt rows' theme: a folder's and a text file's, each one
# plain colour found nowhere else on the screen, so one look finds every
# item and the order of the view tells which is which.
FOLDER_COLOUR = (0x10, 0x20, 0xf0)
FILE_COLOUR = (0xf0, 0x20, 0x10)
ICON_NAMES = {FOLDER_COLOUR: ("folder", "inode-directory"), FILE_COLOUR: ("text-plain", "text-x-generic")}


def png(colour, size=48):
    """A size x size PNG of one colour."""
    import struct
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(colour) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def prepare_qt_icons(home):
    theme = os.path.join(home, ".local", "share", "icons", "pm-icons")
    os.makedirs(os.path.join(theme, "icons"))
    with open(os.path.join(theme, "index.theme"), "w") as f:
        f.write("[Icon Theme]\nName=pm-icons\nInherits=hicolor\nDirectories=icons\n\n"
                "[icons]\nSize=48\nMinSize=16\nMaxSize=256\nType=Scalable\n")
    for colour, names in ICON_NAMES.items():
        for name in names:
            with open(os.path.join(theme, "icons", name + ".png"), "wb") as f:
                f.write(png(colour))
    # Double-click to open, so a click selects (a single-click desktop, as
    # KDE's is by default, would open the folder under the first click of
    # a selection).
    with open(os.path.join(home, ".config", "kdeglobals"), "a") as f:
        f.write("[KDE]\nSingleClick=false\n[Icons]\nTheme=pm-icons\n")


def prepare_pcmanfm(home):
    # Its icon view shows no items on the accessibility bus; its list view
    # does.
    folder = os.path.join(home, ".config", "pcmanfm", "default")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "pcmanfm.conf"), "w") as f:
        f.write("[ui]\nview_mode=list\n")


def prepare_pcmanfm_desktop(home):
    # Its desktop shows the desktop folder's items only with a profile
    # whose desktop manager is on; without one it draws the wallpaper alone.
    folder = os.path.join(home, ".config", "pcmanfm", "default")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "desktop-items-0.conf"), "w") as f:
        f.write("[*]\nwallpaper_mode=color\ndesktop_bg=#204060\ndesktop_fg=#ffffff\nshow_wm_menu=0\n")


# Each row: the file manager's command (a window row is given the folder to
# show), the window manager to run first (if any), extra environment,
# services its bus must not offer, programs it needs, whether it is a
# desktop, whether it runs as the test user, and what to do to its home
# before it starts.
ROWS = {
    "thunar": dict(argv=["thunar"], wm=["xfwm4", "--compositor=off"], prepare=prepare_thunar),
    "caja": dict(argv=["caja", "--no-desktop"], wm=["marco", "--no-composite"]),
    # Its icon view shows no items on the accessibility bus; its list view
    # does.
    "nemo": dict(argv=["nemo"], gsettings=[("org.nemo.preferences", "default-folder-viewer", "list-view")]),
    # GTK 4's OpenGL renderer without a GPU keeps a core busy; the file
    # indexer it would start on the bus would index the whole home.
    "nautilus": dict(argv=["nautilus", "--new-window"], env={"GDK_BACKEND": "x11", "GSK_RENDERER": "cairo"},
                     find="screen"),
    # The Qt windows' items are found on the screen by their icons' colours
    # (prepare_qt_icons): the Qt bridge of the accessibility bus came too
    # late on a busy machine.
    "dolphin": dict(argv=["dolphin", "--new-window"], env=dict(QT_ICONS, QT_QPA_PLATFORM="xcb"), find="colour",
                    prepare=prepare_dolphin),
    "pcmanfm-qt": dict(argv=["pcmanfm-qt"], env=dict(QT_ICONS, QT_QPA_PLATFORM="xcb"), find="colour",
                       prepare=prepare_qt_icons),
    # A bookmark dragged from the side pane, then the view's folder. The
    # bookmark's types are those it offers (checked), none of them readable.
    "thunar-bookmark": dict(argv=["thunar"], wm=["xfwm4", "--compositor=off"], prepare=prepare_thunar,
                            bookmark=["GTK_TREE_MODEL_ROW"]),
    "caja-bookmark": dict(argv=["caja", "--no-desktop"], wm=["marco", "--no-composite"],
                          bookmark=["GTK_TREE_MODEL_ROW"]),
    "nemo-bookmark": dict(argv=["nemo"], gsettings=[("org.nemo.preferences", "default-folder-viewer", "list-view")],
                          bookmark=["GTK_TREE_MODEL_ROW"]),
    # GTK 2 speaks on the accessibility bus only through this module.
    "pcmanfm": dict(argv=["pcmanfm"], env={"GTK_MODULES": "gail:atk-bridge"}, prepare=prepare_pcmanfm),
    "xfdesktop": dict(argv=["xfdesktop"], wm=["xfwm4", "--compositor=off"], desktop=True, sideways=True),
    "caja-desktop": dict(argv=["caja", "--force-desktop", "-n"], wm=["marco", "--no-composite"], desktop=True),
    "pcmanfm-desktop": dict(argv=["pcmanfm", "--desktop"], desktop=True, prepare=prepare_pcmanfm_desktop),
    "pcmanfm-qt-desktop": dict(argv=["pcmanfm-qt", "--desktop"], env={"QT_QPA_PLATFORM": "xcb"}, desktop=True),
    # nemo-desktop will not run as root.
    "nemo-desktop": dict(argv=["nemo-desktop"], desktop=True, user=True, needs=["nemo"]),
}


def test_user():
    """(uid, gid) of the test user, created when missing."""
    try:
        entry = pwd.getpwnam(TEST_USER)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/bin/sh", TEST_USER], capture_output=True, text=True, timeout=60)
        if r.returncode not in (0, 9):  # 9: made meanwhile by another run
            raise RuntimeError("useradd failed: " + r.stderr)
        entry = pwd.getpwnam(TEST_USER)
    return entry.pw_uid, entry.pw_gid


def parse_watch(line):
    """One line of xdnd_watch as a dict: kind, client, and the fields of
    that kind; None for a line that is no event."""
    f = line.split()
    if not f or f[0] not in ("send", "convert", "own"):
        return None
    ev = {"kind": f[0], "client": int(f[1], 16)}
    if f[0] == "send" and len(f) >= 11 and f[3] == "ClientMessage":
        ev.update(dest=int(f[2], 16), type=f[4], window=int(f[5], 16), l=[int(v, 16) for v in f[6:11]])
    elif f[0] == "send":
        ev.update(dest=int(f[2], 16), type=f[3])
    elif f[0] == "own" and len(f) >= 5:
        ev.update(owner=int(f[2], 16), selection=f[3])
    elif f[0] == "convert" and len(f) >= 7:
        ev.update(requestor=int(f[2], 16), selection=f[3], target=f[4])
    return ev


class Watch:
    """xdnd_watch on the row's display: what the drag's parties send. It
    writes to a file, read as it grows, so it never waits for this test
    (and the server never holds data for it)."""

    def __init__(self, display, log_path):
        self.path = log_path
        self.offset = 0
        self.partial = b""
        self.events = []
        with open(log_path, "wb") as out:
            self.proc = subprocess.Popen([pt.env_path("XDND_WATCH"), display], stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=subprocess.STDOUT)
        self.lines = []
        if not pt.wait_for(lambda: self.poll() or "ready" in self.lines, 30, 0.1):
            self.close()
            raise AssertionError("xdnd_watch did not start: %r" % self.lines)

    def poll(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        *done, self.partial = (self.partial + data).split(b"\n")
        for raw in done:
            line = raw.decode("utf-8", "replace")
            self.lines.append(line)
            ev = parse_watch(line)
            if ev:
                self.events.append(ev)

    def since(self, mark):
        self.poll()
        return self.events[mark:]

    def mark(self):
        self.poll()
        return len(self.events)

    def wait(self, mark, what, timeout):
        """The first event since mark for which what(event) holds, waited
        for; None after timeout seconds."""
        def find():
            return next((e for e in self.since(mark) if what(e)), None)
        return pt.wait_for(find, timeout, 0.05)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


def is_message(ev, kind, dest=None):
    return ev.get("type") == kind and (dest is None or ev["dest"] == dest)


class X11DragMatrix(unittest.TestCase):
    row = None  # set from the command line

    def setUp(self):
        self.spec = ROWS[self.row]
        self.tmp = os.path.realpath(tempfile.mkdtemp(prefix="pm-x11drag-%s." % self.row))
        self.addCleanup(shutil.rmtree, self.tmp, True)
        self.marker = uuid.uuid4().hex
        self.procs = []
        self.bus_pid = None
        self.addCleanup(self.end_everything)
        self.user = test_user() if self.spec.get("user") and os.geteuid() == 0 else None
        self.home = os.path.join(self.tmp, "home")
        runtime = os.path.join(self.tmp, "run")
        self.records = os.path.join(self.tmp, "records")
        for d in (self.home, runtime, self.records):
            os.makedirs(d, mode=0o700)
        # What the session puts in TMPDIR (the bus's socket, the indexer's
        # files) goes with the row's folder.
        tmpdir = pt.session_tmpdir(self.tmp)
        self.xvfb, disp = pt.start_xvfb("%dx%dx24" % SCREEN)
        self.display = disp
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GTK_", "QT_", "KDE", "TMUX", "TERMINAL",
                                    "SESSION_MANAGER", "AT_SPI"))}
        env.update(HOME=self.home, DISPLAY=disp, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   PATH="/usr/bin:/bin", SHELL="/bin/sh", LANG="C.UTF-8", LC_ALL="C.UTF-8", TMPDIR=tmpdir,
                   **{MARKER: self.marker},
                   # Qt speaks on the accessibility bus only when told to.
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        os.makedirs(env["XDG_CONFIG_HOME"])
        if self.spec.get("prepare"):
            self.spec["prepare"](self.home)
        if self.user:
            for root, dirs, files in os.walk(self.tmp):
                for name in [root] + [os.path.join(root, n) for n in dirs + files]:
                    if not name.startswith(self.records):
                        os.lchown(name, *self.user)
            os.chmod(self.tmp, 0o755)
        hidden = self.spec.get("hide", ())
        # The bus is started without the display, as a login starts it
        # before the desktop: what it activates (GVfs and the like) finds
        # no display to open.
        bus_env = {k: v for k, v in env.items() if k != "DISPLAY"}
        address, self.bus_pid = pt.start_session_bus(
            bus_env, os.path.join(self.tmp, "bus") if hidden else None, hidden, **self.as_user())
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        env.update(self.spec.get("env", {}))
        self.env = env
        for key in self.spec.get("gsettings", []):
            subprocess.run(["gsettings", "set", *key], env=env, capture_output=True, timeout=60, check=True,
                           **self.as_user())
        self.watch = Watch(disp, os.path.join(self.tmp, "watch.log"))
        self.addCleanup(self.watch.close)
        if self.spec.get("wm"):
            self.popen(self.spec["wm"], "wm")
            pt.wait_or_fail("the window manager", self.wm_running, 60, 0.2)

    def as_user(self):
        return dict(user=self.user[0], group=self.user[1], extra_groups=[]) if self.user else {}

    def popen(self, argv, name, env=None, user=True):
        log = open(os.path.join(self.tmp, name + ".log"), "w")
        kw = self.as_user() if user else {}
        p = subprocess.Popen(argv, env=env or self.env, cwd=self.home, stdin=subprocess.DEVNULL, stdout=log,
                             stderr=subprocess.STDOUT, start_new_session=True, **kw)
        log.close()
        self.procs.append(p)
        return p

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True,
                              timeout=30).stdout

    def wm_running(self):
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, capture_output=True,
                             text=True, timeout=30).stdout
        return "window id" in out

    def end_everything(self):
        for p in reversed(self.procs):
            pt.stop_popen(p, timeout=3, group=True)
        # What the bus started (GVfs with its mount in the runtime folder,
        # the accessibility bus, the file manager's helpers, the indexer)
        # carries the row's marker: it ends as at a log-out, the bus last,
        # and the row's folder goes with what it mounted.
        try:
            pt.end_session(lambda: pt.pids_with_env(MARKER, self.marker), buses=[self.bus_pid], folders=[self.tmp])
        finally:
            pt.stop_popen(self.xvfb)
            pt.end_descendants()

    # Pathmoor.

    def start_pathmoor(self):
        env = {k: v for k, v in self.env.items() if not k.startswith("QT_")}
        env.update(TERMINAL=pt.env_path("STUB_TERMINAL"), PATHMOOR_STUB_RECORD=self.records + "/")
        self.pathmoor = self.popen([pt.env_path("PATHMOOR_BIN")], "pathmoor", env=env, user=False)
        found = pt.wait_for(lambda: self.windows_of(self.pathmoor.pid, "Pathmoor"), 60, 0.2)
        self.assertTrue(found, "Pathmoor's window did not appear")
        self.target = int(found[0])
        geo = self.geometry(self.target)
        self.target_point = (geo[0] + geo[2] // 2, geo[1] + geo[3] // 2)

    def windows_of(self, pid, wm_class):
        out = self.xdo("search", "--onlyvisible", "--pid", pid, "--class", "^%s$" % wm_class)
        return out.split()

    def main_window(self, pid):
        """(window, geometry) of the largest shown window of process pid;
        None when it shows none. A window that goes meanwhile (a tooltip)
        is passed over."""
        best = None
        for w in self.xdo("search", "--onlyvisible", "--pid", pid, "").split():
            try:
                g = self.geometry(w)
            except KeyError:
                continue
            if best is None or g[2] * g[3] > best[1][2] * best[1][3]:
                best = (w, g)
        return best

    def geometry(self, window):
        """(x, y, width, height) of window on the screen."""
        out = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                             timeout=30).stdout
        v = {}
        for line in out.splitlines():
            key, _, value = line.strip().partition(":")
            v[key] = value.strip()
        return (int(v["Absolute upper-left X"]), int(v["Absolute upper-left Y"]), int(v["Width"]),
                int(v["Height"]))

    def launches(self):
        return pt.read_stub_records(self.records)

    def screenshot(self, name):
        path = os.path.join(self.tmp, name)
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=60)
        return path

    def keep_screenshot(self, what):
        folder = os.environ.get("PATHMOOR_X11_DRAG_SHOTS")
        if folder:
            os.makedirs(folder, exist_ok=True)
            shutil.copyfile(self.screenshot("fail.png"), os.path.join(folder, "%s-%s.png" % (self.row, what)))
            for log in (self.row, "pathmoor", "wm", "watch"):
                if os.path.exists(os.path.join(self.tmp, log + ".log")):
                    shutil.copyfile(os.path.join(self.tmp, log + ".log"),
                                    os.path.join(folder, "%s-%s.%s.log" % (self.row, what, log)))

    # The drag.

    def drag(self, start, what, want, select=None):
        """Drags from screen point start onto Pathmoor's window and lets go
        once Pathmoor has accepted; checks the drop opened one folder, one
        of want, and that the source heard an accepted XdndFinished.
        select, if given, is clicked (the first plainly, the rest with
        Ctrl) before the drag."""
        before = len(self.launches())
        for attempt in range(3):
            if self.spec.get("wm") and not self.spec.get("desktop"):
                # A press that gives a window the focus starts no drag
                # under some window managers: the source has it first.
                main = self.main_window(self.fm.pid)
                if main:
                    self.xdo("windowactivate", "--sync", main[0])
            if select:
                self.xdo("mousemove", "--sync", *select[0])
                self.xdo("click", "1")
                for point in select[1:]:
                    self.xdo("mousemove", "--sync", *point)
                    self.xdo("keydown", "ctrl")
                    self.xdo("click", "1")
                    self.xdo("keyup", "ctrl")
            mark = self.watch.mark()
            sx, sy = start
            self.xdo("mousemove", "--sync", sx, sy)
            self.xdo("mousedown", "1")
            try:
                # Past every toolkit's threshold in small steps; sideways
                # first, where a desktop starts no drag on a move straight
                # down.
                for d in (3, 6, 10, 14, 18, 24, 30):
                    self.xdo("mousemove", sx + d, sy + (d // 3 if self.spec.get("sideways") else d))
                began = self.watch.wait(mark, lambda e: e["kind"] == "own" and e["selection"] == "XdndSelection",
                                        15)
                if began is None:
                    continue  # no drag: the press was taken as a click
                # Towards the window in steps, then over it until it takes
                # the drag.
                tx, ty = self.target_point

                def towards_target():
                    for i in range(1, 9):
                        self.xdo("mousemove", (sx + 30) + (tx - sx - 30) * i // 8,
                                 (sy + 30) + (ty - sy - 30) * i // 8)
                towards_target()
                accepted = None
                for wiggle in range(60):
                    if wiggle % 15 == 14 and not self.offered(mark):
                        # The source has not offered the drag to the window
                        # (its drag was not ready as the pointer came in):
                        # out and in again, as a hand would.
                        self.xdo("mousemove", sx + 30, sy + 30)
                        towards_target()
                    self.xdo("mousemove", tx + wiggle % 2, ty)
                    accepted = self.watch.wait(mark, lambda e: is_message(e, "XdndStatus") and
                                               e["l"][0] == self.target and e["l"][1] & 1, 0.5)
                    if accepted:
                        break
            finally:
                self.xdo("mouseup", "1")
            if began is None:
                continue
            if accepted is None and not self.offered(mark):
                # Nothing of this drag reached Pathmoor, so its release
                # could not have dropped anything there: drag again.
                print("%s: the drag of %s never reached the window, dragging again: %r"
                      % (self.row, what, self.watch.since(mark)), file=sys.stderr)
                continue
            self.assertIsNotNone(accepted, "%s: Pathmoor never accepted the drag of %s: %r"
                                 % (self.row, what, self.watch.since(mark)))
            source = accepted["dest"]
            dropped = self.watch.wait(mark, lambda e: is_message(e, "XdndDrop", self.target), 30)
            self.assertIsNotNone(dropped, "%s: no XdndDrop for %s" % (self.row, what))
            finished = self.watch.wait(mark, lambda e: is_message(e, "XdndFinished", source), 30)
            got = pt.wait_for(lambda: self.launches()[before:], 60, 0.1)
            self.assertEqual(len(got), 1, "%s: %s: launches %r" % (self.row, what, got))
            self.assertIn(got[0]["cwd"], want, "%s: %s opened another folder" % (self.row, what))
            self.assertIsNotNone(finished, "%s: the source of %s was never told the drop ended: %r"
                                 % (self.row, what, self.watch.since(mark)))
            self.assertEqual((finished["l"][0], finished["l"][1] & 1), (self.target, 1),
                             "%s: %s ended as not accepted" % (self.row, what))
            return
        self.fail("%s: no drag of %s began in three tries" % (self.row, what))

    def offered(self, mark):
        """Whether the source has sent the window any message of the drag
        since mark."""
        return self.watch.wait(mark, lambda e: e.get("type", "").startswith("Xdnd")
                               and e.get("dest") == self.target, 0) is not None

    # Where the items are.

    def atspi(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi
        os.environ.update(DISPLAY=self.display, DBUS_SESSION_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"],
                          XDG_RUNTIME_DIR=self.env["XDG_RUNTIME_DIR"])
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        Atspi.init()
        return Atspi

    def item_places(self, pid, names):
        """{name: screen point} of the showing view items of process pid
        named names, once all are shown; None meanwhile. The accessibility
        bus gives each item's extents; GTK 4 gives them in its window, so
        they are moved by where the window's frame is on the screen."""
        lib = self.atspi_lib
        desktop = lib.get_desktop(0)
        app = None
        for i in range(desktop.get_child_count()):
            a = desktop.get_child_at_index(i)
            try:
                if a is not None and a.get_process_id() == pid:
                    app = a
            except Exception:  # an application leaving meanwhile
                continue
        if app is None:
            return None
        found, frame = {}, None
        todo = [app]
        try:
            while todo:
                acc = todo.pop()
                role = acc.get_role_name()
                if role == "frame" and frame is None:
                    frame = acc.get_extents(lib.CoordType.SCREEN)
                if role in ROLES and acc.get_name() in names:
                    e = acc.get_extents(lib.CoordType.SCREEN)
                    if e.width > 0 and e.height > 0 and acc.get_name() not in found:
                        found[acc.get_name()] = e
                    continue
                if role in ("menu bar", "tool bar", "push button", "scroll bar", "text", "entry"):
                    continue
                todo.extend(c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count())) if c)
        except Exception:  # the view changing meanwhile
            return None
        if len(found) < len(names) or frame is None:
            return None
        windows = [w for w in self.xdo("search", "--onlyvisible", "--pid", pid, "").split()]
        best = max((self.geometry(w) for w in windows), key=lambda g: g[2] * g[3], default=None)
        dx = dy = 0
        if best and abs(frame.x - best[0]) + abs(frame.y - best[1]) > 4 and frame.x == 0 and frame.y == 0:
            dx, dy = best[0], best[1]  # extents in the window, not on the screen
        # An item's icon stands in its upper part.
        return {n: (e.x + dx + e.width // 2, e.y + dy + min(e.height // 3, 40)) for n, e in found.items()}

    @staticmethod
    def cpu_ticks(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # user and system time
        except (OSError, IndexError, ValueError):
            return None

    def wait_idle(self, p, timeout=120, looks=2):
        """Waits until process p has used almost no processor time for
        looks half-second looks in a row, as a file manager that has read
        its folder; at most timeout seconds."""
        last = [self.cpu_ticks(p.pid), 0]

        def idle():
            now = self.cpu_ticks(p.pid)
            if now is None or last[0] is None:
                return True
            last[1] = last[1] + 1 if now - last[0] <= 2 else 0
            last[0] = now
            return last[1] >= looks
        pt.wait_for(idle, timeout, 0.5)

    def new_icon_place(self, make):
        """Makes an item with make() and returns the screen point of its
        icon: the largest patch of pels that changed as it showed (the
        icon; its label's letters and a status bar's count are small
        patches)."""
        before = self.screenshot("before.png")
        make()

        def changed():
            after = self.screenshot("after.png")
            diff = os.path.join(self.tmp, "diff.png")
            if subprocess.run(["compare", "-fuzz", "10%", before, after, "-compose", "src", "-highlight-color",
                               "white", "-lowlight-color", "black", diff],
                              capture_output=True, timeout=60).returncode not in (0, 1):
                return None
            out = subprocess.run(["convert", diff, "-threshold", "50%", "-define",
                                  "connected-components:verbose=true", "-connected-components", "8", "null:"],
                                 capture_output=True, text=True, timeout=60).stdout
            best = None
            for line in out.splitlines():
                # "ID: WxH+X+Y CX,CY AREA COLOUR"
                f = line.split()
                if len(f) < 5 or not f[0].endswith(":") or "255" not in f[4] and "white" not in f[4]:
                    continue
                try:
                    size, x, y = f[1].split("+")
                    w, h = (int(v) for v in size.split("x"))
                    area = int(float(f[3]))
                except ValueError:
                    continue
                if w >= 16 and h >= 16 and (best is None or area > best[0]):
                    best = (area, int(x), int(y), w, h)
            if best:
                return best[1:]
            # No icon drawn (a desktop without an icon theme): the label,
            # the whole of what changed.
            box = subprocess.run(["convert", diff, "-threshold", "50%", "-trim", "-format", "%w %h %X %Y", "info:"],
                                 capture_output=True, text=True, timeout=60).stdout.split()
            if len(box) == 4 and not box[2].startswith("-") and int(box[0]) >= 8 and int(box[1]) >= 6:
                return int(box[2]), int(box[3]), int(box[0]), int(box[1])
            return None
        # A view draws a new item when its folder monitor tells it, and
        # may draw it in steps: the patch counts once it stays the same.
        seen = [None]

        def settled():
            now = changed()
            same = now is not None and now == seen[0]
            seen[0] = now
            return now if same else None
        x, y, w, h = pt.wait_or_fail("%s to show the new item" % self.row, settled, 90, 1.0)
        return x + w // 2, y + h // 2

    # The rows.

    def make(self, path, folder):
        if folder:
            os.makedirs(path)
        else:
            with open(path, "w") as f:
                f.write("x\n")
        if self.user:
            os.chown(path, *self.user)

    def test_drags_land_and_end(self):
        try:
            if self.spec.get("desktop"):
                self.desktop_row()
            elif self.spec.get("bookmark"):
                self.bookmark_row()
            else:
                self.window_row()
        except AssertionError:
            self.keep_screenshot("failed")
            raise

    def window_row(self):
        view = os.path.join(self.home, "drag view")
        self.make(view, True)
        names = (FOLDER,) + TRIO + (FILE,)
        if self.spec.get("find") == "screen":
            places = self.places_on_screen(view, names)
        elif self.spec.get("find") == "colour":
            places = self.places_by_colour(view, names)
        else:
            places = self.places_on_bus(view, names)
        fm = self.fm
        on_bus = self.spec.get("find") not in ("screen", "colour")

        def where():
            # Read again before each drag where the bus says it: the view
            # may have been laid out anew since.
            return (self.settled_places(fm, names, 60) or places) if on_bus else places
        # Each drag after the first also shows that the source heard the
        # one before end.
        self.drag(where()[FOLDER], "the folder", [os.path.join(view, FOLDER)])
        self.drag(where()[FILE], "the file", [view])
        now = where()
        self.drag(now[TRIO[2]], "three folders", [os.path.join(view, n) for n in TRIO],
                  select=[now[n] for n in TRIO])
        self.drag(where()[FOLDER], "the folder again", [os.path.join(view, FOLDER)])
        self.assertIsNone(fm.poll(), "%s ended after the drags" % self.row)
        self.assert_no_stray_launch(4)

    def places_on_bus(self, view, names, also=()):
        """Makes the items, starts the file manager on view and finds them
        (and the items named also, shown elsewhere in its window) on the
        accessibility bus."""
        for name in names:
            self.make(os.path.join(view, name), name != FILE)
        names = tuple(names) + tuple(also)
        self.atspi_lib = self.atspi()
        self.fm = fm = self.popen(self.spec["argv"] + [view], self.row)
        self.start_pathmoor()
        # Reading the accessibility tree while a folder loads slows the
        # load: it is read once the file manager has gone quiet.
        self.wait_idle(fm)
        places = self.settled_places(fm, names, 120)
        self.assertIsNone(fm.poll(), "%s ended" % self.row)
        self.assertTrue(places, "%s: its items are not on the accessibility bus" % self.row)
        return places

    def settled_places(self, fm, names, timeout):
        """The items' places once two reads a second apart agree: a view
        still sorting what it read, or laid out again as its window takes
        its size, moves them (a drag aimed at the file took the folder)."""
        seen = [None]

        def same_twice():
            if fm.poll() is not None:
                return None
            now = self.item_places(fm.pid, names)
            settled = now if now and now == seen[0] else None
            seen[0] = now
            return settled
        return pt.wait_for(same_twice, timeout, 1.0)

    def bookmark_row(self):
        """A side pane's bookmark dragged onto the window: every answer to
        its positions says no, and nothing opens and no box comes; then the
        view's folder dragged from the same file manager lands alone."""
        view = os.path.join(self.home, "drag view")
        marked = os.path.join(self.home, MARKED)
        self.make(view, True)
        self.make(marked, True)
        gtk = os.path.join(self.home, ".config", "gtk-3.0")
        os.makedirs(gtk, exist_ok=True)
        with open(os.path.join(gtk, "bookmarks"), "w") as f:
            f.write("file://%s %s\n" % (urllib.parse.quote(marked), MARK))
        places = self.places_on_bus(view, (FOLDER,), also=(MARK,))
        offered = self.refused_drag(places[MARK], "the bookmark")
        self.assertEqual(sorted(offered), sorted(self.spec["bookmark"]),
                         "%s: the bookmark's drag offers other types than expected" % self.row)
        self.assertFalse(set(offered) & set(READABLE), "%s: the bookmark offers a readable type" % self.row)
        self.assertEqual(self.launches(), [], "%s: the bookmark's drag launched" % self.row)
        # The drag after it lands, alone: so the bookmark's ended too and
        # left nothing to launch late.
        self.drag(places[FOLDER], "the folder after the bookmark", [os.path.join(view, FOLDER)])
        boxes = self.xdo("search", "--onlyvisible", "--class", "^PathmoorBox$").split()
        self.assertEqual(boxes, [], "%s: a box came up" % self.row)
        self.assertIsNone(self.fm.poll(), "%s ended after the drags" % self.row)
        self.assert_no_stray_launch(1)

    def offered_types(self, enter):
        """The names of the types an XdndEnter offers: inline, or in the
        source's XdndTypeList when there are more than three."""
        source = enter["l"][0]
        if enter["l"][1] & 1:
            out = subprocess.run(["xprop", "-id", str(source), "-notype", "XdndTypeList"], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout
            _, _, value = out.partition("=")
            return [t.strip() for t in value.split(",") if t.strip()]
        atoms = [a for a in enter["l"][2:] if a]
        return [self.atom_name(a) for a in atoms]

    def atom_name(self, atom):
        import ctypes
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XGetAtomName.restype = ctypes.c_void_p
        x11.XGetAtomName.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.display.encode())
        self.assertTrue(display, "cannot open the display for an atom's name")
        try:
            name = x11.XGetAtomName(display, atom)
            self.assertTrue(name, "atom 0x%x has no name" % atom)
            value = ctypes.string_at(name).decode()
            x11.XFree(name)
            return value
        finally:
            x11.XCloseDisplay(display)

    def refused_drag(self, start, what):
        """Drags from screen point start over Pathmoor's window, holds it
        there until Pathmoor has answered several positions, and lets go.
        Every answer must refuse the drag, and the drag must end (a leave,
        or a drop answered as not accepted). Returns the offered types."""
        for attempt in range(3):
            if self.spec.get("wm"):
                main = self.main_window(self.fm.pid)
                if main:
                    self.xdo("windowactivate", "--sync", main[0])
            mark = self.watch.mark()
            sx, sy = start
            self.xdo("mousemove", "--sync", sx, sy)
            self.xdo("mousedown", "1")
            answers = []
            try:
                for d in (3, 6, 10, 14, 18, 24, 30):
                    self.xdo("mousemove", sx + d, sy + d)
                began = self.watch.wait(mark, lambda e: e["kind"] == "own" and e["selection"] == "XdndSelection",
                                        15)
                if began is None:
                    continue
                tx, ty = self.target_point
                for i in range(1, 9):
                    self.xdo("mousemove", (sx + 30) + (tx - sx - 30) * i // 8, (sy + 30) + (ty - sy - 30) * i // 8)
                # Held over the window until it has answered three positions.
                for wiggle in range(60):
                    self.xdo("mousemove", tx + wiggle % 2, ty)
                    answers = pt.wait_for(lambda: [e for e in self.watch.since(mark) if is_message(e, "XdndStatus")
                                                   and e["l"][0] == self.target], 0.5, 0.05)
                    if len(answers) >= 3:
                        break
                enter = self.watch.wait(mark, lambda e: is_message(e, "XdndEnter", self.target), 5)
                offered = self.offered_types(enter) if enter else None
            finally:
                self.xdo("mouseup", "1")
            if began is None:
                continue
            seen = self.watch.since(mark)
            self.assertIsNotNone(enter, "%s: %s never entered Pathmoor's window: %r" % (self.row, what, seen))
            self.assertGreaterEqual(len(answers), 3, "%s: Pathmoor answered %s's positions %d times: %r"
                                    % (self.row, what, len(answers), seen))
            welcomed = [e for e in self.watch.since(mark) if is_message(e, "XdndStatus") and e["l"][0] == self.target
                        and e["l"][1] & 1]
            self.assertEqual(welcomed, [], "%s: Pathmoor said %s was welcome (offered %r)"
                             % (self.row, what, offered))
            source = enter["l"][0]
            ended = self.watch.wait(mark, lambda e: (is_message(e, "XdndLeave", self.target) or
                                                     is_message(e, "XdndDrop", self.target)) and
                                    e["l"][0] == source, 30)
            self.assertIsNotNone(ended, "%s: %s did not end after the release: %r"
                                 % (self.row, what, self.watch.since(mark)))
            if ended["type"] == "XdndDrop":
                finished = self.watch.wait(mark, lambda e: is_message(e, "XdndFinished", source), 30)
                self.assertIsNotNone(finished, "%s: the drop of %s was never answered" % (self.row, what))
                self.assertEqual(finished["l"][1] & 1, 0, "%s: the drop of %s was taken" % (self.row, what))
            return offered
        self.fail("%s: no drag of %s began in three tries" % (self.row, what))

    def places_by_colour(self, view, names):
        """Makes the items, starts the file manager on view and finds them
        by their icons' colours, once the view shows them all (and the
        same twice in a row). Folders sort first, each in name order; the
        view fills its rows left to right."""
        for name in names:
            self.make(os.path.join(view, name), name != FILE)
        folders = sorted(n for n in names if n != FILE)
        self.fm = fm = self.popen(self.spec["argv"] + [view], self.row)
        self.start_pathmoor()
        seen = [None]

        def shown():
            if fm.poll() is not None:
                return None
            # The pointer off the view: an item under it may be drawn lit.
            self.xdo("mousemove", "--sync", SCREEN[0] - 1, SCREEN[1] - 1)
            now = (self.patches(FOLDER_COLOUR), self.patches(FILE_COLOUR))
            same = now == seen[0]
            seen[0] = now
            return now if same and len(now[0]) == len(folders) and len(now[1]) == 1 else None
        found = pt.wait_for(shown, 180, 0.5)
        self.assertIsNone(fm.poll(), "%s ended" % self.row)
        if not found:
            self.keep_screenshot("items")
        self.assertTrue(found, "%s: its view never showed %d folder icons and one file icon (last seen: %r; "
                        "screenshot %s-items.png)" % (self.row, len(folders), seen[0], self.row))
        places = dict(zip(folders, found[0]))
        places[FILE] = found[1][0]
        return places

    def patches(self, colour, least=36):
        """The centres of the patches of the screen in colour at least
        least pels wide and high, in reading order (rows top to bottom,
        each left to right)."""
        out = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=self.env,
                             capture_output=True, timeout=60).stdout
        parts = out.split(b"\n", 3)  # P6, size, maximum, pels
        if len(parts) < 4 or parts[0] != b"P6" or parts[2] != b"255":
            return []
        width, height = (int(v) for v in parts[1].split())
        pels = parts[3]
        run = bytes(colour) * least
        boxes = []  # [x0, x1, y0, y1]
        for y in range(height):
            row = pels[y * width * 3:(y + 1) * width * 3]
            at = row.find(run)
            while at >= 0:
                if at % 3:
                    at = row.find(run, at + 1)
                    continue
                end = at + len(run)
                while row[end:end + 3] == bytes(colour):
                    end += 3
                x0, x1 = at // 3, end // 3
                box = next((b for b in boxes if b[3] == y - 1 and b[0] < x1 and x0 < b[1]), None)
                if box:
                    box[0], box[1], box[3] = min(box[0], x0), max(box[1], x1), y
                else:
                    boxes.append([x0, x1, y, y])
                at = row.find(run, end)
        boxes = [b for b in boxes if b[3] - b[2] + 1 >= least]
        lines = []
        for b in sorted(boxes, key=lambda b: b[2]):
            if lines and abs(lines[-1][0][2] - b[2]) < least:
                lines[-1].append(b)
            else:
                lines.append([b])
        return [((b[0] + b[1]) // 2, (b[2] + b[3]) // 2) for line in lines for b in sorted(line)]

    def places_on_screen(self, view, names):
        """Starts the file manager on view and makes the items one by one,
        each where it sorts last (so none moves another), finding each by
        the pels that change as it shows. Nautilus's folder load stalls
        while its accessibility tree is read, so it is found this way."""
        # A first item, so the view never shows its empty-folder page: a
        # folder that sorts first, whether folders come first or not.
        self.make(os.path.join(view, "a first item"), True)
        self.fm = fm = self.popen(self.spec["argv"] + [view], self.row)
        pt.wait_or_fail("%s's window" % self.row, lambda: fm.poll() is not None or self.xdo(
            "search", "--onlyvisible", "--pid", fm.pid, "").split(), 120, 0.5)
        self.assertIsNone(fm.poll(), "%s ended" % self.row)
        self.wait_idle(fm, looks=10)
        places = {}
        for name in names:
            places[name] = self.new_icon_place(lambda: self.make(os.path.join(view, name), name != FILE))
        self.start_pathmoor()
        return places

    def desktop_row(self):
        desktop = os.path.join(self.home, "Desktop")
        self.make(desktop, True)
        fm = self.popen(self.spec["argv"], self.row)
        # The desktop draws its window before its icons; an item made now
        # shows once the desktop watches its folder.
        pt.wait_or_fail("%s's desktop window" % self.row,
                        lambda: fm.poll() is not None or self.desktop_window(), 120, 0.5)
        self.assertIsNone(fm.poll(), "%s ended" % self.row)
        folder = os.path.join(desktop, FOLDER)
        file = os.path.join(desktop, FILE)
        places = {}
        places[FOLDER] = self.new_icon_place(lambda: self.make(folder, True))
        places[FILE] = self.new_icon_place(lambda: self.make(file, False))
        # Pathmoor's window is mapped over the desktop.
        self.start_pathmoor()
        self.drag(places[FOLDER], "the folder icon", [folder])
        self.drag(places[FILE], "the file icon", [desktop])
        self.assertIsNone(fm.poll(), "%s ended after the drags" % self.row)
        self.assert_no_stray_launch(2)

    def desktop_window(self):
        out = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"], env=self.env, capture_output=True, text=True,
                             timeout=30).stdout
        ids = out.split("#")[-1].replace(",", " ").split() if "#" in out else []
        candidates = ids or self.xdo("search", "--onlyvisible", "--name", "").split()
        for w in candidates:
            kind = subprocess.run(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], env=self.env, capture_output=True,
                                  text=True, timeout=30).stdout
            if "_NET_WM_WINDOW_TYPE_DESKTOP" in kind and self.geometry(w)[2] >= SCREEN[0] // 2:
                return w
        return None

    def assert_no_stray_launch(self, drops):
        # Once Pathmoor has ended, no launch can come late.
        pt.stop_popen(self.pathmoor, timeout=10)
        self.assertEqual(len(self.launches()), drops, [r["cwd"] for r in self.launches()])


def main():
    if len(sys.argv) != 2 or sys.argv[1] not in ROWS:
        print("usage: x11_drag_matrix.py %s" % " | ".join(ROWS), file=sys.stderr)
        return 2
    row = sys.argv[1]
    spec = ROWS[row]
    for tool in [spec["argv"][0], "xdotool", "xwininfo", "xprop", "import", "Xvfb", "dbus-daemon"] + \
            (spec.get("wm") or [])[:1] + spec.get("needs", []):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return SKIP
    # Orphaned helpers of the row's session come back to this process, which
    # ends and reaps them.
    pt.become_subreaper()
    X11DragMatrix.row = row
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(X11DragMatrix)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
