"""The sway session that tests/e2e/sway_e2e.py runs in: sway headless (no
screen, no input devices) with XWayland, as an unprivileged test user of its
own (pmtest-sway; sway refuses to run as root), with its own HOME, runtime
folder, TMPDIR and D-Bus session, and a virtual pointer
(tests/tools/wl_virtual_pointer.c). Sway's view of its windows comes from
`swaymsg -t get_tree`, screenshots from grim. Sway.stop ends everything the
session started and removes its folders."""
import json
import os
import pwd
import re
import shutil
import subprocess
import tempfile
import time
import uuid

from proctools import end_session, pids_with_env, read_file, reap_children, stop_popen, wait_for

USER = "pmtest-sway"
SESSION_VAR = "PATHMOOR_SWAY_SESSION"  # everything in the session
# A wait for something quick (a window of Pathmoor's, a launch, a focus
# change): generous for a loaded machine, since each ends once met.
TIMEOUT = 45.0
SCREEN = (1280, 1024)


def test_user():
    """(uid, gid) the session runs as: the test user, created when missing,
    when this process is root; else this process's own user."""
    if os.geteuid() != 0:
        return os.getuid(), os.getgid()
    try:
        entry = pwd.getpwnam(USER)
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/bin/sh", USER], capture_output=True, text=True, timeout=60)
        # Another test may have created it meanwhile.
        if r.returncode not in (0, 9):
            raise RuntimeError("useradd failed: " + r.stderr)
        entry = pwd.getpwnam(USER)
    return entry.pw_uid, entry.pw_gid


def ensure_x11_socket_folder():
    """XWayland creates /tmp/.X11-unix itself when it is missing, owned by
    the test user and closed to others; made here first, as a system makes
    it (root's, sticky, open to all), so other X servers keep working."""
    folder = "/tmp/.X11-unix"
    if os.geteuid() == 0 and not os.path.isdir(folder):
        os.makedirs(folder, exist_ok=True)
        os.chmod(folder, 0o1777)


def views(node):
    """Every window (a node with a process) in a sway tree, tiled and
    floating, each with "floating" set as sway holds it."""
    found = []
    for key, floating in (("nodes", False), ("floating_nodes", True)):
        for child in node.get(key, []):
            if child.get("pid"):
                found.append(dict(child, floating=floating or child.get("type") == "floating_con"))
            found += views(child)
    return found


def content(view):
    """A window's client area on the screen, (x, y, width, height), as sway
    reports it: the container's place plus the window's place in it."""
    r, w = view["rect"], view["window_rect"]
    return r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]


def centre(rect):
    return rect["x"] + rect["width"] // 2, rect["y"] + rect["height"] // 2


class Sway:
    """sway headless with XWayland as the test user, with a virtual pointer
    and a D-Bus session; stop() ends everything it started."""

    def __init__(self, tools, extra_config=""):
        self.uid, self.gid = test_user()
        self.tools = tools
        self.procs = []
        self.bus = None
        self.x_display = None
        self.marker = uuid.uuid4().hex
        self.root = tempfile.mkdtemp(prefix="pm-sway-")
        os.chmod(self.root, 0o755)
        self.home = self.mine("home", 0o700)
        self.runtime = self.mine("run", 0o700)
        self.tmp = self.mine("tmp", 0o700)
        self.log = os.path.join(self.mine("log", 0o755), "sway.log")
        display_file = os.path.join(self.root, "log", "display")
        config = os.path.join(self.root, "config")
        with open(config, "w") as f:
            f.write("xwayland enable\n")
            f.write("output HEADLESS-1 resolution %dx%d position 0 0\n" % SCREEN)
            # XWayland's display, as sway hands it to what it starts.
            f.write("exec sh -c 'printf %%s \"$DISPLAY\" > %s'\n" % display_file)
            f.write(extra_config)
        os.chmod(config, 0o644)
        ensure_x11_socket_folder()
        self.base_env = {"PATH": tools + ":/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                         "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1", "GTK_A11Y": "none", "QT_ACCESSIBILITY": "0",
                         "TMPDIR": self.tmp, SESSION_VAR: self.marker}
        try:
            bus = self.popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                              "--address=unix:tmpdir=" + self.tmp], stdout=subprocess.PIPE, text=True)
            self.bus = bus
            self.base_env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            env = dict(self.base_env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_RENDERER="pixman")
            with open(self.log, "w") as log:
                # A process group of its own, so XWayland and what sway
                # executes end with it.
                self.sway = self.popen(["sway", "-d", "-c", config], env=env, stdout=log, stderr=log,
                                       start_new_session=True)
            self.procs.append(self.sway)
            wayland = wait_for(self._sockets, TIMEOUT)
            self.x_display = wait_for(lambda: read_file(display_file), TIMEOUT)
            if not wayland or not self.x_display:
                raise RuntimeError("sway did not start:\n" + self.read_log()[-3000:])
            self.base_env["WAYLAND_DISPLAY"], self.base_env["SWAYSOCK"] = wayland
            self.pointer = self.popen([os.path.join(tools, "wl_virtual_pointer"), str(SCREEN[0]), str(SCREEN[1])],
                                      stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
            self.procs.append(self.pointer)
            if self.pointer.stdout.readline().strip() != "ready":
                raise RuntimeError("the virtual pointer did not start")
        except BaseException:
            self.stop()
            raise

    def mine(self, name, mode):
        path = os.path.join(self.root, name)
        os.mkdir(path, mode)
        os.chown(path, self.uid, self.gid)
        return path

    def _sockets(self):
        names = os.listdir(self.runtime)
        wayland = [n for n in names if re.fullmatch(r"wayland-\d+", n)]
        ipc = [n for n in names if n.startswith("sway-ipc.")]
        if not wayland or not ipc:
            return None
        return wayland[0], os.path.join(self.runtime, ipc[0])

    def read_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def log_size(self):
        return os.path.getsize(self.log)

    def log_since(self, offset):
        with open(self.log, "rb") as f:
            f.seek(offset)
            return f.read().decode("utf-8", "replace")

    def env(self, **more):
        env = dict(self.base_env)
        env.update(more)
        return {k: v for k, v in env.items() if v is not None}

    def _user(self, kw):
        if os.geteuid() == 0:
            kw.update(user=self.uid, group=self.gid, extra_groups=[])
        kw.setdefault("env", self.env())
        kw.setdefault("cwd", self.root)
        return kw

    def popen(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.Popen(argv, **self._user(kw))

    def run(self, argv, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        kw.setdefault("capture_output", True)
        kw.setdefault("timeout", TIMEOUT * 3)
        return subprocess.run(argv, **self._user(kw))

    def tree(self):
        return json.loads(self.run(["swaymsg", "-r", "-t", "get_tree"], text=True, check=True).stdout)

    def views(self):
        return views(self.tree())

    def view(self, what, timeout=TIMEOUT):
        """The first window for which what(window) holds, waited for."""
        return wait_for(lambda: next((v for v in self.views() if what(v)), None), timeout)

    def focused(self):
        return next((v for v in self.views() if v.get("focused")), None)

    def screenshot(self, name):
        """A grim screenshot of the whole output, kept in SCREENSHOT_DIR."""
        path = os.path.join(self.root, "log", name)
        self.run(["grim", path], check=True)
        keep = os.environ.get("SCREENSHOT_DIR")
        if keep:
            os.makedirs(keep, exist_ok=True)
            shutil.copyfile(path, os.path.join(keep, name))
        return path

    def evidence(self, name):
        """For a failure's message: a screenshot and a copy of sway's debug
        log (its bridge logs each drop) kept in SCREENSHOT_DIR as name.png
        and name.log, and the windows sway shows, as a text naming them."""
        keep = os.environ.get("SCREENSHOT_DIR") or os.path.join(self.root, "log")
        said = []
        try:
            self.screenshot(name + ".png")
            said.append("screenshot %s" % os.path.join(keep, name + ".png"))
        except (OSError, subprocess.SubprocessError) as e:
            said.append("no screenshot (%s)" % e)
        try:
            os.makedirs(keep, exist_ok=True)
            shutil.copyfile(self.log, os.path.join(keep, name + ".log"))
            said.append("sway's log %s" % os.path.join(keep, name + ".log"))
        except OSError as e:
            said.append("no copy of sway's log (%s)" % e)
        try:
            shown = ["%r (%s%s) at %d,%d %dx%d%s" % (
                v.get("name"), v.get("app_id") or v.get("window_properties", {}).get("class"),
                ", floating" if v["floating"] else "", v["rect"]["x"], v["rect"]["y"], v["rect"]["width"],
                v["rect"]["height"], ", focused" if v.get("focused") else "") for v in self.views()]
        except (OSError, subprocess.SubprocessError, ValueError) as e:
            shown = ["(no tree: %s)" % e]
        said.append("sway shows " + "; ".join(shown))
        return "; ".join(said)

    def point(self, command):
        self.pointer.stdin.write(command + "\n")
        self.pointer.stdin.flush()
        answer = self.pointer.stdout.readline().strip()
        if answer != "ok":
            raise AssertionError("the virtual pointer answered %r to %r" % (answer, command))

    def stop(self):
        if getattr(self, "pointer", None) is not None:
            self.pointer.stdin.close()
        keep = os.environ.get("PM_SWAY_KEEP_LOG")
        # sway removes its X display's lock file and sockets when asked to
        # end; killed, it would leave them.
        displays = [int(self.x_display[1:])] if self.x_display else []
        try:
            def find():
                return pids_with_env(SESSION_VAR, self.marker)
            end_session(find, buses=[self.bus.pid] if self.bus is not None else [], displays=displays)
            if keep:
                shutil.copyfile(self.log, os.path.join(keep, "sway-%d.log" % time.time_ns()))
            end_session(find, folders=[self.root])
        finally:
            for p in reversed(self.procs + ([self.bus] if self.bus is not None else [])):
                stop_popen(p, timeout=10, group=p is getattr(self, "sway", None))
            self.procs = []
            reap_children()
