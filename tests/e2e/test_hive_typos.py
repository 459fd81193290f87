"""No typo opens the server: a value name the settings key does not know, a key the hive does not
hold, a hive without the settings key are refused by vorsendd at start (status 1, the line and the
name meant, the file byte for byte, never listening) and at a reload (the running settings kept,
the file byte for byte). Anonymous login is on only where the hive says "anonym"=dword:00000001;
a reload that finds no hive keeps what runs and writes nothing."""

import os
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, VORSENDD, Server, hive_text  # noqa: E402
from test_hive_load import HINT, port_is_closed  # noqa: E402
from test_reload import BOB, NOBODY, login, raw_hive, reload, write_hive  # noqa: E402

HEADER = "Windows Registry Editor Version 5.00\r\n\r\n"
KEY = "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]"
CODE_PAGE_KEY = "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Nls\\CodePage]"


def settings_hive(port, line):
    """Line 3 the key, line 4 the port, line 5 `line`."""
    return HEADER + KEY + "\r\n" + '"port"=dword:%08x\r\n' % port + line + "\r\n"


# (what the hive says, given its port; the problem after "<file>: ")
TYPOS = [
    (lambda p: settings_hive(p, '"anonymous"=dword:00000000'),
     'line 5: "anonymous" is not a setting; did you mean "anonym"?'),
    (lambda p: settings_hive(p, '"prot"=dword:00000015'),
     'line 5: "prot" is not a setting; did you mean "port"?'),
    (lambda p: settings_hive(p, '"USER_1_ID"="eve"'),
     'line 5: "USER_1_ID" is not a setting; did you mean "user1_id"?'),
    (lambda p: settings_hive(p, '"zzz"=dword:00000001'), 'line 5: "zzz" is not a setting'),
    (lambda p: settings_hive(p, '@="x"'), "line 5: the key's default value (@) is not a setting"),
    (lambda p: HEADER + KEY[:-2] + "]\r\n" + '"port"=dword:%08x\r\n' % p,
     "line 3: %s] is not a key of this hive; did you mean %s?" % (KEY[:-2], KEY)),
    (lambda p: HEADER + "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n" + '"port"=dword:%08x\r\n' % p,
     "line 3: [HKEY_LOCAL_MACHINE\\Software\\Other] is not a key of this hive"),
    (lambda p: HEADER, "holds no settings: the key %s is missing" % KEY),
    (lambda p: HEADER + CODE_PAGE_KEY + '\r\n"ACP"="65001"\r\n',
     "holds no settings: the key %s is missing" % KEY),
]


def aside(directory):
    return [n for n in os.listdir(directory) if n.startswith("registry.reg.")]


class AtStart(unittest.TestCase):
    def test_each_typo_is_refused_and_nothing_listens(self):
        with Server(start=False) as s:
            path = os.path.join(s.dir, "registry.reg")
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            for text_of, problem in TYPOS:
                text = text_of(s.port).encode("utf-8")
                with self.subTest(problem=problem):
                    with open(path, "wb") as f:
                        f.write(text)
                    r = subprocess.run([VORSENDD], env=env, capture_output=True, timeout=10)
                    self.assertEqual(r.returncode, 1)
                    self.assertEqual(r.stdout, b"", "no ready line")
                    self.assertEqual(r.stderr.decode("utf-8"),
                                     "vorsendd: %s: %s\n" % (path, problem) + HINT)
                    self.assertEqual(raw_hive(s), text, "the file byte for byte")
                    self.assertEqual(aside(s.dir), [])
                    self.assertTrue(port_is_closed(s.port))

    def test_no_anonym_means_anonymous_off(self):
        with Server(start=False) as s:
            write_hive(s, hive_text(dict(BOB, port=s.port)))
            s.start()
            self.assertTrue(login(s, "anonymous", "a@b").startswith("530"))
            self.assertTrue(login(s, "bob", "Secret").startswith("230"))
            self.assertEqual(s.stop(), 0)
            self.assertIn('"anonym"=dword:00000000', s.hive(), "the default it used, written")

    def test_a_first_start_without_a_hive_has_anonymous_off(self):
        # Port 21 then, which this run may or may not bind: the hive it writes says what it used.
        with Server(start=False) as s:
            os.remove(os.path.join(s.dir, "registry.reg"))
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            p = subprocess.Popen([VORSENDD], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE)
            try:
                first = p.stdout.readline().decode("utf-8")
                if p.poll() is None:
                    p.send_signal(signal.SIGTERM)
                _, err = p.communicate(timeout=TIMEOUT)
            finally:
                if p.poll() is None:
                    p.kill()
                    p.wait()
            # The ready line follows the bind; where port 21 is taken, the bind's failure is
            # the first line instead.
            self.assertTrue(first.rstrip().endswith("已就绪") or first == "Cannot bind to port\n",
                            first)
            self.assertTrue(err.decode("utf-8").startswith(NOBODY), err)
            self.assertIn('"anonym"=dword:00000000', s.hive())


class AtReload(unittest.TestCase):
    def setUp(self):
        self.s = Server(dict(BOB, anonym=1))
        self.path = os.path.join(self.s.dir, "registry.reg")

    def tearDown(self):
        self.s.close()

    def check_running_settings_kept(self):
        self.assertTrue(login(self.s, "anonymous", "a@b").startswith("230"))
        self.assertTrue(login(self.s, "bob", "Secret").startswith("230"))

    def test_each_typo_is_refused_and_the_running_settings_kept(self):
        for text_of, problem in TYPOS:
            text = text_of(self.s.port)
            with self.subTest(problem=problem):
                write_hive(self.s, text)
                self.assertEqual(reload(self.s), "reload refused: %s: %s; the running settings "
                                 "are kept" % (self.path, problem))
                self.check_running_settings_kept()
                self.assertEqual(raw_hive(self.s), text.encode("utf-8"), "the file byte for byte")
                self.assertEqual(aside(self.s.dir), [])

    def test_a_hive_gone_keeps_the_running_settings_and_writes_nothing(self):
        os.remove(self.path)
        self.assertEqual(reload(self.s), "reload refused: %s: there is no such file; the running "
                         "settings are kept" % self.path)
        self.check_running_settings_kept()
        self.assertFalse(os.path.exists(self.path))
        self.assertEqual(self.s.stop(), 0)
        self.assertFalse(os.path.exists(self.path), "nothing written at the end either")

    def test_a_reload_without_anonym_turns_anonymous_off(self):
        write_hive(self.s, hive_text(dict(BOB, port=self.s.port)))
        self.assertTrue(reload(self.s).startswith("settings reloaded from "))
        self.assertTrue(login(self.s, "anonymous", "a@b").startswith("530"))
        self.assertTrue(login(self.s, "bob", "Secret").startswith("230"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
