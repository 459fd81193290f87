"""A stand-in for the desktop portal's Inhibit on a private session bus, for the window's tests:

  portal_standin.py BUS_ADDRESS RECORD_FILE [ANSWER_AFTER]

It owns org.freedesktop.portal.Desktop, answers Inhibit with a request object of its own (after
ANSWER_AFTER seconds when given, as a slow desktop does) and writes one line per call to the record
file as the call comes: "Inhibit PATH FLAGS WINDOW REASON" ("-" for an empty window), "Close PATH";
"ready" once it has its name. It runs under the system's Python (GLib)."""

import itertools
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
    answer_after = float(sys.argv[3]) if len(sys.argv) > 3 else 0
    flags = (Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
             Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
    bus = Gio.DBusConnection.new_for_address_sync(address, flags, None, None)
    node = Gio.DBusNodeInfo.new_for_xml(XML)
    requests = {}
    numbers = itertools.count(1)

    def write(line):
        with open(record, "a") as f:
            f.write(line + "\n")

    def on_close(conn, sender, path, iface, method, params, invocation):
        write("Close " + path)
        conn.unregister_object(requests.pop(path))
        invocation.return_value(None)

    def on_inhibit(conn, sender, path, iface, method, params, invocation):
        window, inhibit_flags, options = params.unpack()
        # A path of its own for every request, as the portal's tokens are.
        request = "/org/freedesktop/portal/desktop/request/standin/t%d" % next(numbers)
        requests[request] = conn.register_object(request, node.interfaces[1], on_close)
        write("Inhibit %s %d %s %s" % (request, inhibit_flags, window or "-",
                                       options.get("reason", "")))
        answer = GLib.Variant("(o)", (request,))
        def give_answer():
            invocation.return_value(answer)
            return False  # once

        if answer_after:
            GLib.timeout_add(int(answer_after * 1000), give_answer)
        else:
            give_answer()

    bus.register_object("/org/freedesktop/portal/desktop", node.interfaces[0], on_inhibit)
    bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", GLib.Variant("(su)", ("org.freedesktop.portal.Desktop", 0)),
                  None, 0, -1, None)
    write("ready")
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
