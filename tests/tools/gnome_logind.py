#!/usr/bin/python3
"""A stand-in login manager for a test's private system bus: gnome-shell
makes proxies for the login manager, the user and the session at start and
gives up when nothing answers. This owns org.freedesktop.login1 and answers
what the shell asks with one active user session, no power actions, and an
inhibitor that is a pipe's end.

Usage: gnome_logind.py SESSION-ID (with DBUS_SYSTEM_BUS_ADDRESS set). It
prints "ready" once it owns the name and ends when its standard input
closes.
"""
import os
import sys

from gi.repository import Gio, GLib

XML = """
<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetUser"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
    <method name="ListSessions"><arg type="a(susso)" direction="out"/></method>
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/>
    </method>
    <method name="CanSuspend"><arg type="s" direction="out"/></method>
    <method name="CanHibernate"><arg type="s" direction="out"/></method>
    <method name="CanHybridSleep"><arg type="s" direction="out"/></method>
    <method name="CanPowerOff"><arg type="s" direction="out"/></method>
    <method name="CanReboot"><arg type="s" direction="out"/></method>
    <method name="CanRebootToBootLoaderMenu"><arg type="s" direction="out"/></method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
    <signal name="PrepareForShutdown"><arg type="b"/></signal>
  </interface>
  <interface name="org.freedesktop.login1.User">
    <property name="Display" type="(so)" access="read"/>
    <property name="Sessions" type="a(so)" access="read"/>
    <property name="Name" type="s" access="read"/>
    <property name="UID" type="u" access="read"/>
    <property name="State" type="s" access="read"/>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <method name="SetLockedHint"><arg type="b" direction="in"/></method>
    <method name="Activate"/>
    <method name="Lock"/>
    <method name="Unlock"/>
    <signal name="Lock"/>
    <signal name="Unlock"/>
    <property name="Id" type="s" access="read"/>
    <property name="Class" type="s" access="read"/>
    <property name="Type" type="s" access="read"/>
    <property name="State" type="s" access="read"/>
    <property name="Active" type="b" access="read"/>
    <property name="Remote" type="b" access="read"/>
    <property name="LockedHint" type="b" access="read"/>
    <property name="Seat" type="(so)" access="read"/>
  </interface>
</node>
"""


def main():
    session_id = sys.argv[1]
    session_path = "/org/freedesktop/login1/session/" + session_id
    user_path = "/org/freedesktop/login1/user/self"
    uid = os.getuid()
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    manager, user, session = (node.lookup_interface("org.freedesktop.login1." + n)
                              for n in ("Manager", "User", "Session"))
    inhibitors = []
    loop = GLib.MainLoop()

    def on_manager(_conn, _sender, _path, _iface, method, _args, invocation):
        if method in ("GetSession", "GetSessionByPID"):
            invocation.return_value(GLib.Variant("(o)", (session_path,)))
        elif method == "GetUser":
            invocation.return_value(GLib.Variant("(o)", (user_path,)))
        elif method == "ListSessions":
            invocation.return_value(GLib.Variant("(a(susso))", ([(session_id, uid, "test", "seat0", session_path)],)))
        elif method == "Inhibit":
            # The caller holds the write end; the inhibitor ends when it is
            # closed. The read ends are kept until this service ends.
            r, w = os.pipe()
            inhibitors.append(r)
            fds = Gio.UnixFDList.new_from_array([w])
            invocation.return_value_with_unix_fd_list(GLib.Variant("(h)", (0,)), fds)
        else:
            invocation.return_value(GLib.Variant("(s)", ("na",)))

    def on_session(_conn, _sender, _path, _iface, _method, _args, invocation):
        invocation.return_value(None)

    user_props = {"Display": GLib.Variant("(so)", (session_id, session_path)),
                  "Sessions": GLib.Variant("a(so)", [(session_id, session_path)]),
                  "Name": GLib.Variant("s", "test"), "UID": GLib.Variant("u", uid),
                  "State": GLib.Variant("s", "active")}
    session_props = {"Id": GLib.Variant("s", session_id), "Class": GLib.Variant("s", "user"),
                     "Type": GLib.Variant("s", "wayland"), "State": GLib.Variant("s", "active"),
                     "Active": GLib.Variant("b", True), "Remote": GLib.Variant("b", False),
                     "LockedHint": GLib.Variant("b", False),
                     "Seat": GLib.Variant("(so)", ("seat0", "/org/freedesktop/login1/seat/seat0"))}

    bus = Gio.bus_get_sync(Gio.BusType.SYSTEM, None)
    bus.register_object("/org/freedesktop/login1", manager, on_manager, None, None)
    bus.register_object(user_path, user, None, lambda *a: user_props.get(a[4]), None)
    bus.register_object(session_path, session, on_session, lambda *a: session_props.get(a[4]), None)

    def owned(*_):
        print("ready", flush=True)

    Gio.bus_own_name_on_connection(bus, "org.freedesktop.login1", Gio.BusNameOwnerFlags.NONE, owned,
                                   lambda *_: loop.quit())
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                      GLib.IOCondition.IN | GLib.IOCondition.HUP, lambda *_: loop.quit() or False)
    loop.run()
    for fd in inhibitors:
        os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
