"""Hives with problems, as the two programs load them: vorsendd refuses each one as it is (status 1,
the problem on standard error, the file byte for byte, never listening); vorsend keeps the file
aside, repairs the value or leaves the line out and serves with every other value. UTF-16 hives
(regedit's export) are read by both."""

import ftplib
import os
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, VORSENDD, Server, free_port  # noqa: E402

VORSEND = os.environ.get("VORSEND", os.path.join(os.path.dirname(__file__), "../../build/vorsend"))
HEADER = ("Windows Registry Editor Version 5.00\r\n\r\n"
          "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]\r\n")
HINT = ("vorsendd: the hive is left as it is and nothing is served; correct the value (or use "
        "vorsendctl) and start again\n")
LONG_NAME = "你" * 20  # 60 bytes in UTF-8, the default code page
ANY = "allowed: a number (dword), any"


def witnesses(port):
    """Lines 4 to 8: values every case keeps unless its own line (line 9) replaces them."""
    return ('"port"=dword:%08x\r\n"欢迎"="kept"\r\n"anonym"=dword:00000000\r\n'
            '"user1"=dword:00000001\r\n"user1_id"="alice"\r\n' % port)


# (the line, the problem after "<file>: ", what vorsend says it did after "; ")
CASES = [
    ("this is not a value", 'line 9: neither a [key] nor a "name"=value line', "the line is left out"),
    ("[[[", "line 9: not a key line: [name] expected", "the line is left out"),
    ('"anonym"=dword:000000001', 'line 9: "anonym": dword: takes 1 to 8 hexadecimal digits', "the line is left out"),
    ('"port"="2121"', '"port" holds "2121" (a string); allowed: a number (dword) 1 to 65535',
     "using 21"),
    ('"port"=dword:00011170',
     '"port" holds 70000 (dword:00011170); allowed: a number (dword) 1 to 65535', "using 21"),
    ('"port"=dword:ffffffff',
     '"port" holds -1 (dword:ffffffff); allowed: a number (dword) 1 to 65535', "using 21"),
    ('"port"=dword:00000000',
     '"port" holds 0 (dword:00000000); allowed: a number (dword) 1 to 65535', "using 21"),
    ('"timeout"=dword:ffffffff',
     '"timeout" holds -1 (dword:ffffffff); allowed: a number (dword) 0 to 99999', "using 0"),
    ('"timeout"=dword:0020c49c',
     '"timeout" holds 2147484 (dword:0020c49c); allowed: a number (dword) 0 to 99999',
     "using 0"),
    ('"logsize"=dword:7fffffff',
     '"logsize" holds 2147483647 (dword:7fffffff); allowed: a number (dword) 10 to 400',
     "using 100"),
    ('"欢迎"="%s"' % ("w" * 40),
     '"欢迎" holds "%s" (40 characters); allowed: a string of at most 39 characters' % ("w" * 40),
     'using "Brivo FTP Server"'),
    ('"user1_id"="%s"' % LONG_NAME,
     '"user1_id" holds "%s" (60 bytes); allowed: a string of at most 39 bytes in code page 65001'
     % LONG_NAME, "using no name (the slot is free)"),
    ('"user1_rw"="0"', '"user1_rw" holds "0" (a string); ' + ANY, "using 0"),
]


def utf16_hive(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def kept_aside(directory):
    return sorted(n for n in os.listdir(directory) if n.startswith("registry.reg."))


def port_is_closed(port):
    try:
        socket.create_connection(("127.0.0.1", port), 0.5).close()
    except OSError:
        return True
    return False


class VorsenddRefuses(unittest.TestCase):
    def refused(self, s, text):
        """Runs vorsendd on a hive file holding `text` (bytes); returns its standard error."""
        path = os.path.join(s.dir, "registry.reg")
        with open(path, "wb") as f:
            f.write(text)
        env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
        started = time.monotonic()
        r = subprocess.run([VORSENDD], env=env, capture_output=True, timeout=10)
        print("refused in %.3f s" % (time.monotonic() - started), file=sys.stderr)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, b"", "no ready line, nothing logged")
        with open(path, "rb") as f:
            self.assertEqual(f.read(), text, "the file byte for byte")
        self.assertEqual([n for n in os.listdir(s.dir) if n.startswith("registry.reg")],
                         ["registry.reg"], "nothing set aside, nothing written")
        self.assertTrue(port_is_closed(s.port))
        return r.stderr.decode("utf-8")

    def test_each_problem_is_refused_with_its_message(self):
        with Server(start=False) as s:
            path = os.path.join(s.dir, "registry.reg")
            for line, problem, _ in CASES:
                with self.subTest(line=line):
                    text = HEADER + witnesses(s.port) + line + "\r\n"
                    err = self.refused(s, text.encode("utf-8"))
                    self.assertEqual(err, "vorsendd: %s: %s\n" % (path, problem) + HINT)

    def test_a_file_that_is_no_hive_is_refused(self):
        with Server(start=False) as s:
            path = os.path.join(s.dir, "registry.reg")
            cases = [
                (b"this is not a hive\n[[[\n", "line 1: not a registry file (header missing)"),
                (b"\xff\xfe\x57", "UTF-16 text of an odd number of bytes"),
            ]
            for text, problem in cases:
                with self.subTest(text=text):
                    self.assertEqual(self.refused(s, text),
                                     "vorsendd: %s: %s\n" % (path, problem) + HINT)

    def test_a_hive_that_cannot_be_read_is_refused(self):
        with Server(start=False) as s:
            path = os.path.join(s.dir, "registry.reg")
            os.remove(path)
            os.mkdir(path)  # opens, and reading it fails
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            r = subprocess.run([VORSENDD], env=env, capture_output=True, timeout=10)
            self.assertEqual(r.returncode, 1)
            self.assertEqual(r.stderr.decode("utf-8"),
                             "vorsendd: %s: cannot be read: it is a directory, not a regular file\n"
                             % path + HINT)
            self.assertEqual(os.listdir(path), [])
            self.assertTrue(port_is_closed(s.port))

    def test_a_utf16_hive_is_read(self):
        with Server(start=False) as s:
            text = HEADER + witnesses(s.port)
            with open(os.path.join(s.dir, "registry.reg"), "wb") as f:
                f.write(utf16_hive(text))
            s.start()
            f = ftplib.FTP()
            f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
            self.assertEqual(f.getwelcome(), "220 kept")
            self.assertEqual(f.login("alice", "x"), "230 User alice logged in.")
            f.quit()
            self.assertEqual(s.stop(), 0)


class VorsendRepairs(unittest.TestCase):
    """The window program on the offscreen platform: it serves (autolisten) with the repaired
    settings, which an FTP client sees."""

    def setUp(self):
        self.s = Server(start=False)
        self.procs = []

    def tearDown(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
            p.stderr.close()
        self.s.close()

    def launch(self, text):
        """Starts vorsend on a hive file holding `text` (bytes); returns the process."""
        with open(os.path.join(self.s.dir, "registry.reg"), "wb") as f:
            f.write(text)
        env = dict(os.environ, VORSEND_DEVICE_DIR=self.s.dir, QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=self.s.dir)
        p = subprocess.Popen([VORSEND], env=env, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        self.procs.append(p)
        return p

    def run_vorsend(self, text):
        """Starts vorsend on a hive file holding `text` (bytes) and waits until it serves on the
        hive's port; returns the process."""
        p = self.launch(text)
        deadline = time.time() + 3 * TIMEOUT
        while time.time() < deadline and p.poll() is None:
            if not port_is_closed(self.s.port):
                return p
            time.sleep(0.05)
        self.fail("vorsend does not serve on %d" % self.s.port)

    def stop(self, p):
        """Ends vorsend without a save (the file left as the repair found it); its stderr."""
        p.send_signal(signal.SIGKILL)
        p.wait()
        return p.stderr.read().decode("utf-8")

    def greeting_and_alice(self):
        """The 220 text and whether alice (no password) logs in, read-write or not."""
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.s.port, timeout=TIMEOUT)
        welcome = f.getwelcome()
        try:
            f.login("alice", "x")
        except ftplib.error_perm:
            f.close()
            return welcome, None
        try:
            f.mkd("probe")
            writes = True
            f.rmd("probe")
        except ftplib.error_perm:
            writes = False
        f.quit()
        return welcome, writes

    def test_each_problem_is_repaired_and_every_other_value_kept(self):
        path = os.path.join(self.s.dir, "registry.reg")
        for line, problem, repair in CASES:
            if line.startswith('"port"'):
                continue  # repaired to port 21: test_a_bad_port_is_repaired below
            for name in kept_aside(self.s.dir):
                os.remove(os.path.join(self.s.dir, name))
            with self.subTest(line=line):
                self.s.port = free_port()
                text = (HEADER + witnesses(self.s.port) + line + "\r\n").encode("utf-8")
                p = self.run_vorsend(text)
                welcome, alice = self.greeting_and_alice()
                err = self.stop(p)
                aside = kept_aside(self.s.dir)
                self.assertEqual(len(aside), 1, aside)
                with open(os.path.join(self.s.dir, aside[0]), "rb") as f:
                    self.assertEqual(f.read(), text)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), text, "written only by vorsend's save at its end")
                self.assertIn("vorsend: the registry hive %s is kept as %s\n"
                              % (path, os.path.join(self.s.dir, aside[0])), err)
                self.assertIn("vorsend: %s: %s; %s\n" % (path, problem, repair), err)
                self.assertEqual(welcome, "220 Brivo FTP Server" if line.startswith('"欢迎"')
                                 else "220 kept")
                expected_alice = {'"user1_id"': None, '"user1_rw"': False}.get(
                    line.split("=")[0], True)
                self.assertEqual(alice, expected_alice)

    def test_a_bad_port_is_repaired_the_other_values_kept(self):
        """It serves on port 21 then, which another program may hold: the message and the copy."""
        path = os.path.join(self.s.dir, "registry.reg")
        text = (HEADER + witnesses(self.s.port).replace('"port"=dword:%08x' % self.s.port,
                                                         '"port"="2121"')).encode("utf-8")
        p = self.launch(text)
        deadline = time.time() + 3 * TIMEOUT
        while time.time() < deadline and not kept_aside(self.s.dir):
            time.sleep(0.05)
        time.sleep(0.5)
        err = self.stop(p)
        self.assertIn('vorsend: %s: "port" holds "2121" (a string); allowed: a number (dword) 1 '
                      'to 65535; using 21\n' % path, err)
        self.assertEqual(len(kept_aside(self.s.dir)), 1)

    def test_a_utf16_hive_is_read(self):
        text = HEADER + witnesses(self.s.port)
        p = self.run_vorsend(utf16_hive(text))
        self.assertEqual(self.greeting_and_alice(), ("220 kept", True))
        err = self.stop(p)
        self.assertEqual(kept_aside(self.s.dir), [], err)
        self.assertNotIn("registry", err)


if __name__ == "__main__":
    unittest.main(verbosity=2)
