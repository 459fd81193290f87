"""End-to-end tests of the limits on logging in, against a real vorsendd: connections that never
log in give their slots back after a minute, wrong passwords are answered after a pause and end
the session at the third, and a burst of them is checked a few at a time."""

import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Raw, Server, spread_source  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}
LOGIN_WINDOW = 60
SLOTS = 25
WRONG = "530 Not logged in, user or password incorrect"
ENDED = "connection closed after 3 failed logins"
MIB = 1024 * 1024
DIGEST_WORK_MIB = 19


def timed(step):
    start = time.monotonic()
    result = step()
    return result, time.monotonic() - start


def peak_rss(pid):
    """The process's peak resident size in bytes, as the kernel counts it (VmHWM)."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM for %d" % pid)


def sanitizer_of(pid):
    """The sanitizer runtime loaded into the process, or None."""
    with open("/proc/%d/maps" % pid) as f:
        maps = f.read()
    for runtime in ("libtsan", "libasan"):
        if runtime in maps:
            return runtime
    return None


class SilentConnections(unittest.TestCase):
    def test_slots_held_by_silent_clients_come_free_after_the_login_window(self):
        # With the default timeout 0 an idle session is never dropped: the login window alone
        # ends these. A second server at the same time holds a session that logged in and one
        # that keeps sending commands without logging in.
        with Server() as s, Server(ACCOUNTS) as other:
            silent = []
            for i in range(SLOTS):
                c = Raw(s.port, source=spread_source(i))
                self.assertEqual(c.reply(), "220 Brivo FTP Server")
                silent.append(c)
            greeted = time.monotonic()
            extra = Raw(s.port, source=spread_source(SLOTS))
            self.assertEqual(extra.reply(), "421 Too many connections, try again later.")
            self.assertTrue(extra.closed())

            logged_in = Raw(other.port)
            logged_in.login("bob", "Secret")
            chatty = Raw(other.port)
            self.assertEqual(chatty.reply(), "220 Brivo FTP Server")
            chatty_greeted = time.monotonic()
            chatty_closed = []

            def keep_talking():
                while True:
                    try:
                        reply = chatty.cmd("NOOP")
                    except OSError:
                        reply = None
                    if reply is None:
                        chatty_closed.append(time.monotonic() - chatty_greeted)
                        return
                    self.assertEqual(reply, "200 OK")
                    time.sleep(5)

            talker = threading.Thread(target=keep_talking)
            talker.start()

            # Still held just before the window ends.
            time.sleep(LOGIN_WINDOW - 5 - (time.monotonic() - greeted))
            refused = Raw(s.port, source=spread_source(SLOTS))
            self.assertEqual(refused.reply(), "421 Too many connections, try again later.")
            refused.close()
            for c in silent:
                self.assertTrue(c.closed(timeout=LOGIN_WINDOW), "closed without a reply")
            self.assertGreaterEqual(time.monotonic() - greeted, LOGIN_WINDOW - 1)
            self.assertEqual(s.drain_log().count("connection timeout"), SLOTS)
            # The slots are free: a client logs in after the window as before it.
            late = Raw(s.port)
            late.login()
            self.assertEqual(late.cmd("PWD"), '257 "/" is current directory.')
            late.close()

            talker.join(timeout=LOGIN_WINDOW)
            self.assertEqual(len(chatty_closed), 1, "commands without a login do not keep a slot")
            self.assertGreaterEqual(chatty_closed[0], LOGIN_WINDOW - 1)
            self.assertEqual(logged_in.cmd("NOOP"), "200 OK", "a session that logged in stays")
            self.assertEqual(logged_in.cmd("USER bob"), "331 Password required for bob.")
            self.assertEqual(logged_in.cmd("PASS Secret"), "230 User bob logged in.",
                             "a later login is not bound to the window")
            logged_in.close()
            for c in silent:
                c.close()


class WrongPasswords(unittest.TestCase):
    def setUp(self):
        self.server = Server(ACCOUNTS)

    def tearDown(self):
        self.server.close()

    def test_a_pause_before_each_refusal_and_the_third_ends_the_session(self):
        c = Raw(self.server.port)
        self.assertEqual(c.reply(), "220 Brivo FTP Server")
        self.assertEqual(c.cmd("USER bob"), "331 Password required for bob.")
        reply, seconds = timed(lambda: c.cmd("PASS Secret"))
        self.assertEqual(reply, "230 User bob logged in.")
        self.assertLess(seconds, 0.9, "a right password is not paused")
        for attempt in range(3):
            c.cmd("USER bob")
            reply, seconds = timed(lambda: c.cmd("PASS wrong%d" % attempt))
            self.assertEqual(reply, WRONG)
            self.assertGreaterEqual(seconds, 0.9, attempt)
        self.assertTrue(c.closed(), "the third failure ends the session")
        self.assertTrue(self.server.wait_log(lambda l: l == ENDED))

        # A fresh connection starts its own count.
        c = Raw(self.server.port)
        c.reply()
        c.cmd("USER bob")
        self.assertEqual(c.cmd("PASS wrong"), WRONG)
        self.assertEqual(c.cmd("USER bob"), "331 Password required for bob.")
        self.assertEqual(c.cmd("PASS Secret"), "230 User bob logged in.")

    def test_a_stop_does_not_wait_for_the_pause(self):
        c = Raw(self.server.port)
        c.reply()
        c.cmd("USER bob")
        answered = []
        reader = threading.Thread(target=lambda: answered.append((c.reply(), time.monotonic())))
        sent = time.monotonic()
        c.send("PASS wrong\r\n")
        reader.start()
        time.sleep(0.2)  # the check is done and the pause has begun
        code, seconds = timed(lambda: self.server.stop())
        reader.join(TIMEOUT)
        self.assertEqual(code, 0)
        self.assertLess(seconds, 3)
        # The stop cut the pause short: the refusal came before the pause would have ended.
        self.assertEqual(answered[0][0], WRONG)
        self.assertLess(answered[0][1] - sent, 0.9)
        self.assertTrue(c.closed())

    def test_a_burst_of_wrong_passwords_is_checked_a_few_at_a_time(self):
        clients = []
        for i in range(SLOTS):
            c = Raw(self.server.port, source=spread_source(i))
            self.assertEqual(c.reply(), "220 Brivo FTP Server")
            clients.append(c)
        for attempt in range(3):
            for c in clients:
                c.send("USER bob\r\nPASS wrong%d\r\n" % attempt)
            for c in clients:
                c.sock.settimeout(TIMEOUT + SLOTS)
                self.assertEqual(c.reply(), "331 Password required for bob.")
                self.assertEqual(c.reply(), WRONG)
        for c in clients:
            self.assertTrue(c.closed(timeout=TIMEOUT + SLOTS))
        peak = peak_rss(self.server.proc.pid)
        print("vorsendd peak RSS after %d sessions x 3 wrong passwords: %.1f MiB (%d cores)"
              % (SLOTS, peak / MIB, os.cpu_count()), file=sys.stderr)
        self.assertEqual(self.server.drain_log().count(ENDED), SLOTS)
        # Still serving.
        c = Raw(self.server.port)
        c.login("bob", "Secret")
        # One digest's work memory per core at most, and what the program needs of its own.
        # ThreadSanitizer keeps shadow memory for every byte the program touches, several times
        # its size, and AddressSanitizer keeps freed blocks in quarantine (up to 256 MiB), both in
        # the same resident count: there the figure is the sanitizer's.
        runtime = sanitizer_of(self.server.proc.pid)
        if runtime:
            print("vorsendd runs with %s: its peak RSS is not the program's" % runtime,
                  file=sys.stderr)
            return
        bound = min(os.cpu_count(), SLOTS) * DIGEST_WORK_MIB * MIB + 64 * MIB
        self.assertLess(peak, bound)


if __name__ == "__main__":
    unittest.main(verbosity=2)
