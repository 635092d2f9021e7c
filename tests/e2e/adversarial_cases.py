"""The adversarial suite's table: one row per hostile case (CASES), each a
name and a function that builds the row's fixture in a World and returns a
Want, what must happen on the route it is given ("argument" or "drop").
ARGUMENT_ONLY names the rows the window route leaves out. The harness that
runs and checks a row is tests/e2e/adversarial_harness.py; the tests that
run the table are in tests/e2e/adversarial_e2e.py.
"""
import contextlib
import os
import pwd
import re
import signal
import socket
import subprocess
import unittest
from adversarial_harness import ERROR_TEXT, PREFIX, SANITIZED, SET_DIR_TEXT, Want, end_recorded_terminals
from proctools import display, env_path, start_xvfb, stop_popen, wait_for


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
    # The terminal runs in the folder the link names, and its shell's PWD
    # is the link's path, as the title shows (so `pwd` and `cd ..` agree
    # with the title).
    return Want(path=link, cwd=real, title=link, pwd=link)


TEST_USER = "pmtest-launch"


def test_user_id():
    """The test user's id, made when missing; rows that need a user whom
    permissions bind run as it (root ignores them)."""
    if os.geteuid() != 0:
        raise unittest.SkipTest("a test user needs root")
    try:
        return pwd.getpwnam(TEST_USER).pw_uid
    except KeyError:
        r = subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                            "--shell", "/bin/sh", TEST_USER], capture_output=True, text=True, timeout=60)
        # Another test may have made it meanwhile.
        if r.returncode not in (0, 9):
            raise AssertionError("useradd failed: " + r.stderr)
        return pwd.getpwnam(TEST_USER).pw_uid


def folder_id(fd):
    st = os.fstat(fd)
    return "%d:%d" % (st.st_dev, st.st_ino)


def deep_folder(w, total):
    """A folder whose full name is over total bytes, more than one call may
    name: made a step at a time. Its path and its "dev:ino"."""
    fd = os.open(w.root, os.O_RDONLY | os.O_DIRECTORY)
    path = w.root
    try:
        while len(path) <= total:
            os.mkdir("d" * 200, dir_fd=fd)
            deeper = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd, path = deeper, path + "/" + "d" * 200
        return path, fd
    except BaseException:
        os.close(fd)
        raise


def relative_case(where, arg):
    """`pathmoor ARG` for a relative ARG (".", "sub", "./notes.txt") in a
    folder that no name this process can use reaches: one whose full name
    is 4096 bytes or more ("deep"), or one below a folder the user may not
    search ("locked"). The terminal opens in that folder (or its sub), by
    no name: it gets no PWD."""
    def build(w, route):
        if where == "deep":
            here, fd = deep_folder(w, 4200)
            user = None
        else:
            user = test_user_id()
            here = w.mk("locked/inside")
            fd = os.open(here, os.O_RDONLY | os.O_DIRECTORY)
        try:
            os.mkdir("sub", dir_fd=fd)
            os.close(os.open("notes.txt", os.O_CREAT | os.O_WRONLY, 0o644, dir_fd=fd))
            sub = os.open("sub", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            ids = {".": folder_id(fd), "sub": folder_id(sub), "./notes.txt": folder_id(fd)}
            os.close(sub)
        finally:
            os.close(fd)
        if where == "locked":
            os.chmod(os.path.join(w.root, "locked"), 0o600)
        target = here + "/sub" if arg == "sub" else here
        # getcwd names a folder below a locked one, not one past the limit.
        cwd = target if where == "locked" else ""
        title = "sub" if arg == "sub" else "."
        return Want(path=arg, cwd=cwd, cwd_id=ids[arg], title=title, pwd="", start_dir=here, user=user)
    return build


RELATIVE_CASES = [("`pathmoor %s` in a %s folder" % (arg, where), relative_case(where, arg))
                  for where in ("deep", "locked") for arg in (".", "sub", "./notes.txt")]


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


def case_descriptors_above_the_limit(w, route):
    # A soft limit of 24, and 12 descriptors a parent left open at 100 to
    # 111: those take no number the program could still get, so about 19
    # are free below the limit, enough for the display. The window opens
    # and takes the drop; the argument route shows its box.
    if SANITIZED:
        raise unittest.SkipTest("the sanitizer runtime needs descriptors of its own")
    high = range(100, 112)
    if route == "drop":
        target = w.mk("target")
        return Want(path=target, cwd=target, nofile=24, high_fds=high)
    missing = os.path.join(w.root, "missing")
    return Want(path=missing, cwd=w.start, title=missing, errors=[2], nofile=24, high_fds=high)


ADV2_CASES = [
    ("file :notes at the root", case_colon_file_at_root),
    ("file c:notes.txt beside a folder c:", case_colon_file_beside_colon_folder),
    ("folder without search permission", case_no_search_permission),
    ("descriptor limit of 4 (argument) or 6 (window)", case_low_descriptor_limit),
    ("descriptor limit of 24, 12 descriptors open above it", case_descriptors_above_the_limit),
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
    *RELATIVE_CASES,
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
                 *[name for name, _ in RELATIVE_CASES],
                 # The window route ends with its display, as X programs do
                 # (ServerLossTest).
                 "X server killed under the error box", "X server ended under the error box"}


def selected(cases):
    """The rows whose names match $ADVERSARIAL_ROWS (a regular expression),
    to run a few while working on them; all rows when it is unset."""
    pattern = os.environ.get("ADVERSARIAL_ROWS")
    return [c for c in cases if not pattern or re.search(pattern, c[0])]
