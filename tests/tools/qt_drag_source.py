#!/usr/bin/python3
"""A Qt 5 drag source for tests: a small window that starts a QDrag when
the first mouse button is pressed on it and moved, as a Qt application
offers files, links or text. It speaks the same line protocol on standard
input and output as gtk_drag_source.py:

  in:  offer {"files": [PATH, ...]}   drag these files (Qt makes the URLs)
       offer {"uris": [URI, ...]}     drag these URLs as they stand
       offer {"text": TEXT}           drag TEXT as plain text
       offer {"files": [...], "text": TEXT}   both
  out: ready WINDOW-ID, offered, press (the first button went down on
       it), begin, status accept=1|0 (each XdndStatus
       the source receives), sent TYPE (the data was asked for as TYPE),
       end ACTION

Usage: qt_drag_source.py TITLE X Y. It ends when its standard input closes.
"""
import ctypes
import ctypes.util
import json
import struct
import sys

from PyQt5.QtCore import QAbstractNativeEventFilter, QMimeData, QSocketNotifier, Qt, QUrl
from PyQt5.QtGui import QDrag
from PyQt5.QtWidgets import QApplication, QLabel


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def atom(name):
    """The X server's number for an atom name (the same on every connection)."""
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    if not display:
        raise SystemExit("qt_drag_source: cannot open the display")
    number = x11.XInternAtom(display, name.encode(), 0)
    x11.XCloseDisplay(display)
    return number


class StatusWatch(QAbstractNativeEventFilter):
    """Reports every XdndStatus the source receives. QDrag's actionChanged
    only tells of a change, and Qt keeps the last drag's action, so a drag
    onto the same target as the last one may never signal."""

    CLIENT_MESSAGE = 33

    def __init__(self):
        super().__init__()
        self.status = atom("XdndStatus")

    def nativeEventFilter(self, event_type, message):
        if bytes(event_type) == b"xcb_generic_event_t":
            # xcb_client_message_event_t: type, format, sequence, window,
            # message type, then five 32-bit values.
            event = ctypes.string_at(int(message), 32)
            if event[0] & 0x7F == self.CLIENT_MESSAGE:
                kind, = struct.unpack_from("=I", event, 8)
                if kind == self.status:
                    flags, = struct.unpack_from("=I", event, 16)
                    say("status accept=%d" % (flags & 1))
        return False, 0


class Offer(QMimeData):
    """The dragged data; says when someone asks for it."""

    def retrieveData(self, mime_type, kind):
        say("sent " + mime_type)
        return super().retrieveData(mime_type, kind)


class Source(QLabel):
    def __init__(self, title, x, y):
        super().__init__("drag me")
        self.setWindowTitle(title)
        self.setAlignment(Qt.AlignCenter)
        self.setGeometry(x, y, 160, 100)
        self.offer = None
        self.pressed_at = None
        self.announced = False
        self.notifier = QSocketNotifier(sys.stdin.fileno(), QSocketNotifier.Read)
        self.notifier.activated.connect(self.on_command)

    def showEvent(self, event):
        super().showEvent(event)
        if not self.announced:
            self.announced = True
            say("ready 0x%x" % int(self.winId()))

    def on_command(self):
        line = sys.stdin.readline()
        if not line:
            self.notifier.setEnabled(False)
            QApplication.quit()
            return
        verb, _, arg = line.strip().partition(" ")
        if verb == "offer":
            self.offer = json.loads(arg)
            say("offered")

    def mime_data(self):
        data = Offer()
        if "files" in self.offer:
            data.setUrls([QUrl.fromLocalFile(p) for p in self.offer["files"]])
        elif "uris" in self.offer:
            data.setUrls([QUrl(u) for u in self.offer["uris"]])
        if "text" in self.offer:
            data.setText(self.offer["text"])
        return data

    def mousePressEvent(self, event):
        if event.button() == Qt.LeftButton:
            self.pressed_at = event.pos()
            say("press")

    def mouseMoveEvent(self, event):
        if self.pressed_at is None or self.offer is None or not event.buttons() & Qt.LeftButton:
            return
        if (event.pos() - self.pressed_at).manhattanLength() < QApplication.startDragDistance():
            return
        self.pressed_at = None
        drag = QDrag(self)
        drag.setMimeData(self.mime_data())
        say("begin")
        action = drag.exec_(Qt.CopyAction)
        say("end %d" % int(action))

    def mouseReleaseEvent(self, event):
        self.pressed_at = None


def main():
    title, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    app = QApplication([sys.argv[0]])
    # The test waits for the target's answer (XdndStatus) before it lets the
    # button go, since Qt drops only on a target that accepted.
    watch = StatusWatch()
    app.installNativeEventFilter(watch)
    source = Source(title, x, y)
    source.show()
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
