"""A client that stalls in the TLS handshake of its control connection is ended by the login
deadline (60 seconds after its greeting), whatever the idle timeout says: silent connections
cannot keep their slots by stopping half-way through AUTH TLS."""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Server  # noqa: E402
from tls_client import RawTls  # noqa: E402

LOGIN_WINDOW = 60


class HandshakeStall(unittest.TestCase):
    def test_stalled_handshakes_end_at_the_login_deadline(self):
        with Server({"tls": 1, "timeout": 0}) as server:
            silent = RawTls(server.port)
            half = RawTls(server.port)
            started = time.monotonic()
            for c in (silent, half):
                self.assertTrue(c.reply().startswith("220 "))
                self.assertEqual(c.cmd("AUTH TLS"), "234 AUTH TLS successful")
            # One sends nothing more, the other the start of a record that never completes.
            half.send(b"\x16\x03\x01\x02\x00\x01")
            for c in (silent, half):
                self.assertTrue(c.closed(timeout=LOGIN_WINDOW + 5))
                self.assertGreaterEqual(time.monotonic() - started, LOGIN_WINDOW - 1)
            self.assertLess(time.monotonic() - started, LOGIN_WINDOW + 5)
            log = server.drain_log()
            self.assertEqual(log.count("connection timeout"), 2)
            # The server goes on serving.
            other = RawTls(server.port)
            other.reply()
            self.assertEqual(other.cmd("AUTH TLS"), "234 AUTH TLS successful")


if __name__ == "__main__":
    unittest.main(verbosity=2)
