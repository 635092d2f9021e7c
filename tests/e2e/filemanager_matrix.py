#!/usr/bin/python3
""""Open a Command Window Here" in the real file managers.

Usage: filemanager_matrix.py install HOME_TEMPLATE
       filemanager_matrix.py FILE_MANAGER

The first form makes a per-user install of the build into
HOME_TEMPLATE/.local, as a person's `make install PREFIX=$HOME/.local`
does. The second copies that home into a fresh one and runs FILE_MANAGER
there under an Xvfb and a D-Bus session of its own, with a stand-in terminal
that records the folder it starts in. For each case it right-clicks an item
the way a person does (a click into the folder's view, Select All on the
folder's one entry, the context-menu key), finds "Open a Command Window Here"
in the menu by its name through the accessibility bus, takes a screenshot,
chooses the item and waits for the terminal. The file manager must keep
running throughout.

Environment: PATHMOOR_BUILD (the build folder), STUB_TERMINAL (the
stand-in terminal), PATHMOOR_FM_HOME (the installed home), PATHMOOR_FM_SHOTS (where
the screenshots go). Exits 77 when the file manager is not installed.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import proctools as pt  # noqa: E402

LABEL = "Open a Command Window Here"

# How far into a Qt pop-up menu its items' icons reach from its left edge.
QT_ICON_MARGIN = 64
# Qt's default highlight colour, under a selected entry's name; and how many
# pels of it show that the entry is selected (its name's box is thousands).
QT_HIGHLIGHT = (48, 140, 198)
QT_SELECTED_PELS = 600

# Names a shell would split, unquote or expand.
HOSTILE_FOLDER = "it's a \"quoted\" $HOME $(touch pwned) & more"
HOSTILE_FILE = "notes $x 'y' \"z\".txt"
# Names that are no plain text: bytes that are not UTF-8 (Latin-1's "cafe"
# with its accent), a line break, a leading "-" as an option has; each case
# is a folder (the terminal opens in it) or a file (in its folder), as
# (case, folder, file or None). Python holds the bytes as os.fsdecode does.
ODD_NAME_CASES = [
    ("not-utf8", os.fsdecode(b"caf\xe9"), None),
    ("newline", "new\nline", None),
    ("dash", "-rf --help", None),
    ("odd-file", "odd file", os.fsdecode(b"-n caf\xe9\nnotes.txt")),
]
# What a file manager itself cannot hand to any action, by case (README.md
# says so to users).
QT_NOT_UTF8 = "Qt holds a file name as text: a name that is not UTF-8 does not reach the action"
NEMO_NEWLINE = "Nemo 5.6 does not escape a line break in the path it puts in the action's command line"
# (Caja alone shows that menu; with an action of caja-actions 1.27 that
# applies to the name, it dies.)
CAJA_NOT_UTF8 = "Caja 1.26 with caja-actions crashes (SIGSEGV) on the menu of a name that is not UTF-8"

THUNAR_UCA = """<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
\t<icon>pathmoor</icon>
\t<name>Open a Command Window Here</name>
\t<submenu></submenu>
\t<unique-id>1700000000000000-1</unique-id>
\t<command>pathmoor %f</command>
\t<description></description>
\t<range></range>
\t<patterns>*</patterns>
\t<directories/>
\t<audio-files/>
\t<image-files/>
\t<other-files/>
\t<text-files/>
\t<video-files/>
</action>
</actions>
"""


def prepare_thunar(home, env):
    # Exactly the custom action the README tells a person to add by hand.
    folder = os.path.join(home, ".config", "Thunar")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "uca.xml"), "w") as f:
        f.write(THUNAR_UCA)


def prepare_dolphin(home, env):
    # KDE finds new service menus once its service cache is rebuilt.
    subprocess.run(["kbuildsycoca5", "--noincremental"], env=env, capture_output=True, timeout=120, check=True)


# Each file manager: its command (the folder to show follows), the program
# that must be installed, what to do in the home before it starts, extra
# environment, the key that opens the context menu, the submenu that holds
# the item (if any), and whether it offers the item on the folder's
# background too.
FILE_MANAGERS = {
    # GTK 2: its accessibility bridge is a module that must be asked for.
    "pcmanfm": dict(argv=["pcmanfm"], env={"GTK_MODULES": "gail:atk-bridge"}),
    # Qt opens a view's context menu on the Menu key, not Shift+F10, and
    # does not show its pop-up menus on the accessibility bus: the item is
    # found by its icon in the menu (see qt_menu_item).
    # Its window is found on the X server: started again on a loaded
    # machine, it now and then never shows up on the accessibility bus.
    # Started with a folder it now and then shows no window at all on a
    # loaded machine: its main thread waits for ever in libfm-qt's
    # launcher (Fm::BasicFileLauncher::launchPaths) for a job that already
    # finished, idle (under this machine's load: three starts in five); so
    # once it sits idle without a window it is started again, up to eight
    # times.
    "pcmanfm-qt": dict(argv=["pcmanfm-qt"], menu_key="Menu", qt=True, x_window=True, hangs_at_start=True,
                       cannot={"not-utf8": QT_NOT_UTF8, "odd-file": QT_NOT_UTF8}),
    "caja": dict(argv=["caja", "--no-desktop"], submenu="Caja-Actions actions",
                 cannot={"not-utf8": CAJA_NOT_UTF8, "odd-file": CAJA_NOT_UTF8}),
    "nemo": dict(argv=["nemo"], cannot={"newline": NEMO_NEWLINE, "odd-file": NEMO_NEWLINE}),
    "dolphin": dict(argv=["dolphin"], prepare=prepare_dolphin, needs=["kbuildsycoca5"], menu_key="Menu",
                    qt=True, cannot={"not-utf8": QT_NOT_UTF8, "odd-file": QT_NOT_UTF8}),
    # Nautilus loads a folder slowly on a busy machine, and reading its
    # accessibility tree slows the load further: it gets longer waits, and
    # its tree is read less often.
    # Its first start in a new home sets that home up and loads the first
    # folder far more slowly than any later start: it is started once first.
    # Its window is drawn by GTK 4's OpenGL renderer, which without a GPU
    # runs on the processor: its "Loading…" spinner alone then keeps a core
    # busy and starves the folder's load on a loaded machine; the software
    # renderer draws the same window at a small part of that cost. It also
    # starts the desktop's file indexer on the session bus, which would
    # index the whole test home meanwhile: the bus offers no indexer (it
    # then searches without one).
    "nautilus": dict(argv=["nautilus"], background=True, popover=True, attempt=25, step=3.0, deadline=240,
                     warm_up=True, env={"GSK_RENDERER": "cairo"},
                     hide_services=("org.freedesktop.Tracker3.", "org.gnome.Nautilus.Tracker3.")),
    "thunar": dict(argv=["thunar"], prepare=prepare_thunar),
}


def install(template):
    """A per-user install of the build into template/.local."""
    build = pt.env_path("PATHMOOR_BUILD")
    shutil.rmtree(template, ignore_errors=True)
    os.makedirs(template)
    subprocess.run(["cmake", "--install", build, "--prefix", os.path.join(template, ".local")],
                   check=True, stdout=subprocess.DEVNULL, timeout=120)


class Atspi:
    """The accessibility bus of one session, read through libatspi."""

    def __init__(self):
        import gi
        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi as lib
        self.lib = lib
        lib.init()
        self.desktop = lib.get_desktop(0)

    def app_of(self, pid):
        for i in range(self.desktop.get_child_count()):
            app = self.desktop.get_child_at_index(i)
            try:
                if app is not None and app.get_process_id() == pid:
                    return app
            except Exception:  # an application leaving meanwhile
                continue
        return None

    NO_MENU_INSIDE = frozenset(("tool bar", "table", "list", "list item", "table cell", "tree table", "push button",
                                "image", "text", "entry", "scroll bar", "label", "menu bar"))

    def showing(self, acc):
        try:
            return acc.get_state_set().contains(self.lib.StateType.SHOWING)
        except Exception:
            return False

    def find_showing(self, pid, roles, name, in_frames=False):
        """The first showing accessible of process pid with one of roles and
        this name, searched in its menus and other windows. With in_frames
        (GTK 4, which shows a context menu as a popover inside its window
        and reports no showing state), the main windows are searched too and
        any accessible counts."""
        app = self.app_of(pid)
        if app is None:
            return None
        todo = []
        try:
            for i in range(app.get_child_count()):
                child = app.get_child_at_index(i)
                if child is not None and (in_frames or child.get_role_name() != "frame"):
                    todo.append(child)
        except Exception:
            return None
        while todo:
            acc = todo.pop()
            try:
                role = acc.get_role_name()
                showing = in_frames or self.showing(acc)
                if role in roles and acc.get_name() == name and showing:
                    return acc
                if not showing and role not in ("window", "application"):
                    continue
                # A window holds far more than its menus; each step is a
                # call on the bus, so what cannot hold a menu is skipped.
                if in_frames and role in self.NO_MENU_INSIDE:
                    continue
                for i in range(acc.get_child_count()):
                    child = acc.get_child_at_index(i)
                    if child is not None:
                        todo.append(child)
            except Exception:  # the menu closing meanwhile
                continue
        return None

    def press(self, acc):
        self.lib.Action.do_action(acc, 0)


class FileManagerMatrix(unittest.TestCase):
    fm = None  # set from the command line

    def setUp(self):
        spec = FILE_MANAGERS[self.fm]
        self.spec = spec
        self.tmp = tempfile.mkdtemp(prefix="pathmoor-fm-%s." % self.fm)
        self.bus_pid = None
        self.xvfb = None
        self.marker = uuid.uuid4().hex
        self.procs = []
        self.addCleanup(self.end_everything)
        self.home = os.path.join(self.tmp, "home")
        shutil.copytree(pt.env_path("PATHMOOR_FM_HOME"), self.home, symlinks=True)
        self.shots = pt.env_path("PATHMOOR_FM_SHOTS")
        os.makedirs(self.shots, exist_ok=True)
        runtime = os.path.join(self.tmp, "run")
        os.makedirs(runtime, mode=0o700)

        self.xvfb, disp = pt.start_xvfb("1280x1024x24")
        env = {k: v for k, v in os.environ.items()
               if not k.startswith(("XDG_", "DBUS_", "WAYLAND_", "GTK_", "QT_", "KDE", "TMUX", "TERMINAL"))}
        env.update(HOME=self.home, DISPLAY=disp, XDG_RUNTIME_DIR=runtime,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                   XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                   XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   PATH=os.path.join(self.home, ".local", "bin") + ":/usr/bin:/bin",
                   TERMINAL=pt.env_path("STUB_TERMINAL"), PATHMOOR_FM_MATRIX=self.marker,
                   TMPDIR=pt.session_tmpdir(self.tmp),
                   # Qt speaks on the accessibility bus only when told to.
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        hidden = spec.get("hide_services", ())
        address, self.bus_pid = pt.start_session_bus(env, os.path.join(self.tmp, "bus") if hidden else None, hidden)
        env["DBUS_SESSION_BUS_ADDRESS"] = address
        env.update(spec.get("env", {}))
        self.env = env
        # This process reads the same session's accessibility bus.
        os.environ.update(DISPLAY=disp, DBUS_SESSION_BUS_ADDRESS=address, XDG_RUNTIME_DIR=runtime)
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        if spec.get("prepare"):
            spec["prepare"](self.home, env)
        self.atspi = Atspi()

    def end_everything(self):
        for p in self.procs:
            pt.stop_popen(p, timeout=3, group=True)
        # What the session's bus activated (the GVfs daemons with their
        # mount in the runtime folder, the accessibility bus) ends as it
        # would at a log-out; then the X server, and the folder.
        try:
            pt.end_session(lambda: pt.pids_with_env("PATHMOOR_FM_MATRIX", self.marker), buses=[self.bus_pid],
                           folders=[self.tmp])
        finally:
            if self.xvfb is not None:
                pt.stop_popen(self.xvfb)
            pt.end_descendants()

    def xdo(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True, timeout=30)

    def main_window(self, p):
        """The file manager's largest showing window, as (x, y, w, h) on the
        screen, from the accessibility bus (X has hidden helper windows of
        the size of the screen that a search would find too)."""
        app = self.atspi.app_of(p.pid)
        best = None
        try:
            for i in range(app.get_child_count() if app else 0):
                child = app.get_child_at_index(i)
                if child is None or child.get_role_name() != "frame" or not self.atspi.showing(child):
                    continue
                e = child.get_extents(self.atspi.lib.CoordType.SCREEN)
                if e.width > 0 and e.height > 0 and (best is None or e.width * e.height > best[2] * best[3]):
                    best = (e.x, e.y, e.width, e.height)
        except Exception:  # a window closing meanwhile
            return None
        return best

    def main_window_x(self, p):
        """The file manager's largest showing normal window, as (x, y, w, h),
        from the X server (for pcmanfm-qt, whose menu item is found there
        too, so that it needs nothing of the accessibility bus)."""
        best = None
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid), ""], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout.split()
        for w in windows:
            kind = subprocess.run(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], env=self.env,
                                  capture_output=True, text=True, timeout=30).stdout
            if "_NET_WM_WINDOW_TYPE_NORMAL" not in kind:
                continue
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout
            geo = dict(line.split("=", 1) for line in out.split() if "=" in line)
            try:
                rect = tuple(int(geo[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            except (KeyError, ValueError):
                continue  # gone meanwhile
            if rect[2] > 0 and rect[3] > 0 and (best is None or rect[2] * rect[3] > best[2] * best[3]):
                best = rect
        return best

    def assert_running(self, p, when):
        if p.poll() is not None:
            log = pt.read_file(self.log_path) or ""
            self.fail("%s ended %s (status %s):\n%s" % (self.fm, when, p.returncode, log[-3000:]))

    def popup_menu(self, p):
        """Process p's showing pop-up menu as (window id, x, y, width, height)
        on the screen; None while there is none."""
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(p.pid), ""], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout.split()
        for w in windows:
            kind = subprocess.run(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], env=self.env,
                                  capture_output=True, text=True, timeout=30).stdout
            if "_NET_WM_WINDOW_TYPE_POPUP_MENU" not in kind:
                continue
            out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", w], env=self.env,
                                 capture_output=True, text=True, timeout=30).stdout
            geo = dict(line.split("=", 1) for line in out.split() if "=" in line)
            try:
                return w, int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])
            except (KeyError, ValueError):
                continue  # gone meanwhile
        return None

    def grab(self, window, width, height):
        """Window's top left width x height pels as RGB bytes, or None (the
        window gone meanwhile)."""
        raw = subprocess.run(["import", "-window", str(window), "-crop", "%dx%d+0+0" % (width, height), "+repage",
                              "-depth", "8", "rgb:-"], env=self.env, capture_output=True, timeout=120)
        if raw.returncode != 0 or len(raw.stdout) != width * height * 3:
            return None
        return raw.stdout

    def icon_pels(self):
        """Pathmoor's installed 16-pel icon as its opaque pels, [(x, y, (r,
        g, b))]."""
        icon = os.path.join(self.home, ".local/share/icons/hicolor/16x16/apps/pathmoor.png")
        raw = subprocess.run(["convert", icon, "-depth", "8", "rgba:-"], capture_output=True, check=True,
                             timeout=60).stdout
        assert len(raw) == 16 * 16 * 4, "the installed 16-pel icon is not 16 x 16: %s" % icon
        return [(i % 16, i // 16, tuple(raw[i * 4:i * 4 + 3])) for i in range(256) if raw[i * 4 + 3] >= 250]

    @staticmethod
    def find_icon(rgb, width, height, pels, tolerance=48):
        """Where the icon (see icon_pels) is drawn in an RGB grab, as its top
        left (x, y); None when it is not. Each place is first tested on the
        icon's most colourful pel, so the search costs a few comparisons per
        place, not 256."""
        def near(a, b):
            return abs(a[0] - b[0]) <= tolerance and abs(a[1] - b[1]) <= tolerance and abs(a[2] - b[2]) <= tolerance

        anchor = max(pels, key=lambda e: max(e[2]) - min(e[2]))
        ax, ay, acolour = anchor
        for y in range(ay, height - 16 + ay + 1):
            row = y * width
            for x in range(ax, width - 16 + ax + 1):
                i = (row + x) * 3
                if not near(rgb[i:i + 3], acolour):
                    continue
                ox, oy = x - ax, y - ay
                misses = 0
                for px, py, colour in pels:
                    j = ((oy + py) * width + ox + px) * 3
                    if not near(rgb[j:j + 3], colour):
                        misses += 1
                        if misses * 10 > len(pels):
                            break
                else:
                    return ox, oy
        return None

    def qt_menu_item(self, p, popup, notes, timeout=120):
        """Where Pathmoor's item lies in the open Qt pop-up menu popup (see
        popup_menu), as screen (x, y), found by its icon in the menu's icon
        margin; None when the menu demonstrably does not show it (painted,
        unchanged and its process idle) or is gone."""
        w, mx, my, _, h = popup
        pels = self.icon_pels()
        end = time.monotonic() + timeout
        last = None
        while time.monotonic() < end:
            if self.popup_menu(p) is None:
                notes.append("the menu closed before its item was found")
                return None
            rgb = self.grab(w, QT_ICON_MARGIN, h)
            if rgb is not None:
                at = self.find_icon(rgb, QT_ICON_MARGIN, h, pels)
                if at is not None:
                    # The item's text starts right of its icon.
                    return mx + at[0] + 40, my + at[1] + 8
                # A menu is mapped before Qt paints it, and a busy machine
                # makes that moment last: only a menu painted (no longer
                # changing) by an idle process is one without the item.
                if rgb == last and self.is_idle(p):
                    notes.append("the menu (%dx%d at %d,%d) shows no Pathmoor icon once painted" % (
                        popup[3], h, mx, my))
                    return None
                last = rgb
            time.sleep(0.3)
        notes.append("the menu's Pathmoor icon not found in %d s" % timeout)
        return None

    def selected_pels(self, win):
        """How many pels of the window's rectangle win show a selected entry
        (Qt's default highlight colour), counted on every fourth pel of
        every fourth row."""
        x, y, w, h = win
        raw = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage",
                              "-depth", "8", "rgb:-"], env=self.env, capture_output=True, timeout=120).stdout
        if len(raw) != w * h * 3:
            return 0
        count = 0
        for row in range(0, h, 4):
            for i in range((row * w) * 3, (row * w + w) * 3, 12):
                if (abs(raw[i] - QT_HIGHLIGHT[0]) <= 24 and abs(raw[i + 1] - QT_HIGHLIGHT[1]) <= 24
                        and abs(raw[i + 2] - QT_HIGHLIGHT[2]) <= 24):
                    count += 1
        return count * 16

    def is_idle(self, p):
        """Whether process p used almost no processor time for a second."""
        before = self.cpu_ticks(p.pid)
        time.sleep(1.0)
        after = self.cpu_ticks(p.pid)
        return before is None or after is None or after - before <= 2

    @staticmethod
    def cpu_ticks(pid):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # user and system time
        except (OSError, IndexError, ValueError):
            return None

    def wait_idle(self, p, timeout=120):
        """Waits until process p has used almost no processor time for a
        second: a file manager that has finished loading its folder. Reading
        the accessibility tree meanwhile would only slow the load."""
        last = [self.cpu_ticks(p.pid), 0]

        def idle():
            now = self.cpu_ticks(p.pid)
            if now is None or last[0] is None:
                return True
            quiet = now - last[0] <= 2
            last[0] = now
            last[1] = last[1] + 1 if quiet else 0
            return last[1] >= 2
        pt.wait_for(idle, timeout, 0.5)

    def menu_is_for(self, item, background):
        """Whether the menu holding item is the one for a selected entry
        (it offers Rename) or, with background, the folder's own (it offers
        New Folder)."""
        want = "New Folder…" if background else "Rename…"
        try:
            menu = item
            while menu is not None and menu.get_role_name() != "menu":
                menu = menu.get_parent()
            todo = [menu] if menu is not None else []
            while todo:
                acc = todo.pop()
                if acc.get_role_name() == "menu item":
                    if acc.get_name() == want:
                        return True
                    continue
                todo.extend(c for c in (acc.get_child_at_index(i) for i in range(acc.get_child_count())) if c)
        except Exception:  # the menu closing meanwhile
            pass
        return False

    def open_menu_and_find_item(self, p, background):
        """Right-clicks the folder's one entry (or its background) through
        the keyboard until the item shows; returns a function that chooses
        it."""
        if self.spec.get("qt"):
            return self.qt_open_menu_and_find_item(p, background)
        roles = ("menu item", "push button", "check menu item")
        popover = self.spec.get("popover", False)
        notes = []
        end = time.monotonic() + self.spec.get("deadline", 180)
        while time.monotonic() < end:
            self.assert_running(p, "before its menu opened")
            # A menu opens at the pointer, over the spot clicked into the
            # view: a click with a late menu open would choose its first
            # item (Open With ...), so no click is made while one is.
            if self.popup_menu(p):
                notes.append("a menu was open before the click")
                self.close_popup(p, notes)
                continue
            win = self.main_window_x(p) if self.spec.get("x_window") else self.main_window(p)
            if win is None:
                time.sleep(0.2)
                continue
            x, y, w, h = win
            if popover:
                self.wait_idle(p)
            # Without a window manager the keyboard follows the pointer.
            # An empty spot of the folder's view, far from its one entry at
            # the top left: the click focuses the view and clears the
            # selection; Select All then takes the entry.
            self.xdo("mousemove", "--sync", str(x + w * 3 // 4), str(y + h * 4 // 5))
            self.xdo("click", "1")
            if not background:
                self.xdo("key", "ctrl+a")
            self.xdo("key", self.spec.get("menu_key", "shift+F10"))
            if not popover:
                # The menu is mapped on the X server before it shows on the
                # accessibility bus; only once the file manager is idle with
                # no menu has the key demonstrably been lost.
                popup = pt.wait_for(lambda: self.popup_menu(p), 60, 0.3)
                if popup is None:
                    self.wait_idle(p)
                    popup = self.popup_menu(p)
                if popup is None:
                    notes.append("no menu opened on %s" % self.spec.get("menu_key", "shift+F10"))
                    continue
            submenu = self.spec.get("submenu")
            if submenu:
                holder = pt.wait_for(lambda: self.atspi.find_showing(p.pid, ("menu",), submenu), 60, 0.3)
                if holder:
                    self.atspi.press(holder)
                else:
                    notes.append("no submenu %r on the accessibility bus" % submenu)
            item = pt.wait_for(lambda: self.atspi.find_showing(p.pid, roles, LABEL, popover),
                               self.spec.get("attempt", 60), self.spec.get("step", 0.3))
            if item and popover and not self.menu_is_for(item, background):
                notes.append("the folder's own menu opened, before the entry was selected")
                item = None
            if item:
                return lambda: self.atspi.press(item)
            if popover:
                self.xdo("key", "Escape")
                self.xdo("key", "Escape")
            else:
                notes.append("a menu opened, without the item on the accessibility bus")
                self.close_popup(p, notes)
        self.fail_seen("no showing menu item named %r after right-clicks" % LABEL, notes)

    def fail_seen(self, what, notes):
        """Fails with what, what each attempt saw, and a screenshot of the
        screen (named in the message)."""
        shot = os.path.join(self.shots, "%s-%s-failed.png" % (self.fm, self.case))
        subprocess.run(["import", "-window", "root", shot], env=self.env, capture_output=True, timeout=120)
        if notes and notes[-1].startswith("no window"):
            # Where a file manager that never shows its window waits (where
            # a debugger is installed).
            if shutil.which("gdb"):
                stacks = subprocess.run(["gdb", "-batch", "-p", str(self.proc.pid), "-ex", "thread apply all bt 12"],
                                        capture_output=True, text=True, timeout=300).stdout
                notes.append("its threads:\n" + "\n".join(
                    line for line in stacks.splitlines() if line.startswith(("#", "Thread"))))
            notes.append("its output:\n" + (pt.read_file(self.log_path) or "")[-3000:])
        notes = self.start_notes + notes
        self.fail("%s (%s): %s\nseen: %s\nscreenshot: %s" % (self.fm, self.case, what, "; ".join(notes) or "nothing",
                                                               shot))

    def close_popup(self, p, notes):
        """Closes process p's open pop-up menus (a submenu too) with Escape
        and waits until they are gone."""
        for _ in range(3):
            self.xdo("key", "Escape")
            if pt.wait_for(lambda: self.popup_menu(p) is None, 20, 0.3):
                return
        self.fail_seen("its menu stays open after Escape", notes)

    def qt_open_menu_and_find_item(self, p, background):
        """The Qt file managers' way to the item: each step waits for what it
        needs, seen on the X server, and a step is done again only when it
        demonstrably had no effect. A Qt menu opens at the pointer, over the
        spot clicked into the view: a click with a menu open would choose
        its first item (Open), so no click is ever made while one is."""
        notes = []
        end = time.monotonic() + self.spec.get("deadline", 180)
        while time.monotonic() < end:
            self.assert_running(p, "before its menu opened")
            if self.popup_menu(p):
                notes.append("a menu was open before the click")
                self.close_popup(p, notes)
                continue
            win = self.main_window_x(p) if self.spec.get("x_window") else self.main_window(p)
            if win is None:
                if not notes or not notes[-1].startswith("no window"):
                    notes.append("no window of the file manager on the X server")
                time.sleep(0.3)
                continue
            x, y, w, h = win
            # An empty spot of the folder's view, far from its one entry at
            # the top left: the click gives the window the keyboard and
            # clears the selection; Select All then takes the entry.
            self.xdo("mousemove", "--sync", str(x + w * 3 // 4), str(y + h * 4 // 5))
            self.xdo("click", "1")
            if not background:
                # Until the folder is loaded Select All finds nothing to
                # select; pressed again it does no harm.
                def selected():
                    self.xdo("key", "ctrl+a")
                    return pt.wait_for(lambda: self.selected_pels(win) >= QT_SELECTED_PELS, 10, 0.5)
                if not pt.wait_for(selected, 60, 0):
                    notes.append("no entry shown selected after Select All (window %dx%d at %d,%d)" % (w, h, x, y))
                    continue
            self.xdo("key", self.spec["menu_key"])
            popup = pt.wait_for(lambda: self.popup_menu(p), 60, 0.3)
            if popup is None:
                # Only once the file manager is idle with no menu has the
                # key demonstrably been lost.
                self.wait_idle(p)
                popup = self.popup_menu(p)
            if popup is None:
                notes.append("no menu opened on the %s key" % self.spec["menu_key"])
                continue
            where = self.qt_menu_item(p, popup, notes)
            if where:
                return lambda: (self.xdo("mousemove", "--sync", str(where[0]), str(where[1])),
                                self.xdo("click", "1"))
            if self.popup_menu(p):
                self.close_popup(p, notes)
        self.fail_seen("no menu showing %r after right-clicks" % LABEL, notes)

    def run_case(self, case, target, want, background=False):
        self.case = case
        holder = want if background else os.path.dirname(target)
        record = os.path.join(self.tmp, "record-" + case)
        self.log_path = os.path.join(self.tmp, "%s-%s.log" % (self.fm, case))
        env = dict(self.env, PATHMOOR_STUB_RECORD=record)
        self.start_notes = []
        starts = 8
        for start in range(1, starts + 1):
            with open(self.log_path, "w") as log:
                p = subprocess.Popen(self.spec["argv"] + [holder], env=env, cwd=self.home, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
            self.procs.append(p)
            self.proc = p
            if not self.spec.get("hangs_at_start") or start == starts or self.shows_window(p):
                break
            self.start_notes.append("start %d sat idle without a window: started again" % start)
            print("%s (%s): %s" % (self.fm, case, self.start_notes[-1]), flush=True)
            pt.stop_popen(p, timeout=3, group=True)
        try:
            self.check_case(p, case, record, want, background)
        finally:
            # A file manager that stays would take the next case's folder
            # into its own window and leave.
            pt.stop_popen(p, timeout=3, group=True)

    def shows_window(self, p):
        """Whether process p shows its window (or ends: the menu search
        reports that); False once it sits idle without one."""
        end = time.monotonic() + 300
        while time.monotonic() < end:
            # Its window shows within seconds, or tens of seconds on a
            # loaded machine, and it is busy meanwhile.
            if pt.wait_for(lambda: p.poll() is not None or self.main_window_x(p), 30, 0.5):
                return True
            if self.is_idle(p) and not self.main_window_x(p):
                return False
        return True

    def check_case(self, p, case, record, want, background):
        choose = self.open_menu_and_find_item(p, background)
        subprocess.run(["import", "-window", "root", os.path.join(self.shots, "%s-%s.png" % (self.fm, case))],
                       env=self.env, capture_output=True, timeout=60)
        choose()
        got = pt.wait_or_fail("%s: the terminal's record (%s)" % (self.fm, case),
                              lambda: pt.read_stub_record(record), 60)
        self.assertEqual(got["cwd"], want, "%s (%s): the terminal started elsewhere" % (self.fm, case))
        self.assert_running(p, "after its item was chosen")

    def warm_up(self):
        """Starts the file manager on the home folder until its window
        shows, and ends it."""
        with open(os.path.join(self.tmp, "%s-warm-up.log" % self.fm), "w") as log:
            p = subprocess.Popen(self.spec["argv"] + [self.home], env=self.env, cwd=self.home, stdin=subprocess.DEVNULL,
                                 stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        self.procs.append(p)
        try:
            pt.wait_or_fail("%s's first window" % self.fm, lambda: p.poll() is not None or self.main_window(p), 120, 0.5)
            self.assertIsNone(p.poll(), "%s ended at its first start" % self.fm)
        finally:
            pt.stop_popen(p, timeout=3, group=True)

    def test_item_opens_a_terminal_in_the_folder(self):
        if self.spec.get("warm_up"):
            self.warm_up()
        work = os.path.join(self.home, "work")
        # Each case's folder holds one entry: Select All selects just it.
        folder = os.path.join(work, "case folder", HOSTILE_FOLDER)
        os.makedirs(folder)
        file_holder = os.path.join(work, "case file", HOSTILE_FOLDER)
        os.makedirs(file_holder)
        target_file = os.path.join(file_holder, HOSTILE_FILE)
        open(target_file, "w").close()
        with self.subTest(case="folder"):
            self.run_case("folder", folder, folder)
        with self.subTest(case="file"):
            self.run_case("file", target_file, file_holder)
        if self.spec.get("background"):
            with self.subTest(case="background"):
                self.run_case("background", None, folder, background=True)
        for case, name, file_name in ODD_NAME_CASES:
            holder = os.path.join(work, "case " + case, name)
            os.makedirs(holder)
            target = os.path.join(holder, file_name) if file_name else holder
            if file_name:
                open(target, "w").close()
            with self.subTest(case=case):
                if case in self.spec.get("cannot", {}):
                    self.skipTest(self.spec["cannot"][case])
                self.run_case(case, target, holder)
        for root, _, files in os.walk(self.home):
            self.assertNotIn("pwned", files, "a name was run as a command in %s" % root)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "install":
        install(sys.argv[2])
        return 0
    if len(sys.argv) < 2 or sys.argv[1] not in FILE_MANAGERS:
        print("usage: filemanager_matrix.py install HOME | %s" % " | ".join(FILE_MANAGERS), file=sys.stderr)
        return 2
    fm = sys.argv[1]
    spec = FILE_MANAGERS[fm]
    for tool in [spec["argv"][0], "xdotool", "import", "Xvfb", "dbus-daemon"] + spec.get("needs", []):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            return 77
    pt.become_subreaper()
    FileManagerMatrix.fm = fm
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(FileManagerMatrix)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
