#!/usr/bin/python3
"""A GTK 3 drag source for tests: a small window whose label can be dragged
with the first mouse button, as a GTK application offers files, links or
text. It talks to the test over its standard input and output, one line
each way:

  in:  offer {"files": [PATH, ...]}   drag these files (GTK makes the URIs)
       offer {"uris": [URI, ...]}     drag these URIs as they stand
       offer {"text": TEXT}           drag TEXT as plain text
       offer {"files": [...], "text": TEXT}
                                      both: the URI list first, then text
  out: ready WINDOW-ID                 the window is mapped (0 when it is
                                      a Wayland window, which has no X id)
       offered                         the next drag carries that offer
       press                           the first button went down on it
       begin                           a drag has started
       status accept=1                 the target under the pointer accepts
       status accept=0                 ... or no longer does
       sent TYPE                       the target fetched the data as TYPE
       end                             the drag is over

Usage: gtk_drag_source.py TITLE X Y (the window's place on the screen). It
ends when its standard input closes.
"""
import json
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

URIS, TEXT = 1, 2


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class Source:
    def __init__(self, title, x, y):
        self.offer = None
        self.context = None
        self.accepting = False
        self.window = Gtk.Window(title=title)
        self.window.set_default_size(160, 100)
        self.window.move(x, y)
        box = Gtk.EventBox()
        box.add(Gtk.Label(label="drag me"))
        self.window.add(box)
        box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
        box.connect("button-press-event", self.on_press)
        box.connect("drag-begin", self.on_begin)
        box.connect("drag-data-get", self.on_data_get)
        box.connect("drag-end", self.on_end)
        self.box = box
        self.window.connect("map-event", self.on_map)
        self.window.connect("destroy", lambda *_: Gtk.main_quit())
        self.window.show_all()
        GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                          GLib.IOCondition.IN | GLib.IOCondition.HUP, self.on_command)

    def on_map(self, window, _event):
        native = window.get_window()
        say("ready 0x%x" % (native.get_xid() if hasattr(native, "get_xid") else 0))
        return False

    def on_command(self, _channel, _condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        verb, _, arg = line.strip().partition(" ")
        if verb == "offer":
            self.offer = json.loads(arg)
            targets = Gtk.TargetList.new([])
            # A GTK application offers files and links as text/uri-list, and
            # text in every text form GTK knows; an offer of both lists the
            # URIs first.
            if "files" in self.offer or "uris" in self.offer:
                targets.add_uri_targets(URIS)
            if "text" in self.offer:
                targets.add_text_targets(TEXT)
            self.box.drag_source_set_target_list(targets)
            say("offered")
        return True

    def on_press(self, _widget, event):
        # The test tells a press that went elsewhere (a window over this
        # one, a grab someone holds) from a drag the toolkit did not begin.
        if event.button == 1:
            say("press")
        return False

    def on_begin(self, _widget, context):
        self.context = context
        self.accepting = False
        say("begin")
        # The source learns of the target's answer (XdndStatus) as the
        # context's selected action; the test waits for it before it lets
        # the button go, since GTK drops only on a target that accepted.
        GLib.timeout_add(5, self.watch_status, context)

    def watch_status(self, context):
        if context is not self.context:
            return False
        accepting = context.get_selected_action() != 0
        if accepting != self.accepting:
            self.accepting = accepting
            say("status accept=%d" % accepting)
        return True

    def on_data_get(self, _widget, _context, data, info, _time):
        if info == TEXT:
            data.set_text(self.offer["text"], -1)
        elif "files" in self.offer:
            data.set_uris([GLib.filename_to_uri(p, None) for p in self.offer["files"]])
        else:
            data.set_uris(self.offer["uris"])
        say("sent " + data.get_target().name())

    def on_end(self, _widget, _context):
        self.context = None
        say("end")


def main():
    title, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    Source(title, x, y)
    Gtk.main()


if __name__ == "__main__":
    main()
