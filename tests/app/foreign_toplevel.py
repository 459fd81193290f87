"""A task switcher's view of a Wayland compositor's windows, as a phone's app switcher has it: the
foreign-toplevel protocol of wlroots compositors (zwlr_foreign_toplevel_manager_v1, which phoc
offers and phosh's overview uses), spoken over the display's socket without a client library:

  foreign_toplevel.py list           one line per window: "APP_ID<TAB>TITLE"
  foreign_toplevel.py close TITLE    asks the compositor to close every window titled TITLE, as the
                                     switcher's close does; status 1 when there is none

It finds the display as every client does (WAYLAND_DISPLAY in XDG_RUNTIME_DIR)."""

import os
import socket
import struct
import sys

DISPLAY_ID = 1
MANAGER = "zwlr_foreign_toplevel_manager_v1"
# Requests: wl_display.sync 0, get_registry 1; wl_registry.bind 0; the handle's close 5.
# Events: wl_display.error 0; wl_registry.global 0; wl_callback.done 0; the manager's toplevel 0;
# the handle's title 0, app_id 1, closed 6.
HANDLE_CLOSE = 5


class ProtocolError(Exception):
    pass


def pack_string(text):
    data = text.encode("utf-8") + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def unpack_string(body, offset):
    (length,) = struct.unpack_from("=I", body, offset)
    start = offset + 4
    text = body[start:start + length - 1].decode("utf-8", "replace") if length else ""
    return text, start + length + (-length % 4)


class Connection:
    def __init__(self):
        name = os.environ.get("WAYLAND_DISPLAY", "wayland-0")
        path = name if name.startswith("/") else os.path.join(os.environ["XDG_RUNTIME_DIR"], name)
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect(path)
        self.next_id = DISPLAY_ID + 1
        self.received = b""
        self.interfaces = {DISPLAY_ID: "wl_display"}

    def new_id(self, interface):
        object_id, self.next_id = self.next_id, self.next_id + 1
        self.interfaces[object_id] = interface
        return object_id

    def request(self, object_id, opcode, body=b""):
        self.sock.sendall(struct.pack("=II", object_id, (8 + len(body)) << 16 | opcode) + body)

    def events(self):
        """Each event as (object id, its interface, opcode, body), as they arrive."""
        while True:
            while len(self.received) >= 8:
                object_id, word = struct.unpack_from("=II", self.received)
                size = word >> 16
                if len(self.received) < size:
                    break
                body, self.received = self.received[8:size], self.received[size:]
                yield object_id, self.interfaces.get(object_id), word & 0xFFFF, body
            data = self.sock.recv(65536)
            if not data:
                raise ProtocolError("the compositor closed the connection")
            self.received += data

    def roundtrip(self, on_event):
        """Hands every event to on_event until the compositor has answered all requests sent."""
        callback = self.new_id("wl_callback")
        self.request(DISPLAY_ID, 0, struct.pack("=I", callback))
        for object_id, interface, opcode, body in self.events():
            if object_id == callback and opcode == 0:
                return
            if interface == "wl_display" and opcode == 0:
                _, code = struct.unpack_from("=II", body)
                raise ProtocolError("error %d: %s" % (code, unpack_string(body, 8)[0]))
            on_event(object_id, interface, opcode, body)


def toplevels(connection):
    """The compositor's windows: handle id -> {"title", "app_id"}."""
    registry = connection.new_id("wl_registry")
    connection.request(DISPLAY_ID, 1, struct.pack("=I", registry))
    globals_ = {}

    def on_global(object_id, interface, opcode, body):
        if interface == "wl_registry" and opcode == 0:
            (name,) = struct.unpack_from("=I", body)
            global_interface, offset = unpack_string(body, 4)
            globals_[global_interface] = name

    connection.roundtrip(on_global)
    if MANAGER not in globals_:
        raise ProtocolError("the compositor does not offer %s" % MANAGER)
    manager = connection.new_id(MANAGER)
    connection.request(registry, 0, struct.pack("=I", globals_[MANAGER]) + pack_string(MANAGER)
                       + struct.pack("=II", 1, manager))
    windows = {}

    def on_toplevel(object_id, interface, opcode, body):
        if interface == MANAGER and opcode == 0:
            (handle,) = struct.unpack_from("=I", body)
            connection.interfaces[handle] = "zwlr_foreign_toplevel_handle_v1"
            windows[handle] = {"title": "", "app_id": ""}
        elif object_id in windows and opcode in (0, 1):
            windows[object_id]["title" if opcode == 0 else "app_id"] = unpack_string(body, 0)[0]
        elif object_id in windows and opcode == 6:
            del windows[object_id]

    connection.roundtrip(on_toplevel)
    return windows


def main(args):
    connection = Connection()
    windows = toplevels(connection)
    if args[:1] == ["list"] and len(args) == 1:
        for window in windows.values():
            print("%s\t%s" % (window["app_id"], window["title"]))
        return 0
    if args[:1] == ["close"] and len(args) == 2:
        chosen = [handle for handle, window in windows.items() if window["title"] == args[1]]
        for handle in chosen:
            connection.request(handle, HANDLE_CLOSE)
        connection.roundtrip(lambda *event: None)
        return 0 if chosen else 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
