"""A stand-in for the desktop portal's Inhibit on a private session bus, for the window's tests:

  portal_standin.py BUS_ADDRESS RECORD_FILE

It owns org.freedesktop.portal.Desktop, answers Inhibit with a request object of its own and
writes one line per call to the record file: "Inhibit PATH FLAGS WINDOW REASON" ("-" for an empty
window), "Close PATH"; "ready" once it has its name. It runs under the system's Python (GLib)."""

import sys

from gi.repository import Gio, GLib

XML = """<node>
 <interface name="org.freedesktop.portal.Inhibit"><method name="Inhibit">
  <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="a{sv}" direction="in"/>
  <arg type="o" direction="out"/></method></interface>
 <interface name="org.freedesktop.portal.Request"><method name="Close"/></interface>
</node>"""


def main():
    address, record = sys.argv[1], sys.argv[2]
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    requests = {}

    def write(line):
        with open(record, "a") as f:
            f.write(line + "\n")

    def on_close(conn, sender, path, iface, method, params, invocation):
        write("Close " + path)
        conn.unregister_object(requests.pop(path))
        invocation.return_value(None)

    def on_inhibit(conn, sender, path, iface, method, params, invocation):
        window, inhibit_flags, options = params.unpack()
        request = "/org/freedesktop/portal/desktop/request/standin/t%d" % (len(requests) + 1)
        while request in requests:
            request += "x"
        requests[request] = conn.register_object(request, node.interfaces[1], on_close)
        write("Inhibit %s %d %s %s" % (request, inhibit_flags, window or "-",
                                       options.get("reason", "")))
        invocation.return_value(GLib.Variant("(o)", (request,)))

    bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_inhibit)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 0)),
                  None, 0, -1, None)
    write("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
