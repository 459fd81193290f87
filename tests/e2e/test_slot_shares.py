"""End-to-end tests of how the 25 session slots are shared, against a real vorsendd: the connections
of one address hold 8 of them at most until they log in, so that a client reconnecting as fast as
it is closed never keeps another out; and a session gives its slot back before the client sees its
221, so that a client that connects again at once finds it free."""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import ADDRESS_SHARE, TIMEOUT, Raw, Server  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1, "anonym": 1}
SLOTS = 25
GREETING = "220 Brivo FTP Server"
ADDRESS_FULL = "421 Too many connections from your address, try again later."
TABLE_FULL = "421 Too many connections, try again later."
# Neither is 127.0.0.1, where the connection that found the server ready may still hold its slot.
FLOODER = "127.0.0.3"
GOOD_CLIENT = "127.0.0.2"


def connect_until_greeted(port, source, seconds=TIMEOUT):
    """A connection from `source` that got its greeting, tried again while it is refused: a slot
    that a session gives back is free once its thread has seen the client's close."""
    deadline = time.monotonic() + seconds
    while True:
        c = Raw(port, source=source)
        reply = c.reply()
        if reply == GREETING or time.monotonic() > deadline:
            return c, reply
        c.close()
        time.sleep(0.05)


class AddressShare(unittest.TestCase):
    def test_an_address_holds_eight_slots_until_its_sessions_log_in(self):
        with Server(ACCOUNTS) as s:
            held = []
            # Sessions that logged in do not count against their address.
            for _ in range(5):
                c = Raw(s.port, source=FLOODER)
                c.login("bob", "Secret")
                held.append(c)
            waiting = []
            for i in range(ADDRESS_SHARE):
                c = Raw(s.port, source=FLOODER)
                self.assertEqual(c.reply(), GREETING, i)
                waiting.append(c)
            refused = Raw(s.port, source=FLOODER)
            self.assertEqual(refused.reply(), ADDRESS_FULL)
            self.assertTrue(refused.closed())
            self.assertTrue(s.wait_log(lambda l: l == FLOODER + ": " + ADDRESS_FULL))
            # Another address has a share of its own.
            other = [Raw(s.port, source=GOOD_CLIENT) for _ in range(ADDRESS_SHARE)]
            for c in other:
                self.assertEqual(c.reply(), GREETING)

            # A waiting session that logs in leaves its address's share...
            self.assertEqual(waiting[0].cmd("USER anonymous"),
                             "331 Guest login ok, send your complete e-mail address as password.")
            self.assertEqual(waiting[0].cmd("PASS e2e@example.com"), "230 Guest login ok")
            c = Raw(s.port, source=FLOODER)
            self.assertEqual(c.reply(), GREETING)
            waiting.append(c)
            refused = Raw(s.port, source=FLOODER)
            self.assertEqual(refused.reply(), ADDRESS_FULL)
            # ... and one that ends gives its place back.
            waiting[1].close()
            c, reply = connect_until_greeted(s.port, FLOODER)
            self.assertEqual(reply, GREETING)
            waiting.append(c)

            # 5 + 1 logged in, 8 waiting from each of two addresses: the 23rd slot and on are the
            # table's; when it is full, the table's refusal comes whatever the address.
            rest = [Raw(s.port, source="127.0.0.5") for _ in range(SLOTS - 22)]
            for c in rest:
                self.assertEqual(c.reply(), GREETING)
            full = Raw(s.port, source="127.0.0.6")
            self.assertEqual(full.reply(), TABLE_FULL)
            for c in held + waiting + other + rest:
                c.close()

    def test_a_flood_from_one_address_never_keeps_a_client_of_another_out(self):
        # Clients of one address that connect again as soon as they are closed, as fast as they
        # can, while a client of another address logs in again and again.
        with Server(ACCOUNTS) as s:
            stop = threading.Event()
            counts = {"greeted": 0, "refused": 0, "other": []}
            lock = threading.Lock()

            def flood():
                while not stop.is_set():
                    try:
                        sock = socket.create_connection(("127.0.0.1", s.port), TIMEOUT,
                                                        source_address=(FLOODER, 0))
                    except OSError:
                        continue
                    sock.settimeout(0.2)
                    data = b""
                    while not stop.is_set():
                        try:
                            chunk = sock.recv(4096)
                        except socket.timeout:
                            continue
                        except OSError:
                            break
                        if not chunk:
                            break
                        data += chunk
                    sock.close()
                    with lock:
                        if data == (GREETING + "\r\n").encode():
                            counts["greeted"] += 1
                        elif data == (ADDRESS_FULL + "\r\n").encode():
                            counts["refused"] += 1
                        elif data:
                            counts["other"].append(data)

            flooders = [threading.Thread(target=flood) for _ in range(SLOTS + 5)]
            for t in flooders:
                t.start()
            try:
                # The flood holds its share before the good client comes.
                deadline = time.monotonic() + TIMEOUT
                while time.monotonic() < deadline and counts["refused"] < 200:
                    time.sleep(0.05)
                logins = 0
                for attempt in range(40):
                    c = Raw(s.port, source=GOOD_CLIENT)
                    self.assertEqual(c.reply(), GREETING, attempt)
                    self.assertEqual(c.cmd("USER bob"), "331 Password required for bob.")
                    self.assertEqual(c.cmd("PASS Secret"), "230 User bob logged in.", attempt)
                    logins += 1
                    self.assertEqual(c.cmd("QUIT"), "221 Goodbye")
                    c.close()
            finally:
                stop.set()
                for t in flooders:
                    t.join()
            self.assertEqual(logins, 40)
            print("flood: %d greeted, %d refused; the good client logged in %d times of 40"
                  % (counts["greeted"], counts["refused"], logins), file=sys.stderr)
            # The login window is a minute: no flooder was closed except by its refusal.
            self.assertEqual(counts["greeted"], ADDRESS_SHARE)
            self.assertGreaterEqual(counts["refused"], 200)
            self.assertEqual(counts["other"], [])


class ReconnectAfterQuit(unittest.TestCase):
    def test_a_reconnect_right_after_quit_always_finds_its_slot(self):
        # 24 sessions of other addresses hold 24 slots and keep the server busy listing; one client
        # leaves with QUIT and comes back as soon as it has the 221, 2000 times.
        with Server(ACCOUNTS) as s:
            for i in range(300):
                with open(os.path.join(s.storage, "file%03d.txt" % i), "w") as f:
                    f.write("x" * i)
            stop = threading.Event()
            errors = []
            busy = []
            ready = threading.Barrier(SLOTS)

            def keep_busy(i):
                try:
                    source = "127.0.0.%d" % (10 + i)
                    c = Raw(s.port, source=source)
                    c.login()
                    ready.wait()
                    while not stop.is_set():
                        data = c.pasv_data(source)
                        reply = c.cmd("LIST")
                        self.assertTrue(reply.startswith("150 "), reply)
                        while data.recv(65536):
                            pass
                        data.close()
                        self.assertEqual(c.reply(), "226 Transfer complete.")
                        self.assertEqual(c.cmd("NOOP"), "200 OK")
                        # Each listing's data connection lingers a minute on its port (TIME_WAIT):
                        # unpaced, the holders would take every port of the machine's ephemeral
                        # range within seconds, and a PASV then finds none.
                        stop.wait(0.01)
                    c.close()
                except Exception as e:  # reported by the test's thread
                    errors.append(repr(e))
                    ready.abort()

            holders = [threading.Thread(target=keep_busy, args=(i,)) for i in range(SLOTS - 1)]
            for t in holders:
                t.start()
            ready.wait()
            refused = 0
            rounds = 2000
            try:
                for _ in range(rounds):
                    c = Raw(s.port, source=GOOD_CLIENT)
                    reply = c.reply()
                    if reply != GREETING:
                        refused += 1
                        c.close()
                        continue
                    self.assertEqual(c.cmd("QUIT"), "221 Goodbye")
                    c.close()
            finally:
                stop.set()
                for t in holders:
                    t.join()
            self.assertEqual(errors, [])
            self.assertEqual(refused, 0, "refused %d times in %d reconnects" % (refused, rounds))


if __name__ == "__main__":
    unittest.main(verbosity=2)
