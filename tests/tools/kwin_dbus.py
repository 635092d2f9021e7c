#!/usr/bin/python3
"""KWin's D-Bus services for tests, run inside the session (as its user, on
its session bus):

  kwin_dbus.py screenshot OUT.png
      the whole screen through org.kde.KWin.ScreenShot2 (KWin must run
      with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1), written as a PNG;
      prints "screenshot WIDTH HEIGHT".
  kwin_dbus.py script FILE NAME
      loads the KWin script FILE under the plugin name NAME through
      org.kde.kwin.Scripting and starts it (KWin reads the file and runs it
      after the call has returned); what the script prints goes to KWin's
      log.
  kwin_dbus.py unload NAME
      unloads the script NAME again.

It exits 0 on success, 1 with a message on standard error otherwise.
"""
import os
import struct
import sys
import zlib

import dbus

KWIN = "org.kde.KWin"
# QImage formats ScreenShot2 may send: 32 bits a pel, in this machine's
# byte order (blue, green, red, alpha on little-endian machines).
QIMAGE_32BIT = {4, 5, 6}


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b""))


def screenshot(out):
    bus = dbus.SessionBus()
    shot = dbus.Interface(bus.get_object(KWIN, "/org/kde/KWin/ScreenShot2"), "org.kde.KWin.ScreenShot2")
    r, w = os.pipe()
    try:
        # The reply comes once the image is taken; the pels follow on the
        # pipe, which is read to its end after the reply.
        info = shot.CaptureActiveScreen({"native-resolution": True}, dbus.types.UnixFd(w), timeout=60)
    finally:
        os.close(w)
    data = b""
    with os.fdopen(r, "rb") as f:
        data = f.read()
    width, height, stride = int(info["width"]), int(info["height"]), int(info["stride"])
    if int(info.get("format", 0)) not in QIMAGE_32BIT:
        raise SystemExit("kwin_dbus: image format %s is not read here" % info.get("format"))
    if len(data) < stride * height:
        raise SystemExit("kwin_dbus: %d bytes of image, %d wanted" % (len(data), stride * height))
    rows = []
    little = sys.byteorder == "little"
    for y in range(height):
        line = data[y * stride:y * stride + width * 4]
        # To red, green, blue.
        if little:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        else:
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[1::4], line[2::4], line[3::4]
        rows.append(bytes(rgb))
    with open(out, "wb") as f:
        f.write(png(width, height, rows))
    print("screenshot %d %d" % (width, height))


def script(path, name):
    bus = dbus.SessionBus()
    scripting = dbus.Interface(bus.get_object(KWIN, "/Scripting"), "org.kde.kwin.Scripting")
    if scripting.isScriptLoaded(name):
        scripting.unloadScript(name)
    # loadScript is overloaded: name the form with a plugin name.
    number = int(scripting.loadScript(path, name, signature="ss"))
    if number < 0:
        raise SystemExit("kwin_dbus: KWin did not load %s" % path)
    # KWin 5.27 puts each loaded script at /NUMBER.
    dbus.Interface(bus.get_object(KWIN, "/%d" % number), "org.kde.kwin.Script").run()


def unload(name):
    scripting = dbus.Interface(dbus.SessionBus().get_object(KWIN, "/Scripting"), "org.kde.kwin.Scripting")
    scripting.unloadScript(name)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "screenshot":
            screenshot(argv[2])
        elif len(argv) == 4 and argv[1] == "script":
            script(argv[2], argv[3])
        elif len(argv) == 3 and argv[1] == "unload":
            unload(argv[2])
        else:
            raise SystemExit(__doc__)
    except dbus.DBusException as e:
        raise SystemExit("kwin_dbus: %s" % e)


if __name__ == "__main__":
    main(sys.argv)
