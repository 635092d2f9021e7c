#!/usr/bin/python3
"""The test's hand and eyes in a headless GNOME Shell session, run as the
session's user on its session bus. It talks to the test over its standard
input and output, one line each way:

  in:  move DX DY          move the pointer by DX, DY (relative motion)
       button N 1|0        press (1) or release (0) mouse button N (1 left)
       key KEYSYM 1|0      press or release a key by its X keysym number
       windows             the windows the shell lists, with which has focus
       screenshot PATH     save the whole screen as a PNG at PATH
  out: ready               the pointer can be moved, the shell answers
       ok                  a move, button or key went to the compositor
       windows JSON        {id: {"title", "wm-class", "has-focus", ...}}
       saved PATH          the screenshot is written
       error TEXT          the call failed (the line stays one line)

Input goes through the compositor's remote desktop interface (a session
without a screen cast, which needs no PipeWire; the pointer moves only by
relative motion). The shell answers GetWindows and Screenshot only to bus
names on its allow list, so this client owns one of them, the name of the
desktop portal's backend, which no test session runs otherwise. It ends
when its standard input closes; its remote desktop session ends with it.
"""
import json
import sys

from gi.repository import Gio, GLib

ALLOWED_NAME = "org.freedesktop.impl.portal.desktop.gnome"
BTN_LEFT = 0x110  # evdev code of the first button; the others follow


def say(line):
    sys.stdout.write(line.replace("\n", " ") + "\n")
    sys.stdout.flush()


class Client:
    def __init__(self):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        owned = self.bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                   "RequestName", GLib.Variant("(su)", (ALLOWED_NAME, 4)),  # DO_NOT_QUEUE
                                   GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None).unpack()[0]
        if owned != 1:  # PRIMARY_OWNER
            raise RuntimeError("cannot own %s (reply %d)" % (ALLOWED_NAME, owned))
        path = self.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                         "org.gnome.Mutter.RemoteDesktop", "CreateSession", None, "(o)")[0]
        self.session = path
        self.session_call("Start")

    def call(self, dest, path, iface, method, args=None, reply=None):
        result = self.bus.call_sync(dest, path, iface, method, args,
                                    GLib.VariantType(reply) if reply else None,
                                    Gio.DBusCallFlags.NONE, 20000, None)
        return result.unpack() if result is not None else None

    def session_call(self, method, args=None):
        return self.call("org.gnome.Mutter.RemoteDesktop", self.session, "org.gnome.Mutter.RemoteDesktop.Session",
                         method, args)

    def move(self, dx, dy):
        self.session_call("NotifyPointerMotionRelative", GLib.Variant("(dd)", (float(dx), float(dy))))

    def button(self, number, pressed):
        self.session_call("NotifyPointerButton", GLib.Variant("(ib)", (BTN_LEFT + number - 1, pressed)))

    def key(self, keysym, pressed):
        self.session_call("NotifyKeyboardKeysym", GLib.Variant("(ub)", (keysym, pressed)))

    def windows(self):
        found = self.call("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                          "org.gnome.Shell.Introspect", "GetWindows", None, "(a{ta{sv}})")[0]
        return {str(k): v for k, v in found.items()}

    def screenshot(self, path):
        ok, written = self.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                "org.gnome.Shell.Screenshot", "Screenshot",
                                GLib.Variant("(bbs)", (True, False, path)), "(bs)")
        if not ok:
            raise RuntimeError("the shell wrote no screenshot")
        return written

    def handle(self, line):
        words = line.split()
        if not words:
            return
        verb = words[0]
        if verb == "move":
            self.move(float(words[1]), float(words[2]))
            say("ok")
        elif verb == "button":
            self.button(int(words[1]), words[2] == "1")
            say("ok")
        elif verb == "key":
            self.key(int(words[1], 0), words[2] == "1")
            say("ok")
        elif verb == "windows":
            say("windows " + json.dumps(self.windows()))
        elif verb == "screenshot":
            say("saved " + self.screenshot(line.split(" ", 1)[1]))
        else:
            say("error unknown command " + verb)

    def close(self):
        try:
            self.session_call("Stop")
        except GLib.Error:
            pass  # the compositor may be gone already


def main():
    try:
        client = Client()
    except (GLib.Error, RuntimeError) as e:
        say("error " + str(e))
        return 1
    say("ready")
    for line in sys.stdin:
        try:
            client.handle(line.strip())
        except (GLib.Error, RuntimeError, ValueError, IndexError) as e:
            say("error " + str(e))
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
