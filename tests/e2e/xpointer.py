"""What a press of the mouse would reach on the private X server: the window
under the pointer, whether another client holds the pointer or the keyboard,
and a description of the screen for a test's failure message.

A drag that a test makes with xdotool begins only when its button press
reaches the source's own window and the toolkit can then grab the pointer
and the keyboard; a window of another program over that place, or a grab
someone still holds, takes the press instead. These helpers let a test wait
for the press to have a clear way, and say what stood in it when it had not.
Xlib is called through ctypes: Debian's python3 has no Xlib module."""
import ctypes
import ctypes.util
import os

from proctools import cmdline, display, x_out, x_property

_GRAB_SUCCESS = 0
_GRAB_NAMES = {1: "held by another client", 2: "invalid time", 3: "not viewable", 4: "frozen by another client"}
_GRAB_MODE_ASYNC = 1
_CURRENT_TIME = 0

_xlib = None


def _lib():
    global _xlib
    if _xlib is None:
        lib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        ulong_p, int_p, uint_p = (ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_uint))
        lib.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ulong_p, ulong_p, int_p, int_p, int_p,
                                      int_p, uint_p]
        lib.XGrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_uint, ctypes.c_int,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]
        lib.XUngrabPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XGrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
        lib.XUngrabKeyboard.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        _xlib = lib
    return _xlib


class _Connection:
    def __enter__(self):
        self.lib = _lib()
        self.dpy = self.lib.XOpenDisplay(display().encode())
        if not self.dpy:
            raise AssertionError("cannot connect to the X server %s" % display())
        self.root = self.lib.XDefaultRootWindow(self.dpy)
        return self

    def __exit__(self, *_):
        self.lib.XCloseDisplay(self.dpy)


def pointer():
    """(x, y, the root's child under the pointer as an int, 0 for none)."""
    with _Connection() as c:
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        rx, ry, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        c.lib.XQueryPointer(c.dpy, c.root, ctypes.byref(root), ctypes.byref(child), ctypes.byref(rx),
                            ctypes.byref(ry), ctypes.byref(wx), ctypes.byref(wy), ctypes.byref(mask))
        return rx.value, ry.value, child.value


def grabs_held():
    """What another client holds of the pointer and the keyboard, as texts
    ("pointer: held by another client"); empty when both are free. It asks
    by grabbing each for an instant, as a toolkit does when a drag begins."""
    held = []
    with _Connection() as c:
        r = c.lib.XGrabPointer(c.dpy, c.root, 0, 0, _GRAB_MODE_ASYNC, _GRAB_MODE_ASYNC, 0, 0, _CURRENT_TIME)
        if r == _GRAB_SUCCESS:
            c.lib.XUngrabPointer(c.dpy, _CURRENT_TIME)
        else:
            held.append("pointer: " + _GRAB_NAMES.get(r, str(r)))
        r = c.lib.XGrabKeyboard(c.dpy, c.root, 0, _GRAB_MODE_ASYNC, _GRAB_MODE_ASYNC, _CURRENT_TIME)
        if r == _GRAB_SUCCESS:
            c.lib.XUngrabKeyboard(c.dpy, _CURRENT_TIME)
        else:
            held.append("keyboard: " + _GRAB_NAMES.get(r, str(r)))
        c.lib.XSync(c.dpy, 0)
    return held


def describe_window(window):
    """A window as a text: its id, name, class and the process that owns it."""
    if not window:
        return "no window (the root)"
    w = str(window)
    pid = x_property(w, "_NET_WM_PID")
    owner = ""
    if pid and pid.isdigit():
        argv = cmdline(int(pid))
        owner = ", pid %s (%s)" % (pid, " ".join(argv) if argv else "gone")
    return "0x%x %r (class %s)%s" % (int(window), x_property(w, "WM_NAME"), x_out("xprop", "-notype", "-id", w,
                                     "WM_CLASS").partition("=")[2].strip() or "none", owner)


def top_windows():
    """The root's mapped children, topmost first, as texts with their place."""
    out = x_out("xwininfo", "-root", "-children")
    lines = [line.strip() for line in out.splitlines() if line.strip().startswith("0x")]
    shown = []
    # xwininfo lists the children topmost first.
    for line in lines:
        wid = line.split()[0]
        if "Map State: IsViewable" in x_out("xwininfo", "-id", wid):
            shown.append(line)
    return shown


def scene(window_hint=None):
    """The X server as a failure message should show it: the pointer, the
    window under it, the grabs held and the mapped top-level windows."""
    try:
        x, y, child = pointer()
        parts = ["pointer at %d,%d over %s" % (x, y, describe_window(child)),
                 "grabs: %s" % (", ".join(grabs_held()) or "none")]
    except (AssertionError, OSError) as e:
        parts = ["the X server could not be asked: %s" % e]
    if window_hint:
        parts.append("expected %s" % describe_window(int(window_hint)))
    parts.append("mapped top-level windows, topmost first: %s" % "; ".join(top_windows()))
    return "\n  ".join(parts)


def clear_way(window):
    """Whether a press at the pointer now reaches window (a top-level window,
    an int or its decimal text): it is the root's child under the pointer
    and neither the pointer nor the keyboard is held by another client."""
    return pointer()[2] == int(window) and not grabs_held()


def raise_window(window):
    """Raises window above its siblings, as a click on a panel's button does."""
    x_out("xdotool", "windowraise", str(window), timeout=20)


if __name__ == "__main__":  # a look by hand: DISPLAY names the server
    os.environ.setdefault("PATHMOOR_TEST_DISPLAY", os.environ.get("DISPLAY", ""))
    print(scene())
