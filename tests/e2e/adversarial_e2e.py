#!/usr/bin/env python3
"""Hostile input and faults, on both routes.

One table of cases (CASES). Each case builds its own fixture in a private
folder and states what must happen; the suite runs it on the argument route
(`pathmoor PATH`) and on the drop route (the real window under Xvfb, the path
dropped through the X drag-and-drop protocol by the test drag source). A stub
terminal, installed as xterm, records its argv, working directory, PWD,
descriptors, signal masks and session id; the suite checks all of them, that
no marker file appeared (every hostile name tries to make one through a
shell), what the program reported, and that the program exits 0.

Run by CTest (tests/adversarial.cmake) under scripts/run-tests.sh.
"""
import contextlib
import json
import os
import pwd
import re
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
from dataclasses import dataclass, field
from typing import Callable, Optional
from proctools import (children_of, display, env_path, idle_descriptors_of, kill_and_reap, start_xvfb, stop_popen,
                       wait_for, windows_of, x_property, x_run)

SKIP = 77
PREFIX = "Command Prompt - "
ERROR_TEXT = "DosQueryPathInfo error: return code = "
# Whether this run is under a sanitizer (scripts/run-sanitized-tests.sh).
SANITIZED = "ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ
SET_DIR_TEXT = "DosSetCurrentDir error: return code = "
# Every error report's text, whichever call it names.
ANY_ERROR = re.compile(r"Dos\w+ error: return code = -?\d+")


def error_texts(errors):
    """The reports' texts: a number is a failed query's code."""
    return [e if isinstance(e, str) else ERROR_TEXT + str(e) for e in errors]
# The stub terminal is installed under this name, so it gets xterm's options.
XTERM_OPTIONS = ["-xrm", "*allowTitleOps: false", "-xrm", "*titleEncoding: UTF8_STRING", "-T"]


def lossy_utf8(text):
    """The title as xterm is given it: UTF-8, each invalid byte a U+FFFD."""
    return os.fsencode(text).decode("utf-8", "replace")
NO_SIGNALS = "0" * 16
# No case may keep the suite longer than this: one that does fails on its
# own, and the rest of the table still runs. The slowest rows (a display
# that never answers, a drop held behind a box) take a few seconds.
CASE_BOUND_S = 45
# How long Pathmoor waits for a display to answer before it gives up.
DISPLAY_ANSWER_S = 3
# Names a shell would act on: each tries to create the marker file named by
# $PM_MARKER, which the program's environment carries.
SHELL_NAMES = [
    "$(touch $PM_MARKER)",
    "`touch $PM_MARKER`",
    ";touch $PM_MARKER;",
    "&touch $PM_MARKER&",
    "|touch $PM_MARKER|",
    "#(touch $PM_MARKER)",
]


def file_uri(path):
    return "file://" + urllib.parse.quote(os.fsencode(path))


def read_records(folder):
    """The stub's records, one dict per start, oldest first."""
    out = []
    for name in os.listdir(folder):
        if ".tmp" in name:
            continue
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        rec = {"argv": [], "cwd": None, "pwd": None, "fd": [], "fdstat": [], "sigblk": None, "sigign": None}
        for item in data.split(b"\0"):
            if not item:
                continue
            key, _, value = item.partition(b"=")
            key = key.decode()
            value = os.fsdecode(value)
            if key in ("argv", "fd", "fdstat"):
                rec[key].append(value)
            elif key in ("cwd", "pwd", "sigblk", "sigign", "pid", "sid", "pgid"):
                rec[key] = value
            elif key == "env" and value.startswith("SHELL="):
                rec["shell"] = value[len("SHELL="):]
        out.append(rec)
    # Terminals are started one after another, so their process ids give the
    # order of the launches (the records themselves are written in any
    # order), once a wrap of the id counter is undone.
    with open("/proc/sys/kernel/pid_max") as f:
        pid_max = int(f.read())
    pids = [int(r.get("pid", 0)) for r in out]
    wrapped = bool(pids) and max(pids) - min(pids) > pid_max // 2
    return sorted(out, key=lambda r: int(r.get("pid", 0)) + (pid_max if wrapped and
                                                             int(r.get("pid", 0)) < pid_max // 2 else 0))


@dataclass
class Want:
    """What one run must show."""
    path: bytes | str                 # given as the argument, or dropped
    cwd: Optional[str]                # the terminal's directory; None: no terminal may start
    title: Optional[str] = None       # the text behind the title prefix (default: cwd)
    errors: list = field(default_factory=list)   # the reports, in order: a failed query's code, or a text
    stderr: list = field(default_factory=list)   # further texts standard error must hold
    argv: Optional[list] = None       # the terminal's whole argv, when not the stub-as-xterm one
    env: dict = field(default_factory=dict)      # changes to the program's environment (None unsets)
    start_dir: Optional[str] = None   # the program's working directory (default: the world's)
    remove_start_dir: bool = False    # removed after the program starts in it
    hostile_parent: bool = False      # SIGPIPE and SIGCHLD ignored, signals blocked, extra descriptors
    unprivileged: bool = False        # run as nobody when the suite runs as root
    before_launch: Optional[Callable] = None  # drop route: runs while the worker is held by a box
    closed_std: bool = False          # started with descriptors 0, 1 and 2 closed
    no_window: bool = False           # drop route: the window cannot open, and the program ends
    # Callers, shells and resources.
    std_socket: Optional[str] = None  # descriptors 1 and 2 are a socket: "pair" (a caller's socket pair), or a
                                      # client of a log service listening on a "path" or an "abstract" name
    shell: Optional[str] = None       # the SHELL the terminal must be given
    absent: list = field(default_factory=list)   # texts standard error must not hold
    nproc: Optional[int] = None       # RLIMIT_NPROC, under a user id that runs nothing else
    lone_program: bool = False        # the program copied alone, without its display module
    no_box: bool = False              # reports go to standard error alone, though the display is there
    nofile: Optional[int] = None      # the limit of open descriptors (soft and hard) it is started with
    during: Optional[Callable] = None  # argument route: runs once the program has started, given its Run


class World:
    """A private folder: bin/ holds the stub as xterm and is the whole PATH,
    start/ is where the program starts, rec/ takes the records."""

    def __init__(self):
        self.root = os.path.realpath(tempfile.mkdtemp(prefix="pm-adv-"))
        os.chmod(self.root, 0o777)
        self.bin = self.mk("bin")
        self.home = self.mk("home")
        self.start = self.mk("start")
        self.rec = self.mk("rec")
        self.marker = os.path.join(self.root, "MARKER")
        self.xterm = self.install("xterm")
        self.cleanups = []  # fixtures outside the folder (servers, sockets), undone at close

    def mk(self, rel, mode=0o777):
        path = os.path.join(self.root, rel) if isinstance(rel, str) else os.path.join(os.fsencode(self.root), rel)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def touch(self, path, content=b""):
        with open(path, "wb") as f:
            f.write(content)
        return path

    def install(self, name, folder=None, mode=0o755):
        path = os.path.join(folder or self.bin, name)
        shutil.copyfile(env_path("STUB_TERMINAL"), path)
        os.chmod(path, mode)
        return path

    def script(self, path, text):
        self.touch(path, text.encode())
        os.chmod(path, 0o755)
        return path

    def env(self, want):
        env = {"PATH": self.bin, "HOME": self.home, "SHELL": "/bin/sh", "DISPLAY": display(),
               "PATHMOOR_STUB_RECORD": self.rec + "/", "PM_MARKER": self.marker}
        # Sanitizer builds write their reports where the runner looks.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        for name, value in want.env.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def close(self):
        for undo in reversed(self.cleanups):
            try:
                undo()
            except OSError:
                pass
        for dirpath, dirnames, _ in os.walk(self.root):
            for d in dirnames:
                path = os.path.join(dirpath, d)
                if not os.path.islink(path):
                    os.chmod(path, 0o755)
        shutil.rmtree(self.root, ignore_errors=True)


def long_tree(world, total):
    """A folder whose path is about total bytes long, in 200-byte steps."""
    parts, length = [], len(world.root)
    while length + 201 < total:
        parts.append("d" * 200)
        length += 201
    parts.append("e" * max(1, total - length - 1))
    # os.makedirs walks the path in one piece; this stays below the limit.
    path = world.root
    for p in parts:
        path = os.path.join(path, p)
        os.mkdir(path)
    return path


def name_case(name):
    def build(w, route):
        folder = os.path.join(os.fsencode(w.root), os.fsencode(name))
        os.mkdir(folder)
        w.touch(os.path.join(folder, os.fsencode(name)))
        # A file opens its folder, titled without the folder's final '/'.
        return Want(path=os.path.join(folder, os.fsencode(name)), cwd=os.fsdecode(folder))
    return build


def case_relative_dash_folder(w, route):
    # A first argument that looks like an option is a path like any other.
    w.mk("start/-e")
    if route == "argument":
        return Want(path="-e", cwd=os.path.join(w.start, "-e"), title="-e")
    return Want(path=os.path.join(w.start, "-e"), cwd=os.path.join(w.start, "-e"))


def case_relative_dash_file(w, route):
    # Any option-like word but --help, -h and --version alone (which print;
    # the session tests cover them) is a path.
    w.touch(os.path.join(w.start, "--verbose"))
    if route == "argument":
        # A bare file name has no directory: the target is empty and the
        # session starts where the program runs.
        return Want(path="--verbose", cwd=w.start, title="")
    return Want(path=os.path.join(w.start, "--verbose"), cwd=w.start)


def case_command_folder(w, route):
    folder = w.mk(";Command=x")
    # The argument's final '/' is trimmed; a drop names the folder without it.
    return Want(path=folder + "/", cwd=folder)


def case_path_4000(w, route):
    folder = long_tree(w, 4000)
    return Want(path=folder, cwd=folder)


def case_file_4000(w, route):
    folder = long_tree(w, 3990)
    f = w.touch(os.path.join(folder, "n.txt"))
    return Want(path=f, cwd=folder)


def case_component_255(w, route):
    folder = w.mk("c")
    f = w.touch(os.path.join(folder, "n" * 255))
    return Want(path=f, cwd=folder)


def case_over_host_limit(w, route):
    path = w.root + ("/" + "o" * 200) * 21
    if route == "drop":
        # The drop names no path the program can hold: it arrives empty.
        return Want(path=path, cwd=w.start, errors=[123], title="")
    return Want(path=path, cwd=w.start, errors=[206], title=path)


def case_link_to_folder(w, route):
    real = w.mk("real folder")
    link = os.path.join(w.root, "link to folder")
    os.symlink(real, link)
    # The link is the target; the terminal sees the folder it names.
    return Want(path=link, cwd=real, title=link)


def case_link_to_file(w, route):
    real = w.mk("elsewhere")
    f = w.touch(os.path.join(real, "f.txt"))
    here = w.mk("links")
    link = os.path.join(here, "link.txt")
    os.symlink(f, link)
    # A link to a file opens the link's own folder.
    return Want(path=link, cwd=here)


def case_dangling_link(w, route):
    link = os.path.join(w.root, "dangling")
    os.symlink(os.path.join(w.root, "nothing here"), link)
    return Want(path=link, cwd=w.start, errors=[2], title=link)


def case_link_loop(w, route):
    a, b = os.path.join(w.root, "loop a"), os.path.join(w.root, "loop b")
    os.symlink(b, a)
    os.symlink(a, b)
    return Want(path=a, cwd=w.start, errors=[1001], title=a)


def case_file_behind_no_search_permission(w, route):
    locked = w.mk("locked")
    f = w.touch(os.path.join(locked, "f.txt"))
    os.chmod(locked, 0o600)
    return Want(path=f, cwd=w.start, errors=[5], title=f, unprivileged=True)


def case_folder_removed_before_launch(w, route):
    folder = w.mk("going away")
    if route == "argument":
        os.rmdir(folder)
        return Want(path=folder, cwd=w.start, errors=[2], title=folder)
    # Dropped while the worker is held by an earlier error box, and removed
    # before the box goes: the launch finds nothing.
    return Want(path=folder, cwd=w.start, errors=[2], title=folder, before_launch=lambda: os.rmdir(folder))


def case_own_directory_removed(w, route):
    gone = w.mk("start/gone")
    target = w.mk("target")
    return Want(path=target, cwd=target, start_dir=gone, remove_start_dir=True)


def case_own_directory_removed_and_query_fails(w, route):
    gone = w.mk("start/gone")
    missing = os.path.join(w.root, "missing")
    # The terminal inherits the removed directory: it has no name and no PWD.
    return Want(path=missing, cwd="", title=missing, errors=[2], start_dir=gone, remove_start_dir=True)


def case_path_with_dot_and_planted_terminal(w, route):
    target = w.mk("target")
    for folder in (target, w.start):
        w.script(os.path.join(folder, "xterm"), "#!/bin/sh\ntouch \"$PM_MARKER\"\n")
    return Want(path=target, cwd=target, env={"PATH": ".::%s:" % w.bin})


def case_no_terminal(w, route):
    os.unlink(w.xterm)
    target = w.mk("target")
    return Want(path=target, cwd=None, stderr=["cannot open a command window", "no terminal emulator found"])


def case_terminal_not_executable(w, route):
    os.chmod(w.xterm, 0o644)
    target = w.mk("target")
    return Want(path=target, cwd=None, stderr=["cannot open a command window", "no terminal emulator found"])


def case_terminal_not_a_program(w, route):
    w.touch(w.xterm, b"not a program\n")
    os.chmod(w.xterm, 0o755)
    target = w.mk("target")
    return Want(path=target, cwd=None, stderr=["could not start " + w.xterm + " (Exec format error)"])


def case_terminal_exits_at_once(w, route):
    target = w.mk("target")
    # It ran (its record is there) but opened nothing: a failure, reported.
    return Want(path=target, cwd=target, env={"PATHMOOR_STUB_EXIT": "3"},
                stderr=["cannot open a command window: could not start " + w.xterm +
                        " (exited at once with status 3)"])


def case_first_choice_fails_at_once(w, route):
    target = w.mk("target")
    # $TERMINAL's program records nothing and exits 1 at once; xterm, the
    # next choice, opens the session, and one line says so.
    failing = w.script(os.path.join(w.root, "failing term"),
                       "#!/bin/sh\nPATHMOOR_STUB_RECORD= PATHMOOR_STUB_EXIT=1 exec '%s'\n" % w.xterm)
    return Want(path=target, cwd=target, env={"TERMINAL": failing},
                stderr=["could not start " + failing + " (exited at once with status 1); opened " + w.xterm +
                        " instead\n"])


def case_backslash_file_beside_folder(w, route):
    # A backslash is part of a name: the file a\b opens its own folder, not
    # the folder a beside it.
    folder = w.mk("d")
    w.mk("d/a")
    return Want(path=w.touch(os.path.join(folder, "a\\b")), cwd=folder)


def case_backslash_folder_beside_folder(w, route):
    # The folder g\ is itself, not the folder g beside it.
    w.mk("d/g")
    folder = w.mk("d/g\\")
    return Want(path=folder, cwd=folder)


def case_terminal_variable_absent(w, route):
    target = w.mk("target")
    return Want(path=target, cwd=target, env={"TERMINAL": os.path.join(w.root, "no such terminal")})


def case_terminal_variable_with_words(w, route):
    target = w.mk("target")
    # Never split by a shell: as a whole it names no program, so the next
    # choice, xterm on PATH, is taken.
    return Want(path=target, cwd=target, env={"TERMINAL": "xterm -e 'touch \"$PM_MARKER\"' \"x y\""})


def case_terminal_variable_names_spaced_program(w, route):
    target = w.mk("target")
    odd = w.install("my \"odd\" 'term' $(x)")
    # An unknown terminal gets no options: it is run as named, no more.
    return Want(path=target, cwd=target, env={"TERMINAL": odd}, argv=[odd])


def case_hostile_parent(w, route):
    target = w.mk("target")
    return Want(path=target, cwd=target, hostile_parent=True)


def case_hostile_parent_query_fails(w, route):
    missing = os.path.join(w.root, "missing")
    return Want(path=missing, cwd=w.start, errors=[2], title=missing, hostile_parent=True)


def case_hostile_parent_tmux_refuses(w, route):
    # tmux is waited for; how it ended must still be seen with SIGCHLD
    # ignored by the parent.
    target = w.mk("target")
    tmux = w.install("tmux")
    return Want(path=target, cwd=target, hostile_parent=True,
                argv=[tmux, "new-window", "-c", target, "-n", PREFIX + target],
                env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "TMUX": "/tmp/pm-none/default,1,0",
                     "PATHMOOR_STUB_EXIT": "1"},
                stderr=["cannot open a tmux window: " + tmux + " new-window exited with status 1"])


def case_no_display(w, route):
    target = w.mk("target")
    return Want(path=target, cwd=None, env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "TMUX": None},
                stderr=["no graphical display"])


def case_empty_display(w, route):
    # Set but empty is no display, and is called empty, not unset.
    env = {"DISPLAY": "", "WAYLAND_DISPLAY": None, "TMUX": None}
    if route == "drop":
        return Want(path="", cwd=None, env=env, no_window=True, stderr=["cannot open the X display (DISPLAY is empty)"])
    target = w.mk("target")
    return Want(path=target, cwd=None, env=env,
                stderr=["no graphical display (DISPLAY is empty and WAYLAND_DISPLAY is unset)"])


def case_display_cannot_be_opened(w, route):
    # The terminal is still started (it reports its own trouble); the error
    # report falls back to standard error and nothing hangs.
    missing = os.path.join(w.root, "missing")
    return Want(path=missing, cwd=w.start, title=missing, errors=[2], env={"DISPLAY": ":pathmoor-none"})


def case_inside_tmux(w, route):
    folder = os.path.join(w.root, "#(touch $PM_MARKER) #{session_name} ;x")
    os.mkdir(folder)
    tmux = w.install("tmux")
    title = PREFIX + folder
    # tmux reads '#' as the start of a format, so it is doubled.
    return Want(path=folder, cwd=folder,
                argv=[tmux, "new-window", "-c", folder.replace("#", "##"), "-n", title.replace("#", "##")],
                env={"DISPLAY": None, "WAYLAND_DISPLAY": None, "TMUX": "/tmp/pm-none/default,1,0"})


def free_display_number():
    """A display number nobody uses, away from those the test runner and
    the other suites pick."""
    for n in range(300, 400):
        if not os.path.exists("/tmp/.X11-unix/X%d" % n) and not os.path.exists("/tmp/.X%d-lock" % n):
            return n
    raise AssertionError("no free display number")


def stopped_server(w):
    """A real X server that accepts connections and, stopped, answers none."""
    n = free_display_number()
    server = subprocess.Popen(["Xvfb", ":%d" % n, "-screen", "0", "640x480x24", "-nolisten", "tcp", "-noreset"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop():
        # Ended as a server should be, so that it takes its socket and lock
        # file away; they are removed here if it could not.
        server.send_signal(signal.SIGCONT)
        server.terminate()
        try:
            server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()
            for path in ("/tmp/.X11-unix/X%d" % n, "/tmp/.X%d-lock" % n):
                with contextlib.suppress(FileNotFoundError):
                    os.unlink(path)
    w.cleanups.append(stop)
    env = dict(os.environ, DISPLAY=":%d" % n)
    up = wait_for(lambda: subprocess.run(["xdpyinfo"], env=env, capture_output=True, timeout=10).returncode == 0,
                  10.0, 0.1)
    if not up:
        raise AssertionError("Xvfb :%d did not start" % n)
    server.send_signal(signal.SIGSTOP)
    return ":%d" % n


def bare_socket(w):
    """A socket where an X server's would be, listening and never answering."""
    for n in range(300, 400):
        path = "/tmp/.X11-unix/X%d" % n
        if os.path.exists("/tmp/.X%d-lock" % n):
            continue
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.bind(path)  # fails when the name is taken
        except OSError:
            sock.close()
            continue
        sock.listen(16)

        def undo(sock=sock, path=path):
            sock.close()
            os.unlink(path)
        w.cleanups.append(undo)
        return ":%d" % n
    raise AssertionError("no free display number")


def silent_display_case(make):
    def build(w, route):
        disp = make(w)
        said = "the X display %s (/tmp/.X11-unix/X%s) does not answer; gave up after %d s" % (
            disp, disp[1:], DISPLAY_ANSWER_S)
        if route == "drop":
            # The window route reports it and ends as it does with no display.
            return Want(path="", cwd=None, env={"DISPLAY": disp}, no_window=True,
                        stderr=[said, "cannot open the X display " + disp])
        # A path that cannot be queried makes the error report open the
        # display. Its text is on standard error before the display is
        # touched, then comes the wait, and the session still starts.
        missing = os.path.join(w.root, "missing")
        return Want(path=missing, cwd=w.start, title=missing, errors=[2], env={"DISPLAY": disp},
                    stderr=[ERROR_TEXT + "2\n", said])
    return build


def case_standard_descriptors_closed(w, route):
    # Started as some launchers and daemons start programs. On the argument
    # route the error box opens the display before the session starts, so
    # the X connection would be the first descriptor opened.
    if route == "argument":
        missing = os.path.join(w.root, "missing")
        return Want(path=missing, cwd=w.start, title=missing, errors=[2], closed_std=True)
    target = w.mk("target")
    return Want(path=target, cwd=target, closed_std=True)


# Callers, shells and resources: what the terminal is handed, and what the
# program says when it cannot start one.

# A user id nobody else runs as, for the process limit's row.
PRIVATE_UID = 2000000000 + os.getpid() % 1000000


def std_socket(world, kind):
    """(the program's end, ours) of a socket for descriptors 1 and 2: a socket
    pair, as callers that collect a child's output use, or a client
    connected to a log service listening on a path or an abstract name."""
    if kind == "pair":
        return socket.socketpair()
    if kind == "path":
        name = os.path.join(world.root, "log.sock")
    else:
        name = "\0pathmoor-adv-log-" + os.path.basename(world.root)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        server.bind(name)
        server.listen(1)
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.connect(name)
        ours, _ = server.accept()
    finally:
        server.close()
    return client, ours


def end_recorded_terminals(world):
    """Ends the stand-in terminals that a row kept up."""
    kill_and_reap([int(r["pid"]) for r in read_records(world.rec) if r.get("pid")])


def socket_case(kind):
    def build(w, route):
        target = w.mk("target")
        env = {}
        if kind == "pair":
            # The terminal stays up: the caller must still hear end-of-file
            # as soon as the program has ended.
            env["PATHMOOR_STUB_SLEEP"] = "60"
            w.cleanups.append(lambda: end_recorded_terminals(w))
        return Want(path=target, cwd=target, std_socket=kind, env=env)
    return build


def passwd_shell():
    """The shell the session falls back to: the password entry's, when it
    can run, else /bin/sh."""
    shell = pwd.getpwuid(os.getuid()).pw_shell
    usable = shell.startswith("/") and os.path.isfile(shell) and os.access(shell, os.X_OK)
    return shell if usable else "/bin/sh"


def shell_case(make_shell, reason):
    def build(w, route):
        target = w.mk("target")
        shell = make_shell(w)
        if reason is None:
            return Want(path=target, cwd=target, env={"SHELL": shell}, shell=shell)
        fallback = passwd_shell()
        return Want(path=target, cwd=target, env={"SHELL": shell}, shell=fallback,
                    stderr=["pathmoor: $SHELL=%s cannot run (%s); the session runs %s instead\n" %
                            (shell, reason, fallback)])
    return build


def environment_fill(env, argv):
    """Variables that fill env to about a kilobyte below the most a new
    program with argv may be given: the program itself still starts, a
    terminal given a long title and PWD as well cannot."""
    def fill(size):
        # One variable may hold at most 128 KiB.
        return {"PM_FILL_%d" % i: "x" * min(100000, size - i * 100000) for i in range((size + 99999) // 100000)}

    def fits(size):
        try:
            subprocess.run(argv, executable="/bin/true", env={**env, **fill(size)}, check=True)
            return True
        except OSError:
            return False
    # Linux gives a new program at most three quarters of 8 MiB.
    low, high = 0, 8 << 20
    while high - low > 1:
        mid = (low + high) // 2
        low, high = (mid, high) if fits(mid) else (low, mid)
    if low < 1024:
        raise AssertionError("no room for the environment: %d bytes" % low)
    return fill(low - 1024)


def case_environment_near_the_limit(w, route):
    target = w.root
    for _ in range(6):
        target = os.path.join(target, "f" * 250)
        os.mkdir(target)
    want = Want(path=target, cwd=None,
                stderr=["cannot open a command window: could not start %s (Argument list too long); the "
                        "environment and arguments are too large for a new program" % w.xterm],
                absent=["install a terminal emulator"])
    argv = [env_path("PATHMOOR_BIN")] + ([target] if route == "argument" else [])
    want.env = environment_fill(w.env(want), argv)
    return want


def case_process_limit(w, route):
    if route == "drop" and os.geteuid() != 0:
        # The window's own thread counts against the limit of a user who
        # runs other processes.
        raise unittest.SkipTest("a user id of its own needs root")
    target = w.mk("target")
    env = {}
    if "ASAN_OPTIONS" in os.environ:
        # The leak check at exit runs in a process of its own, which the
        # limit forbids; every other row checks for leaks.
        env["ASAN_OPTIONS"] = os.environ["ASAN_OPTIONS"] + ":detect_leaks=0"
    # The argument route is one process; the window route has a second
    # thread, which counts too.
    # ThreadSanitizer's runtime runs a thread of its own in the window.
    threads = 1 if route == "argument" else 2 + ("TSAN_OPTIONS" in os.environ)
    return Want(path=target, cwd=None, nproc=threads, env=env,
                stderr=["cannot open a command window: could not start %s (Resource temporarily unavailable); "
                        "the limit on processes is reached" % w.xterm],
                absent=["install a terminal emulator"])


def case_without_display_module(w, route):
    said = "pathmoor: cannot load the display: pathmoor-display.so not found in %s or %s/lib/pathmoor\n" % (
        w.root, os.path.dirname(w.root))
    if route == "drop":
        return Want(path="", cwd=None, lone_program=True, no_window=True, stderr=[said])
    # The error report cannot open a box; the session still starts.
    missing = os.path.join(w.root, "missing")
    return Want(path=missing, cwd=w.start, title=missing, errors=[2], lone_program=True, stderr=[said])


CALLER_CASES = [
    ("caller's socket pair on 1 and 2, the terminal stays up", socket_case("pair")),
    ("log service's socket on a path on 1 and 2", socket_case("path")),
    ("log service's socket on an abstract name on 1 and 2", socket_case("abstract")),
    ("$SHELL names nothing", shell_case(lambda w: "/nonexistent/shell", "No such file or directory")),
    ("$SHELL names a folder", shell_case(lambda w: w.mk("shell folder"), "not a regular file")),
    ("$SHELL names a file that may not run",
     shell_case(lambda w: w.touch(os.path.join(w.root, "shell.txt")), "Permission denied")),
    ("$SHELL is relative", shell_case(lambda w: "sh", "not an absolute path")),
    ("$SHELL names a program with a space", shell_case(lambda w: w.script(os.path.join(w.root, "my shell"),
                                                                          "#!/bin/sh\n"), None)),
    ("environment near the limit", case_environment_near_the_limit),
    ("at the process limit", case_process_limit),
    ("display module missing", case_without_display_module),
]


# Names, folders and the window's own directory (a colon in a name, a
# folder that cannot be entered, a dropped folder left free).

def case_colon_file_at_root(w, route):
    # ':' is part of a name wherever it stands: the file ":notes" at the
    # root opens the root, not a drive "/:". (Dropped, its URI is
    # file:///%3A...) Only the root's own folder can hold such a path.
    if not os.access("/", os.W_OK):
        raise unittest.SkipTest("the root folder is not writable here")
    path = w.touch("/:pm-adv-%d-notes" % os.getpid())
    w.cleanups.append(lambda: os.unlink(path))
    return Want(path=path, cwd="/")


def case_colon_file_beside_colon_folder(w, route):
    # c:notes.txt is a file here, whose folder is the current one; the
    # folder c: beside it is not its drive.
    w.mk("start/c:")
    w.touch(os.path.join(w.start, "c:notes.txt"))
    return Want(path="c:notes.txt", cwd=w.start, title="")


def case_no_search_permission(w, route):
    locked = w.mk("locked", 0o600)
    # The folder answers the query, but this user may not enter it: the
    # failed change is reported as a failed query is, and the session,
    # which starts where the program was, is titled so.
    return Want(path=locked, cwd=w.start, errors=[SET_DIR_TEXT + "5"], unprivileged=True)


def server_lost_under_the_box(sig):
    def build(w, route):
        # The error box is up on a display of the row's own when its server
        # ends: the box goes, the launch goes on (the terminal still starts,
        # and reports its own trouble) and the program ends with status 0.
        server, disp = start_xvfb("800x600x24")
        w.cleanups.append(lambda: stop_popen(server))

        def kill_server_under_the_box(run):
            env = dict(os.environ, DISPLAY=disp)

            def boxes():
                r = subprocess.run(["xdotool", "search", "--all", "--pid", str(run.proc.pid), "--class",
                                    "^PathmoorBox$"], env=env, capture_output=True, timeout=20)
                return r.stdout.split()
            if not wait_for(boxes, 20.0):
                raise AssertionError("no error box on %s" % disp)
            server.send_signal(sig)
            server.wait(timeout=20)
        missing = os.path.join(w.root, "missing")
        return Want(path=missing, cwd=w.start, title=missing, errors=[2], env={"DISPLAY": disp},
                    during=kill_server_under_the_box,
                    stderr=[ERROR_TEXT + "2\n", "pathmoor: lost the X display %s" % disp])
    return build


def case_low_descriptor_limit(w, route):
    # Too few descriptors for the display: FLTK and fontconfig would end
    # the program half-way. The argument route says so, shows no box and
    # still launches; the window route ends with one line.
    if SANITIZED:
        # The sanitizers' own checks open pipes and /proc files: under this
        # limit they fail before the program does.
        raise unittest.SkipTest("the sanitizer runtime needs descriptors of its own")
    short = "too few file descriptors: "
    if route == "drop":
        return Want(path="", cwd=None, nofile=6, no_window=True,
                    stderr=["pathmoor: cannot open the X display %s: %s" % (display(), short)])
    missing = os.path.join(w.root, "missing")
    return Want(path=missing, cwd=w.start, title=missing, errors=[2], nofile=4, no_box=True,
                stderr=[ERROR_TEXT + "2\n", "pathmoor: no message box: " + short])


ADV2_CASES = [
    ("file :notes at the root", case_colon_file_at_root),
    ("file c:notes.txt beside a folder c:", case_colon_file_beside_colon_folder),
    ("folder without search permission", case_no_search_permission),
    ("descriptor limit of 4 (argument) or 6 (window)", case_low_descriptor_limit),
    ("X server killed under the error box", server_lost_under_the_box(signal.SIGKILL)),
    ("X server ended under the error box", server_lost_under_the_box(signal.SIGTERM)),
]


CASES = [
    ("spaces", name_case("a  b c")),
    ("quotes", name_case("it's \"q\"")),
    *[("shell syntax %d" % i, name_case(n)) for i, n in enumerate(SHELL_NAMES)],
    ("wildcards", name_case("*?[a-z]")),
    ("newline", name_case("a\nb")),
    ("carriage return", name_case("a\rb")),
    ("tab", name_case("a\tb")),
    ("escape and bell", name_case("a\x1b]0;owned\x07b\x1b[2J")),
    ("not UTF-8", name_case(b"\xff\xfe\xc3(x\x80")),
    ("leading dash, absolute", name_case("-e")),
    ("leading dash folder", case_relative_dash_folder),
    ("option-like file", case_relative_dash_file),
    ("folder named ;Command=x", case_command_folder),
    ("path of 4000 bytes", case_path_4000),
    ("file in a path of 4000 bytes", case_file_4000),
    ("component of 255 bytes", case_component_255),
    ("path over the host limit", case_over_host_limit),
    ("link to a folder", case_link_to_folder),
    ("link to a file", case_link_to_file),
    ("dangling link", case_dangling_link),
    ("link loop", case_link_loop),
    ("file behind a folder without search permission", case_file_behind_no_search_permission),
    ("folder removed before the launch", case_folder_removed_before_launch),
    ("own directory removed", case_own_directory_removed),
    ("own directory removed, query fails", case_own_directory_removed_and_query_fails),
    ("PATH with . and an empty entry, planted xterm", case_path_with_dot_and_planted_terminal),
    ("no terminal installed", case_no_terminal),
    ("terminal not executable", case_terminal_not_executable),
    ("terminal that is no program", case_terminal_not_a_program),
    ("terminal exits at once", case_terminal_exits_at_once),
    ("first choice exits at once, the next opens", case_first_choice_fails_at_once),
    ("file a\\b beside a folder a", case_backslash_file_beside_folder),
    ("folder g\\ beside a folder g", case_backslash_folder_beside_folder),
    ("$TERMINAL names something absent", case_terminal_variable_absent),
    ("$TERMINAL holds words and quotes", case_terminal_variable_with_words),
    ("$TERMINAL names a program with spaces and quotes", case_terminal_variable_names_spaced_program),
    ("parent ignores SIGPIPE and SIGCHLD, blocks signals, leaks descriptors", case_hostile_parent),
    ("hostile parent, query fails", case_hostile_parent_query_fails),
    ("hostile parent, inside tmux, tmux refuses", case_hostile_parent_tmux_refuses),
    ("no display", case_no_display),
    ("display that cannot be opened", case_display_cannot_be_opened),
    ("DISPLAY empty", case_empty_display),
    ("inside tmux", case_inside_tmux),
    ("display that does not answer: a stopped X server", silent_display_case(stopped_server)),
    ("display that does not answer: a bare listening socket", silent_display_case(bare_socket)),
    ("descriptors 0, 1 and 2 closed", case_standard_descriptors_closed),
    *CALLER_CASES,
    *ADV2_CASES,
]

# Rows that only the argument route has: the window route needs a display of
# its own (the display tests cover starting without one).
ARGUMENT_ONLY = {"leading dash folder", "option-like file", "no display", "display that cannot be opened",
                 "inside tmux", "own directory removed, query fails", "hostile parent, inside tmux, tmux refuses",
                 # A drop always names an absolute path.
                 "file c:notes.txt beside a folder c:",
                 # The window route ends with its display, as X programs do
                 # (ServerLossTest).
                 "X server killed under the error box", "X server ended under the error box"}


def selected(cases):
    """The rows whose names match $ADVERSARIAL_ROWS (a regular expression),
    to run a few while working on them; all rows when it is unset."""
    pattern = os.environ.get("ADVERSARIAL_ROWS")
    return [c for c in cases if not pattern or re.search(pattern, c[0])]


def child_setup(want, start_dir, extra_fds):
    """Runs in the child before the exec."""
    def setup():
        os.chdir(start_dir)
        if want.remove_start_dir:
            os.rmdir(start_dir)
        if want.hostile_parent:
            signal.signal(signal.SIGPIPE, signal.SIG_IGN)
            signal.signal(signal.SIGCHLD, signal.SIG_IGN)
            signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT, signal.SIGTERM, signal.SIGHUP,
                                                      signal.SIGUSR1, signal.SIGALRM, signal.SIGCHLD})
            for fd in extra_fds:
                os.set_inheritable(fd, True)
        if want.nofile is not None:
            resource.setrlimit(resource.RLIMIT_NOFILE, (want.nofile, want.nofile))
        if want.unprivileged and os.geteuid() == 0:
            os.setgroups([])
            os.setgid(65534)
            os.setuid(65534)
        if want.nproc is not None:
            if os.geteuid() == 0:
                # A user id of its own, so that nobody else's processes
                # count against the limit.
                os.setgroups([])
                os.setgid(PRIVATE_UID)
                os.setuid(PRIVATE_UID)
            resource.setrlimit(resource.RLIMIT_NPROC, (want.nproc, want.nproc))
        if want.closed_std:
            for fd in (0, 1, 2):
                os.close(fd)
    return setup


class CaseTimeout(AssertionError):
    pass


@contextlib.contextmanager
def case_bound(seconds=CASE_BOUND_S):
    """Fails the case in hand, and only it, when it runs longer than
    seconds: whatever it waits on is interrupted, and the run's cleanup
    kills the program it started."""
    def expire(signum, frame):
        raise CaseTimeout("the case ran longer than %d s" % seconds)
    previous = signal.signal(signal.SIGALRM, expire)
    signal.setitimer(signal.ITIMER_REAL, seconds)
    try:
        yield
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)


def standard_targets(pid):
    """What descriptors 0 to 2 of process pid are open on."""
    out = []
    for fd in (0, 1, 2):
        try:
            out.append(os.readlink("/proc/%d/fd/%d" % (pid, fd)))
        except OSError:
            out.append(None)
    return out


class Run:
    """One program run: its exit status, standard error, the boxes it showed."""

    def __init__(self, world, want, argv):
        self.world = world
        self.want = want
        self.err = tempfile.TemporaryFile()
        self.extra = []
        if want.hostile_parent:
            # Descriptors left open without close-on-exec, as a careless
            # parent would: one low, one high.
            null = os.open("/dev/null", os.O_RDONLY)
            self.extra = [os.dup2(null, 7, inheritable=True), os.dup2(null, 63, inheritable=True)]
            os.close(null)
        start_dir = want.start_dir or world.start
        if ((want.unprivileged or want.nproc is not None) and os.geteuid() == 0) or want.lone_program:
            # The build tree may be closed to other users; a copy in the
            # world's folder is not. The display module beside the program
            # goes with it, unless the row leaves it out.
            copy = os.path.join(world.root, "pathmoor")
            shutil.copyfile(argv[0], copy)
            os.chmod(copy, 0o755)
            here = os.path.dirname(argv[0])
            for name in os.listdir(here):
                if name.startswith("pathmoor-display") and name.endswith(".so") and not want.lone_program:
                    shutil.copyfile(os.path.join(here, name), os.path.join(world.root, name))
                    os.chmod(os.path.join(world.root, name), 0o755)
            argv = [copy, *argv[1:]]
        out, err = subprocess.DEVNULL, self.err
        self.sock = None  # our end of the socket on the program's descriptors 1 and 2
        if want.std_socket:
            theirs, self.sock = std_socket(world, want.std_socket)
            out = err = theirs.fileno()
        self.proc = subprocess.Popen(
            argv, env=world.env(want), stdin=subprocess.DEVNULL, stdout=out, stderr=err,
            preexec_fn=child_setup(want, start_dir, self.extra), close_fds=not want.hostile_parent,
            restore_signals=not want.hostile_parent)
        for fd in self.extra:
            os.close(fd)
        if want.std_socket:
            theirs.close()
        world.cleanups.append(self.close)
        self.boxes = []
        self.taken = set()
        self.std_at_box = None  # descriptors 0 to 2 of the program while its first box was up

    def take_box(self, timeout):
        """Waits for a message box of the program not seen before, notes its
        text and dismisses it; False when none came. A window search can
        miss a window while others come and go, so a box once taken is
        never taken again."""
        def new_boxes():
            return [b for b in windows_of(self.proc.pid, "PathmoorBox") if b not in self.taken]
        wait_for(lambda: new_boxes() or self.proc.poll() is not None, timeout)
        boxes = new_boxes()
        if not boxes:
            return False
        box = boxes[0]
        self.taken.add(box)
        if self.std_at_box is None:
            self.std_at_box = standard_targets(self.proc.pid)
        text = wait_for(lambda: x_property(box, "_PATHMOOR_BOX_TEXT"), 5.0)
        self.boxes.append((text, x_property(box, "WM_NAME")))
        x_run("xdotool", "key", "--window", box, "Return")
        if not wait_for(lambda: box not in windows_of(self.proc.pid, "PathmoorBox"), 10.0):
            raise AssertionError("the box %s did not go" % box)
        return True

    def stderr(self):
        if self.sock is not None:
            return self.read_socket()
        self.err.seek(0)
        return self.err.read().decode("utf-8", "replace")

    def read_socket(self):
        """What the program wrote to its socket, read up to end-of-file,
        which must come once the program and whatever it handed the socket
        to have ended (the stand-in terminal ends at once unless the row
        keeps it up)."""
        if not hasattr(self, "sock_text"):
            data = b""
            self.sock.settimeout(20)
            try:
                while chunk := self.sock.recv(65536):
                    data += chunk
            except socket.timeout:
                raise AssertionError("no end-of-file on the caller's socket 20 s after the program ended "
                                     "(read so far: %r)" % data)
            self.sock_text = data.decode("utf-8", "replace")
        return self.sock_text

    def finish(self, timeout=30):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program hung")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.err.closed:
            self.err.close()
        if self.sock is not None:
            self.sock.close()


class AdversarialBase(unittest.TestCase):
    maxDiff = None

    def check_record(self, world, want, records):
        if want.cwd is None:
            self.assertEqual(records, [], "no terminal may start")
            return
        self.assertEqual(len(records), 1, records)
        rec = records[0]
        title = PREFIX + (want.title if want.title is not None else want.cwd)
        argv = want.argv if want.argv is not None else [world.xterm, *XTERM_OPTIONS, lossy_utf8(title)]
        self.assertEqual(rec["argv"], argv)
        self.assertEqual(rec["cwd"], want.cwd or None)
        self.assertEqual(rec["pwd"], want.cwd or None)
        if want.argv is not None and "new-window" in want.argv:
            return  # tmux is run and waited for, not started as a terminal
        if want.nofile is not None:
            # Under a tiny limit, which it inherits, the stub cannot open
            # /proc to note its descriptors and signal masks.
            return
        self.assertEqual(sorted(rec["fd"], key=int), ["0", "1", "2"])
        if want.closed_std:
            null = os.stat("/dev/null")
            self.assertEqual(rec["fdstat"], ["%d:%d:%d" % (fd, null.st_dev, null.st_ino) for fd in (0, 1, 2)],
                             "the terminal must get /dev/null for the closed descriptors")
        if want.std_socket:
            # A caller's socket pair is replaced like a pipe; a log
            # service's named socket is handed on.
            null = os.stat("/dev/null")
            kept = want.std_socket != "pair"
            self.assertEqual([f.split(":", 1)[1] == "%d:%d" % (null.st_dev, null.st_ino) for f in rec["fdstat"]],
                             [True, not kept, not kept], rec["fdstat"])
        if want.shell is not None:
            self.assertEqual(rec.get("shell"), want.shell)
        self.assertEqual(rec["sigblk"], NO_SIGNALS)
        self.assertEqual(rec["sigign"], NO_SIGNALS)
        self.assertEqual(rec["sid"], rec["pid"], "the terminal leads a session of its own")

    def check_reports(self, want, run, route, err):
        if want.closed_std:
            # Nothing of standard error can be read; the boxes still show
            # every report, and while the first was up the program had
            # /dev/null, not its X connection or a pipe, on 0 to 2.
            self.assertEqual(err, "")
            if want.errors:
                self.assertEqual(run.std_at_box, ["/dev/null"] * 3)
        else:
            self.assertEqual(ANY_ERROR.findall(err), error_texts(want.errors), err)
            # Each report is one line behind the program's name alone, on
            # both routes.
            for line in err.splitlines():
                if ANY_ERROR.search(line):
                    self.assertRegex(line, "^pathmoor: " + ANY_ERROR.pattern + "$")
        if want.no_box:
            self.assertEqual(run.boxes, [])
        elif has_display(want):
            # With a display every report is also a box, titled "Pathmoor"
            # on the window route and untitled on the argument route.
            self.assertEqual([t for t, _ in run.boxes], error_texts(want.errors))
            for _, title in run.boxes:
                self.assertEqual(title or "", "Pathmoor" if route == "drop" else "")
        # The parts come in the order given.
        at = 0
        for part in want.stderr:
            found = err.find(part, at)
            self.assertGreaterEqual(found, 0, "%r not in %r after position %d" % (part, err, at))
            at = found + len(part)
        for part in want.absent:
            self.assertNotIn(part, err)
        if not want.errors and not want.stderr:
            self.assertEqual(err, "")


def has_display(want):
    return want.env.get("DISPLAY", display()) == display() and not want.lone_program


class ArgumentRouteTest(AdversarialBase):
    """`pathmoor PATH` for every row of the table."""

    def test_real_tmux_takes_names_literally(self):
        tmux = shutil.which("tmux")
        if not tmux:
            self.skipTest("tmux is not installed")
        world = World()
        server = None
        try:
            folder = os.path.join(world.root, "#(touch $PM_MARKER) #{session_name}")
            os.mkdir(folder)
            socket = os.path.join(world.root, "tmux.sock")
            # A private server whose jobs would see $PM_MARKER.
            server_env = {"PATH": "/usr/bin:/bin", "HOME": world.home, "PM_MARKER": world.marker,
                          "SHELL": "/bin/sh", "TERM": "xterm"}
            subprocess.run([tmux, "-S", socket, "-f", "/dev/null", "new-session", "-d", "-s", "adv", "sleep 60"],
                           env=server_env, check=True, timeout=20)
            server = socket
            os.symlink(tmux, os.path.join(world.bin, "tmux"))
            want = Want(path=folder, cwd=None,
                        env={"DISPLAY": None, "TMUX": socket + ",1,0", "PATH": world.bin + ":/usr/bin:/bin"})
            run = Run(world, want, [env_path("PATHMOOR_BIN"), folder])
            try:
                self.assertEqual(run.finish(), 0)
                self.assertEqual(run.stderr(), "")
            finally:
                run.close()
            def windows():
                return subprocess.run([tmux, "-S", socket, "list-windows", "-t", "adv", "-F",
                                       "#{window_name}|#{pane_current_path}"],
                                      env=server_env, capture_output=True, text=True, timeout=20).stdout.splitlines()
            # tmux learns the pane's folder from its process, which may not
            # have started yet when Pathmoor returns.
            wait_for(lambda: PREFIX + folder + "|" + folder in windows())
            self.assertIn(PREFIX + folder + "|" + folder, windows())
            time.sleep(0.5)
            self.assertFalse(os.path.exists(world.marker), "tmux ran a command from the folder's name")
        finally:
            if server:
                subprocess.run([tmux, "-S", server, "kill-server"], capture_output=True, timeout=20)
            world.close()

    def test_table(self):
        exe = env_path("PATHMOOR_BIN")
        for name, build in selected(CASES):
            with self.subTest(name):
                world = World()
                try:
                    with case_bound():
                        self.run_case(world, exe, build(world, "argument"))
                finally:
                    world.close()

    def run_case(self, world, exe, want):
        run = Run(world, want, [exe, want.path])
        try:
            if want.during:
                want.during(run)
            deadline = time.monotonic() + 30
            while run.proc.poll() is None and time.monotonic() < deadline:
                if has_display(want):
                    run.take_box(0.5)
                else:
                    time.sleep(0.05)
            self.assertEqual(run.finish(), 0)
            err = run.stderr()
        finally:
            run.close()
        if want.cwd is not None:
            wait_for(lambda: read_records(world.rec), 10.0)
        else:
            time.sleep(0.3)
        self.check_record(world, want, read_records(world.rec))
        self.check_reports(want, run, "argument", err)
        self.assertFalse(os.path.exists(world.marker), "something ran through a shell")


def xdnd(window, *args, timeout_ms=5000):
    """Runs the test drag source on window; returns (exit code, its lines)."""
    r = x_run(env_path("XDND_SOURCE"), "--window", str(window), "--timeout", str(timeout_ms), *args,
              timeout=timeout_ms / 1000 * 4 + 10)
    return r.returncode, r.stdout.decode("utf-8", "replace").splitlines()


class Window:
    """The program on the window route, started as a Run."""

    def __init__(self, world, want, argv=None):
        self.run = Run(world, want, argv or [env_path("PATHMOOR_BIN")])
        # Other tests' windows come and go meanwhile, so a search may fail
        # once; it is repeated until the program's frame shows or it ends.
        frames = wait_for(lambda: windows_of(self.run.proc.pid, "Pathmoor") or self.run.proc.poll() is not None)
        if not isinstance(frames, list):
            err = self.run.stderr()
            self.run.close()
            raise AssertionError("no window (status %r, %r)" % (self.run.proc.poll(), err))
        self.frame = frames[0]

    def drop(self, path):
        rc, lines = xdnd(self.frame, "--uri-list", file_uri(path) + "\r\n")
        if rc != 0 or "status accept=1 action=XdndActionCopy" not in lines:
            raise AssertionError("the drop failed: %r %r" % (rc, lines))
        # Every well-formed drop is taken, one that is then reported too,
        # and the source hears so, with the action the window offered.
        if lines[-1] != "finished accepted=1 action=XdndActionCopy":
            raise AssertionError("the drop ended as %r" % lines[-1])

    def close(self):
        """Closes the window as a window manager would; the exit status."""
        x_run(env_path("WM_DELETE"), self.frame)
        return self.run.finish()


class DropRouteTest(AdversarialBase):
    """A drop on the real window for every row of the table that has one."""

    def test_table(self):
        for name, build in selected(CASES):
            if name in ARGUMENT_ONLY:
                continue
            with self.subTest(name):
                world = World()
                try:
                    with case_bound():
                        want = build(world, "drop")
                        if want.no_window:
                            self.run_without_window(world, want)
                        else:
                            self.run_case(world, want)
                finally:
                    world.close()

    def run_without_window(self, world, want):
        """The window route where no window can open: it ends by itself."""
        run = Run(world, want, [env_path("PATHMOOR_BIN")])
        try:
            self.assertEqual(run.finish(), 0)
            err = run.stderr()
        finally:
            run.close()
        time.sleep(0.3)
        self.check_record(world, want, read_records(world.rec))
        self.check_reports(want, run, "drop", err)

    def run_case(self, world, want):
        window = Window(world, want)
        try:
            if want.closed_std:
                # The display is open and the worker's pipe made: neither
                # may sit where the standard descriptors were.
                self.assertEqual(standard_targets(window.run.proc.pid), ["/dev/null"] * 3)
            errors = list(want.errors)
            if want.before_launch:
                # An earlier drop that cannot be queried holds the
                # worker in its error box.
                blocker = os.path.join(world.root, "not there")
                window.drop(blocker)
                errors.insert(0, 2)
                self.assertTrue(wait_for(lambda: windows_of(window.run.proc.pid, "PathmoorBox")))
                window.drop(want.path)
                time.sleep(0.3)
                want.before_launch()
            else:
                window.drop(want.path)
            for _ in errors:
                self.assertTrue(window.run.take_box(10.0), "no error box")
            launches = (1 if want.cwd is not None else 0) + (1 if want.before_launch else 0)
            if launches:
                wait_for(lambda: len(read_records(world.rec)) >= launches, 10.0)
            else:
                time.sleep(0.5)
            records = read_records(world.rec)
            if want.before_launch:
                self.assertEqual(records[0]["cwd"], want.cwd)
                records = records[1:]
            self.assertEqual(window.close(), 0)
            err = window.run.stderr()
        finally:
            window.run.close()
        self.check_record(world, want, records)
        want.errors = errors
        self.check_reports(want, window.run, "drop", err)
        self.assertFalse(os.path.exists(world.marker), "something ran through a shell")


class NodeCallerTest(AdversarialBase):
    """Node's child_process.execFile gives its child socket pairs for the
    output it collects: its callback must fire once the program has ended,
    while the terminal it opened is still up."""

    SCRIPT = r"""
const {execFile} = require('child_process');
let exited = null;
const child = execFile(process.argv[1], process.argv.slice(2), (err, stdout, stderr) => {
  console.log(JSON.stringify({exited, code: err ? err.code : 0, stdout, stderr}));
});
child.on('exit', (code) => { exited = code; });
"""

    def test_exec_file_callback_comes_while_the_terminal_runs(self):
        node = shutil.which("node") or shutil.which("nodejs")
        if not node:
            self.skipTest("Node.js is not installed")
        world = World()
        try:
            target = world.mk("target")
            want = Want(path=target, cwd=target, env={"PATHMOOR_STUB_SLEEP": "60"})
            world.cleanups.append(lambda: end_recorded_terminals(world))
            with case_bound():
                try:
                    caller = subprocess.run([node, "-e", self.SCRIPT, "--", env_path("PATHMOOR_BIN"), target],
                                            env=world.env(want), cwd=world.start, capture_output=True, text=True,
                                            timeout=20)
                except subprocess.TimeoutExpired:
                    raise AssertionError("execFile's callback waited for the terminal") from None
                self.assertEqual(caller.returncode, 0, caller.stderr)
                result = json.loads(caller.stdout)
                self.assertEqual((result["exited"], result["code"], result["stdout"], result["stderr"]),
                                 (0, 0, "", ""))
                records = wait_for(lambda: read_records(world.rec), 10.0)
                self.check_record(world, want, records)
                # The terminal is still up: the callback did not wait for it.
                os.kill(int(records[0]["pid"]), 0)
        finally:
            world.close()


def descriptors_of(pid):
    return idle_descriptors_of(pid)


def settled_descriptors_of(pid, expected):
    """The descriptors of pid once they match expected, or after 5 s: a
    launch holds a pipe to its terminal for a moment after the terminal
    has started."""
    wait_for(lambda: descriptors_of(pid) == expected, 5.0)
    return descriptors_of(pid)


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class WindowFixture(AdversarialBase):
    """One program on the window route, with the stub as xterm."""

    def setUp(self):
        self.world = World()
        self.target = self.world.mk("target")
        self.other = self.world.mk("other")
        self.window = Window(self.world, Want(path="", cwd=None))
        self.pid = self.window.run.proc.pid

    def tearDown(self):
        self.window.run.close()
        self.world.close()

    def launched(self, count, timeout=15.0):
        wait_for(lambda: len(read_records(self.world.rec)) >= count, timeout)
        return [r["cwd"] for r in read_records(self.world.rec)]

    def good_drop(self, folder, count):
        """A well-formed drop, which must launch as the count-th session."""
        self.window.drop(folder)
        cwds = self.launched(count)
        self.assertEqual(len(cwds), count)
        self.assertEqual(cwds[-1], folder)


class ProcessHygieneTest(WindowFixture):
    """A hundred drops as fast as the source can make them, twice: every one
    launches, in order, and no zombie, descriptor or memory is kept."""

    def hundred_drops(self, done):
        for n in range(100):
            self.window.drop(self.target if n % 2 else self.other)
        cwds = self.launched(done + 100, 60.0)
        self.assertEqual(cwds[done:], [self.target if n % 2 else self.other for n in range(100)])
        return done + 100

    def test_a_hundred_launches(self):
        self.good_drop(self.target, 1)
        fds = descriptors_of(self.pid)
        done = self.hundred_drops(1)
        # The first hundred settle the allocator; the second may not grow it.
        rss = rss_kb(self.pid)
        done = self.hundred_drops(done)
        time.sleep(0.5)
        # A terminal that has just ended is reaped by its waiting thread a
        # moment later; one left a zombie stays one.
        wait_for(lambda: not children_of(self.pid, state="Z"), 5.0)
        self.assertEqual(children_of(self.pid, state="Z"), [])
        self.assertEqual(settled_descriptors_of(self.pid, fds), fds)
        # A sanitizer's allocator keeps freed blocks and metadata of its own,
        # so memory is weighed only in a plain build; under the address
        # sanitizer the leak check at the program's exit weighs what is lost.
        if not ("ASAN_OPTIONS" in os.environ or "TSAN_OPTIONS" in os.environ):
            self.assertLess(rss_kb(self.pid) - rss, 2 * 1024)
        self.assertEqual(self.window.close(), 0)


class ProtocolAbuseTest(WindowFixture):
    """Sources that break the drag-and-drop protocol. After each, the
    window still answers and a good drop still launches; nothing else
    launches unless the row says so."""

    def xdnd(self, *args, timeout_ms=2000):
        return xdnd(self.window.frame, *args, timeout_ms=timeout_ms)

    def test_hostile_sources(self):
        uri = file_uri(self.other)
        taken, refused = "finished accepted=1 action=XdndActionCopy", "finished accepted=0"
        rows = [
            # name, source options, the source's exit status, the last line
            # it printed (how the drop ended as the source sees it), what the
            # drop does: None (nothing), "launch" (a session in other) or
            # "report" (the error box, then a session where the last launch
            # left off).
            # Without an enter the target still answers the position, but
            # knows no type to ask for: the drop is refused at once.
            ("a drop without an enter", ["--no-enter", "--uri-list", uri], 0, refused, None),
            # A version outside the protocol's range changes nothing that
            # Pathmoor reads: the data is the same list.
            ("protocol version 0", ["--version", "0", "--uri-list", uri], 0, taken, "launch"),
            ("protocol version 99", ["--version", "99", "--uri-list", uri], 0, taken, "launch"),
            # No data: no object, no launch, and the source is told so.
            ("an empty selection", ["--uri-list", ""], 0, refused, None),
            # Every drag may be dropped; data that names no file is taken
            # and reported.
            ("a selection of the wrong type", ["--offer", "image/png", "PNG data"], 0, taken, "report"),
            ("a source that never answers", ["--no-answer", "--uri-list", uri], 6, "no-finished", None),
            ("a drag that leaves", ["--leave", "--positions", "3", "--uri-list", uri], 7, None, None),
            # A bare drop, with no enter and no position before it: the
            # window has allowed nothing, refuses the release and says so.
            ("a bare drop", ["--no-enter", "--positions", "0", "--drop-anyway", "--uri-list", uri], 0, refused,
             None),
        ]
        for name, args, status, last_line, outcome in rows:
            with self.subTest(name), case_bound():
                before = read_records(self.world.rec)
                last = before[-1]["cwd"] if before else self.world.start
                rc, lines = self.xdnd(*args)
                self.assertEqual(rc, status, lines)
                if last_line:
                    self.assertEqual(lines[-1], last_line, lines)
                if outcome == "report":
                    self.assertTrue(self.window.run.take_box(10.0), "no error box")
                    self.assertEqual(self.window.run.boxes[-1], (ERROR_TEXT + "123", "Pathmoor"))
                if outcome:
                    self.assertEqual(self.launched(len(before) + 1)[len(before):],
                                     [self.other if outcome == "launch" else last])
                time.sleep(0.3)
                self.assertEqual(len(read_records(self.world.rec)), len(before) + (1 if outcome else 0),
                                 "a launch nobody asked for")
                self.good_drop(self.target, len(before) + (2 if outcome else 1))

    def test_a_thousand_paths(self):
        # Several hundred kilobytes of list, handed over in one property.
        names = [os.path.join(self.target, "f%04d %s" % (i, "x" * 240)) for i in range(1000)]
        for name in names[:2]:
            self.world.touch(name)
        data = "".join(file_uri(n) + "\r\n" for n in names).encode()
        self.assertGreater(len(data), 250 * 1000)
        # Too long for one argument: the source sends its data this many times.
        rc, lines = self.xdnd("--uri-list", data[: len(data) // 10].decode(), "--repeat", "10")
        self.assertEqual(rc, 0, lines)
        # The first object alone launches.
        self.assertEqual(self.launched(1), [self.target])
        time.sleep(0.5)
        self.assertEqual(len(read_records(self.world.rec)), 1)
        self.good_drop(self.other, 2)

    def test_a_source_that_goes_away_mid_drop(self):
        # The descriptors of a program that has launched once and is idle.
        self.good_drop(self.target, 1)
        time.sleep(0.5)
        fds = descriptors_of(self.pid)
        # The source drops, then dies before it answers the request.
        out = tempfile.TemporaryFile()
        src = subprocess.Popen([env_path("XDND_SOURCE"), "--window", self.window.frame, "--timeout", "20000",
                                "--no-answer", "--uri-list", file_uri(self.other)],
                               env=dict(os.environ, DISPLAY=display()), stdout=out)

        def source_said(text):
            out.seek(0)
            return text in out.read()
        self.assertTrue(wait_for(lambda: source_said(b"request ignored"), 10.0))
        src.kill()
        src.wait()
        out.close()
        self.good_drop(self.target, 2)
        # Another source drops into a drag a first one entered and left open:
        # it owns the selection by then, so at most its own object launches.
        before = [r["cwd"] for r in read_records(self.world.rec)]
        first = subprocess.Popen([env_path("XDND_SOURCE"), "--window", self.window.frame, "--timeout", "20000",
                                  "--no-answer", "--uri-list", file_uri(self.target)],
                                 env=dict(os.environ, DISPLAY=display()), stdout=subprocess.DEVNULL)
        time.sleep(0.5)
        self.xdnd("--no-enter", "--uri-list", file_uri(self.other))
        first.kill()
        first.wait()
        time.sleep(1.0)
        cwds = [r["cwd"] for r in read_records(self.world.rec)]
        self.assertIn(cwds[len(before):], ([], [self.other]))
        self.good_drop(self.target, len(cwds) + 1)
        self.assertEqual(settled_descriptors_of(self.pid, fds), fds)
        # A terminal that has just ended is reaped by its waiting thread a
        # moment later; one left a zombie stays one.
        wait_for(lambda: not children_of(self.pid, state="Z"), 5.0)
        self.assertEqual(children_of(self.pid, state="Z"), [])

    def test_drops_while_an_error_box_is_open(self):
        self.window.drop(os.path.join(self.world.root, "missing"))
        self.assertTrue(wait_for(lambda: windows_of(self.pid, "PathmoorBox")))
        for _ in range(3):
            self.window.drop(self.target)
        rc, lines = self.xdnd("--positions", "5", "--leave", "--uri-list", file_uri(self.target))
        self.assertEqual((rc, lines.count("status accept=1 action=XdndActionCopy")), (7, 5))
        time.sleep(0.3)
        self.assertEqual(read_records(self.world.rec), [], "a launch overtook the box")
        self.assertTrue(self.window.run.take_box(5.0))
        self.assertEqual(self.launched(4), [self.world.start, self.target, self.target, self.target])


def running(pid):
    """Whether pid is a process that has not ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def can_make_mount_namespace():
    """Whether a private mount namespace with a tmpfs of its own can be made
    here (root, and a kernel and container that allow it)."""
    if not all(shutil.which(t) for t in ("unshare", "nsenter", "mount", "umount", "mkdir")):
        return False
    try:
        r = subprocess.run(["unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
                            "mount -t tmpfs pm-probe /mnt"], capture_output=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return r.returncode == 0


class HeldFolderTest(AdversarialBase):
    """The window holds no dropped folder between drops: its own working
    directory is not the folder, so a stick mounted there can be unmounted
    while the window runs; a failed drop still opens the folder of the last
    launch while it is there, and the window's own folder once it is gone."""

    def test_a_dropped_folder_is_left_free(self):
        world = World()
        try:
            exe = env_path("PATHMOOR_BIN")
            stick = world.mk("stick")
            photos = os.path.join(stick, "photos")
            mounted = can_make_mount_namespace()
            if mounted:
                # The window runs in a mount namespace of its own, with a
                # tmpfs (the stick) on stick/; the folder exists only there.
                # The program's PATH holds only the stub, so every tool is
                # named by its full path.
                tools = [shutil.which(t) for t in ("unshare", "sh", "mount", "mkdir")]
                argv = [tools[0], "--mount", "--propagation", "private", "--", tools[1], "-c",
                        '"$3" -t tmpfs pm-stick "$1" && "$4" "$1/photos" && exec "$2"', "sh", stick, exe,
                        tools[2], tools[3]]
            else:
                os.mkdir(photos)
                argv = None
            window = Window(world, Want(path="", cwd=None), argv)
            try:
                pid = window.run.proc.pid
                self.assertEqual(os.path.basename(os.readlink("/proc/%d/exe" % pid)), os.path.basename(exe))
                window.drop(photos)
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 1, 10.0))
                self.assertEqual(read_records(world.rec)[0]["cwd"], photos)
                # A drop that cannot be queried opens the last folder.
                missing = os.path.join(world.root, "missing")
                window.drop(missing)
                self.assertTrue(window.run.take_box(10.0), "no error box")
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 2, 10.0))
                rec = read_records(world.rec)[1]
                self.assertEqual((rec["cwd"], rec["argv"][-1]), (photos, PREFIX + missing))
                # Between drops the window's own folder is none of them.
                self.assertEqual(os.readlink("/proc/%d/cwd" % pid), "/")
                # The terminals, started in the folder, note themselves
                # before they end (a sanitizer's exit takes a while).
                terminals = [int(r["pid"]) for r in read_records(world.rec)]
                self.assertTrue(wait_for(lambda: not any(running(t) for t in terminals), 20.0))
                if mounted:
                    r = subprocess.run(["nsenter", "-t", str(pid), "-m", "umount", stick], capture_output=True,
                                       timeout=20)
                    self.assertEqual(r.returncode, 0, r.stderr)
                else:
                    os.rmdir(photos)
                # Gone, the folder is no longer opened: the window's own is.
                window.drop(missing)
                self.assertTrue(window.run.take_box(10.0), "no error box")
                self.assertTrue(wait_for(lambda: len(read_records(world.rec)) == 3, 10.0))
                rec = read_records(world.rec)[2]
                self.assertEqual((rec["cwd"], rec["pwd"]), ("/", "/"))
                self.assertEqual(window.close(), 0)
            finally:
                window.run.close()
            self.assertEqual([t for t, _ in window.run.boxes], error_texts([2, 2]))
            if not mounted:
                self.skipTest("no mount namespace here: the unmount itself was not tried")
        finally:
            world.close()


class ServerLossTest(unittest.TestCase):
    """The X server killed in the middle of a drop ends the program, and the
    terminals it started live on."""

    def test_server_killed_mid_drop(self):
        world = World()
        number = next(n for n in range(160, 260) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                      and not os.path.exists("/tmp/.X%d-lock" % n))
        server = subprocess.Popen(["Xvfb", ":%d" % number, "-screen", "0", "800x600x24", "-nolisten", "tcp",
                                   "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        terminal = None
        try:
            self.assertTrue(wait_for(lambda: os.path.exists("/tmp/.X11-unix/X%d" % number)))
            disp = ":%d" % number
            want = Want(path="", cwd=None, env={"DISPLAY": disp, "PATHMOOR_STUB_SLEEP": "60"})
            run = Run(world, want, [env_path("PATHMOOR_BIN")])
            try:
                env = dict(os.environ, DISPLAY=disp)
                def frame():
                    r = subprocess.run(["xdotool", "search", "--all", "--pid", str(run.proc.pid), "--class",
                                        "^Pathmoor$"], env=env, capture_output=True, timeout=20)
                    return r.stdout.decode().split()
                frames = wait_for(frame)
                self.assertTrue(frames)
                target = world.mk("target")
                r = subprocess.run([env_path("XDND_SOURCE"), "--window", frames[0], "--uri-list", file_uri(target)],
                                   env=env, capture_output=True, timeout=30)
                self.assertEqual(r.returncode, 0, r.stdout)
                records = wait_for(lambda: read_records(world.rec))
                self.assertTrue(records)
                terminal = int(records[0]["pid"])
                src = subprocess.Popen([env_path("XDND_SOURCE"), "--window", frames[0], "--timeout", "20000",
                                        "--no-answer", "--uri-list", file_uri(target)], env=env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(0.5)
                server.kill()
                server.wait()
                status = run.finish(timeout=20)
                src.wait(timeout=30)
                # Ended by the loss of its display, not by a signal or a fault.
                self.assertGreaterEqual(status, 0)
                self.assertNotIn("AddressSanitizer", run.stderr())
                os.kill(terminal, 0)  # the terminal lives on
            finally:
                run.close()
        finally:
            if server.poll() is None:
                server.kill()
                server.wait()
            if terminal:
                try:
                    os.kill(terminal, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            world.close()


if __name__ == "__main__":
    if not os.environ.get("PATHMOOR_TEST_DISPLAY"):
        print("PATHMOOR_TEST_DISPLAY is not set: run under scripts/run-tests.sh", file=sys.stderr)
        sys.exit(SKIP)
    unittest.main()
