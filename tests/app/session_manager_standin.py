"""A stand-in X session manager (XSMP over ICE, through libSM and libICE) for the window's tests:

  session_manager_standin.py RECORD_FILE

It listens on a local socket only and writes one line per event to the record file: "listening
ADDRESS" once (ADDRESS is what SESSION_MANAGER names), "registered", "save-yourself-done SUCCESS",
"closed". Each line on its standard input asks the registered client for something, as a desktop
asks: "checkpoint" a save of the session that goes on (SaveYourself, both kinds, no shutdown),
"logout" the end of the session (SaveYourself with shutdown, then Die once the client has saved).
It allows no interaction with the user, as a logout without confirmation."""

import ctypes
import os
import select
import signal
import sys

SM_SAVE_BOTH = 2
SM_INTERACT_STYLE_NONE = 0
ICE_CONNECT_PENDING, ICE_CONNECT_ACCEPTED = 0, 1
ICE_PROCESS_MESSAGES_SUCCESS = 0

ice = ctypes.CDLL("libICE.so.6")
sm = ctypes.CDLL("libSM.so.6")
libc = ctypes.CDLL(None)

P = ctypes.c_void_p
HostBasedAuth = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_char_p)
RegisterClient = ctypes.CFUNCTYPE(ctypes.c_int, P, P, ctypes.c_char_p)
WithInt = ctypes.CFUNCTYPE(None, P, P, ctypes.c_int)
SaveYourselfRequest = ctypes.CFUNCTYPE(None, P, P, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                       ctypes.c_int, ctypes.c_int)
Plain = ctypes.CFUNCTYPE(None, P, P)
IoError = ctypes.CFUNCTYPE(None, P)
WithList = ctypes.CFUNCTYPE(None, P, P, ctypes.c_int, ctypes.POINTER(P))


class Callback(ctypes.Structure):
    _fields_ = [("callback", P), ("manager_data", P)]


CALLBACK_NAMES = ("register_client", "interact_request", "interact_done", "save_yourself_request",
                  "save_yourself_phase2_request", "save_yourself_done", "close_connection",
                  "set_properties", "delete_properties", "get_properties")


class SmsCallbacks(ctypes.Structure):
    _fields_ = [(name, Callback) for name in CALLBACK_NAMES]


NewClient = ctypes.CFUNCTYPE(ctypes.c_int, P, P, ctypes.POINTER(ctypes.c_ulong),
                             ctypes.POINTER(SmsCallbacks), ctypes.POINTER(ctypes.c_char_p))

ice.IceListenForConnections.argtypes = [ctypes.POINTER(ctypes.c_int), ctypes.POINTER(P),
                                        ctypes.c_int, ctypes.c_char_p]
ice.IceGetListenConnectionString.restype = P
ice.IceGetListenConnectionString.argtypes = [P]
ice.IceGetListenConnectionNumber.argtypes = [P]
ice.IceSetHostBasedAuthProc.argtypes = [P, HostBasedAuth]
ice.IceAcceptConnection.restype = P
ice.IceAcceptConnection.argtypes = [P, ctypes.POINTER(ctypes.c_int)]
ice.IceConnectionStatus.argtypes = [P]
ice.IceConnectionNumber.argtypes = [P]
ice.IceProcessMessages.argtypes = [P, P, P]
ice.IceCloseConnection.argtypes = [P]
ice.IceSetIOErrorHandler.argtypes = [IoError]
ice.IceFreeListenObjs.argtypes = [ctypes.c_int, P]
sm.SmsInitialize.argtypes = [ctypes.c_char_p, ctypes.c_char_p, NewClient, P, HostBasedAuth,
                             ctypes.c_int, ctypes.c_char_p]
sm.SmsGenerateClientID.restype = P
sm.SmsGenerateClientID.argtypes = [P]
sm.SmsRegisterClientReply.argtypes = [P, P]
sm.SmsSaveYourself.argtypes = [P, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_int]
sm.SmsDie.argtypes = [P]
sm.SmsSaveComplete.argtypes = [P]
sm.SmsCleanUp.argtypes = [P]
sm.SmFreeProperty.argtypes = [P]
libc.free.argtypes = [P]


class SessionManager:
    def __init__(self, record):
        self.record = record
        self.client = None  # the one registered client's connection
        self.dying = False  # a logout's Die follows the client's SaveYourselfDone
        self.connections = {}  # file descriptor -> ICE connection
        self.keep = []  # the C callbacks, alive as long as libSM may call them

    def write(self, line):
        with open(self.record, "a") as f:
            f.write(line + "\n")

    def c(self, kind, function):
        callback = kind(function)
        self.keep.append(callback)
        return callback

    def local_only(self, host):
        # The client's transport and host: a local socket's reads "local/HOSTNAME".
        return host is not None and host.startswith(b"local/")

    def new_client(self, conn, data, mask, callbacks, failure):
        handlers = {
            "register_client": (RegisterClient, self.on_register),
            "interact_request": (WithInt, lambda *a: None),
            "interact_done": (WithInt, lambda *a: None),
            "save_yourself_request": (SaveYourselfRequest, lambda *a: None),
            "save_yourself_phase2_request": (Plain, lambda *a: None),
            "save_yourself_done": (WithInt, self.on_save_yourself_done),
            "close_connection": (WithList, self.on_close_connection),
            "set_properties": (WithList, self.on_set_properties),
            "delete_properties": (WithList, self.on_delete_properties),
            "get_properties": (Plain, lambda *a: None),
        }
        for name, (kind, function) in handlers.items():
            getattr(callbacks.contents, name).callback = ctypes.cast(self.c(kind, function), P)
        mask[0] = (1 << len(CALLBACK_NAMES)) - 1
        return 1

    def on_register(self, conn, data, previous_id):
        client_id = sm.SmsGenerateClientID(conn)
        sm.SmsRegisterClientReply(conn, client_id)
        libc.free(client_id)
        self.client = conn
        self.write("registered")
        return 1

    def on_save_yourself_done(self, conn, data, success):
        self.write("save-yourself-done %d" % success)
        if self.dying:
            sm.SmsDie(conn)
        else:
            sm.SmsSaveComplete(conn)

    def on_set_properties(self, conn, data, count, props):
        for i in range(count):
            sm.SmFreeProperty(props[i])
        libc.free(ctypes.cast(props, P))

    def on_delete_properties(self, conn, data, count, names):
        for i in range(count):
            libc.free(names[i])
        libc.free(ctypes.cast(names, P))

    def on_close_connection(self, conn, data, count, reasons):
        self.write("closed")
        self.client = None
        sm.SmsCleanUp(conn)

    def ask(self, request):
        if self.client is None:
            self.write("no client for " + request)
            return
        self.dying = request == "logout"
        sm.SmsSaveYourself(self.client, SM_SAVE_BOTH, 1 if self.dying else 0,
                           SM_INTERACT_STYLE_NONE, 0)

    def run(self):
        error = ctypes.create_string_buffer(256)
        local_only = self.c(HostBasedAuth, self.local_only)
        if not sm.SmsInitialize(b"vorsend-test", b"1.0", self.c(NewClient, self.new_client), None,
                                local_only, 256, error):
            sys.exit("SmsInitialize: " + error.value.decode())
        count = ctypes.c_int()
        objects = P()
        if not ice.IceListenForConnections(ctypes.byref(count), ctypes.byref(objects), 256, error):
            sys.exit("IceListenForConnections: " + error.value.decode())
        listeners = {}
        address = None
        for i in range(count.value):
            listener = ctypes.cast(objects, ctypes.POINTER(P))[i]
            text = ice.IceGetListenConnectionString(listener)
            name = ctypes.string_at(text).decode()
            libc.free(text)
            # ICE listens on every transport it has; only the local socket is named and accepted.
            ice.IceSetHostBasedAuthProc(listener, local_only)
            listeners[ice.IceGetListenConnectionNumber(listener)] = listener
            if name.startswith("local/"):
                address = name
        # A client gone is one connection less, not the end of this program (libICE's default).
        ice.IceSetIOErrorHandler(self.c(IoError, lambda conn: None))
        # Asked to end, it takes its sockets away with it.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        try:
            if address is None:
                sys.exit("no local transport")
            self.write("listening " + address)
            self.serve(listeners)
        finally:
            ice.IceFreeListenObjs(count.value, objects)

    def serve(self, listeners):
        stdin = sys.stdin.fileno()
        while True:
            ready, _, _ = select.select([stdin, *listeners, *self.connections], [], [])
            for fd in ready:
                if fd == stdin:
                    line = os.read(stdin, 4096).decode()
                    if not line:
                        return
                    for request in line.split():
                        self.ask(request)
                elif fd in listeners:
                    status = ctypes.c_int()
                    conn = ice.IceAcceptConnection(listeners[fd], ctypes.byref(status))
                    if conn:
                        self.connections[ice.IceConnectionNumber(conn)] = conn
                else:
                    conn = self.connections[fd]
                    if ice.IceProcessMessages(conn, None, None) != ICE_PROCESS_MESSAGES_SUCCESS:
                        del self.connections[fd]
                        ice.IceCloseConnection(conn)


if __name__ == "__main__":
    SessionManager(sys.argv[1]).run()
