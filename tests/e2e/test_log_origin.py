"""vorsendd's standard output says who did what: a real vorsendd, clients from several loopback
addresses, and its output read line by line as it writes it."""

import os
import re
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, VORSENDD, Raw, Server, split_origin, spread_source  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}
READY = re.compile(r"^\d+\.\d+\.\d+\.\d+ 已就绪$")


class LogOrigin(unittest.TestCase):
    def setUp(self):
        self.server = Server(ACCOUNTS)

    def tearDown(self):
        self.server.close()

    def lines_of(self, connection):
        """The texts of one connection's output lines, in order."""
        found = []
        self.server.drain_log()
        for line in self.server.output:
            number, _, text = split_origin(line)
            if number == connection:
                found.append(text)
        return found

    def test_each_line_of_a_session_names_its_connection_and_client(self):
        s = self.server
        # The ready line first, without an origin; then the harness's own probe, connection 1.
        self.assertRegex(s.output[0], READY)
        self.assertEqual(split_origin(s.output[0]), (None, None, s.output[0]))
        self.assertEqual(s.wait_output(lambda l: "220 " in l), "[1 127.0.0.1] 220 Brivo FTP Server")

        c = Raw(s.port, source="127.0.0.2")
        c.login("bob", "Secret")
        self.assertEqual(c.cmd("PWD"), '257 "/" is current directory.')
        self.assertEqual(c.cmd("QUIT"), "221 Goodbye")
        self.assertTrue(c.closed())
        self.assertTrue(s.wait_output(lambda l: l == "[2 127.0.0.2] Goodbye"))
        self.assertEqual(self.lines_of(2), [
            "220 Brivo FTP Server", "USER bob", "Password required for bob.", "PASS ",
            "User bob logged in.", "PWD", '"/" is current directory.', "QUIT", "Goodbye"])

    def test_a_failed_login_shows_its_client_and_numbers_count_up(self):
        s = self.server
        s.wait_output(lambda l: l.startswith("[1 "))
        sources = ["127.0.0.3", "127.0.0.4", "127.0.0.3"]
        for source in sources:
            c = Raw(s.port, source=source)
            self.assertEqual(c.reply(), "220 Brivo FTP Server")
            self.assertEqual(c.cmd("USER bob"), "331 Password required for bob.")
            self.assertEqual(c.cmd("PASS wrong"), "530 Not logged in, user or password incorrect")
            c.close()
        for number, source in enumerate(sources, start=2):
            self.assertTrue(s.wait_output(
                lambda l: l == "[%d %s] Not logged in, user or password incorrect" % (number, source)),
                (number, source))
            self.assertEqual(self.lines_of(number)[:4],
                             ["220 Brivo FTP Server", "USER bob", "Password required for bob.", "PASS "])
        self.assertFalse(any("wrong" in line for line in s.output), "no password in the output")
        # Every line but the ready line carries an origin here: all came from sessions.
        self.assertEqual([line for line in s.output if split_origin(line)[0] is None],
                         [s.output[0]])

    def test_a_refused_connection_has_its_number_too(self):
        s = self.server
        s.wait_output(lambda l: l.startswith("[1 "))
        clients = [Raw(s.port, source=spread_source(i)) for i in range(25)]
        for c in clients:
            self.assertEqual(c.reply(), "220 Brivo FTP Server")
        extra = Raw(s.port, source="127.0.0.5")
        self.assertEqual(extra.reply(), "421 Too many connections, try again later.")
        self.assertTrue(s.wait_output(
            lambda l: l == "[27 127.0.0.5] 127.0.0.5: 421 Too many connections, try again later."))
        for c in clients:
            c.close()


class ServerLines(unittest.TestCase):
    def test_the_servers_own_lines_have_no_origin(self):
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", 0))
        blocker.listen(1)
        with Server({"port": blocker.getsockname()[1]}, start=False) as s:
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            r = subprocess.run([VORSENDD], capture_output=True, env=env, timeout=TIMEOUT * 2)
            self.assertEqual(r.returncode, 1)
            lines = r.stdout.decode("utf-8").splitlines()
            # Ready means serving: a server that cannot bind has no ready line.
            self.assertEqual(lines, ["Cannot bind to port"])
        blocker.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
