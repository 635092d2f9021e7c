#!/usr/bin/python3
"""A Qt 5 drag source for tests: a small window that starts a QDrag when
the first mouse button is pressed on it and moved, as a Qt application
offers files, links or text. It speaks the same line protocol on standard
input and output as gtk_drag_source.py:

  in:  offer {"files": [PATH, ...]}   drag these files (Qt makes the URLs)
       offer {"uris": [URI, ...]}     drag these URLs as they stand
       offer {"text": TEXT}           drag TEXT as plain text
  out: ready WINDOW-ID, offered, begin, status accept=1|0, end ACTION

Usage: qt_drag_source.py TITLE X Y. It ends when its standard input closes.
"""
import json
import sys

from PyQt5.QtCore import QMimeData, QSocketNotifier, Qt, QUrl
from PyQt5.QtGui import QDrag
from PyQt5.QtWidgets import QApplication, QLabel


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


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
        data = QMimeData()
        if "text" in self.offer:
            data.setText(self.offer["text"])
        elif "files" in self.offer:
            data.setUrls([QUrl.fromLocalFile(p) for p in self.offer["files"]])
        else:
            data.setUrls([QUrl(u) for u in self.offer["uris"]])
        return data

    def mousePressEvent(self, event):
        if event.button() == Qt.LeftButton:
            self.pressed_at = event.pos()

    def mouseMoveEvent(self, event):
        if self.pressed_at is None or self.offer is None or not event.buttons() & Qt.LeftButton:
            return
        if (event.pos() - self.pressed_at).manhattanLength() < QApplication.startDragDistance():
            return
        self.pressed_at = None
        drag = QDrag(self)
        drag.setMimeData(self.mime_data())
        # The source learns of the target's answer (XdndStatus) as the
        # drag's action; the test waits for it before it lets the button
        # go, since Qt drops only on a target that accepted.
        drag.actionChanged.connect(lambda action: say("status accept=%d" % (action != Qt.IgnoreAction)))
        say("begin")
        action = drag.exec_(Qt.CopyAction)
        say("end %d" % int(action))

    def mouseReleaseEvent(self, event):
        self.pressed_at = None


def main():
    title, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    app = QApplication([sys.argv[0]])
    source = Source(title, x, y)
    source.show()
    sys.exit(app.exec_())


if __name__ == "__main__":
    main()
