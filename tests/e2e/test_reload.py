"""vorsendd and its hive while it runs: SIGHUP reloads it without dropping a session (a refused
hive keeps the running settings), an edit made while it runs is never overwritten, the hive is
written only when it does not say what was loaded, and anonymous write access is announced."""

import fcntl
import ftplib
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Raw, Server, hive_text  # noqa: E402

ANNOUNCEMENT = ("vorsendd: anonymous login is on: anyone may log in as \"anonymous\" and upload, "
                "rename and delete files; to turn it off: vorsendctl set anonym 0\n")
NOBODY = ("vorsendd: anonymous login is off and there is no account: nobody can log in until one "
          "is added (vorsendctl useradd NAME, then vorsendctl passwd NAME)\n")
BOB = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}


def write_hive(s, text):
    with open(os.path.join(s.dir, "registry.reg"), "w", encoding="utf-8", newline="") as f:
        f.write(text)


def raw_hive(s):
    with open(os.path.join(s.dir, "registry.reg"), "rb") as f:
        return f.read()


def reload(s):
    """SIGHUP, and the line that says how the reload went."""
    s.log.clear()
    s.proc.send_signal(signal.SIGHUP)
    line = s.wait_log(lambda l: l.startswith("settings reloaded from ")
                      or l.startswith("reload refused: "))
    assert line, "no reload line"
    return line


def login(s, user, password):
    """The reply to PASS (or to USER when that already ends it)."""
    f = ftplib.FTP()
    f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
    try:
        return f.login(user, password)
    except ftplib.error_perm as e:
        return str(e)
    finally:
        f.close()


def greeting(s):
    c = Raw(s.port)
    reply = c.reply()
    c.close()
    return reply


class Reload(unittest.TestCase):
    def setUp(self):
        self.s = Server(dict(BOB, anonym=1, timeout=0))
        # A session logged in before the reload, which every reload keeps.
        self.kept = ftplib.FTP()
        self.kept.connect("127.0.0.1", self.s.port, timeout=TIMEOUT)
        self.kept.login("bob", "Secret")

    def tearDown(self):
        self.kept.close()
        self.s.close()

    def check_kept_session(self):
        self.assertEqual(self.kept.sendcmd("NOOP"), "200 OK")
        self.assertEqual(self.kept.pwd(), "/")
        self.assertEqual(self.kept.nlst(), [])

    def test_accounts_anonymous_and_welcome_take_effect_at_once(self):
        write_hive(self.s, hive_text({"port": self.s.port, "anonym": 0, "欢迎": "reloaded",
                                      "user1": 1, "user1_id": "carol",
                                      "user1_passwd": "Carol's"}))
        self.assertEqual(reload(self.s),
                         "settings reloaded from " + os.path.join(self.s.dir, "registry.reg"))
        self.assertEqual(login(self.s, "carol", "Carol's"), "230 User carol logged in.")
        self.assertTrue(login(self.s, "bob", "Secret").startswith("530 "), "bob is gone")
        self.assertTrue(login(self.s, "anonymous", "a@b").startswith("530"))
        self.assertEqual(greeting(self.s), "220 reloaded")
        self.check_kept_session()
        # The plain password is in the file as its digest now.
        hive = raw_hive(self.s).decode("utf-8")
        self.assertNotIn("Carol's", hive)
        self.assertIn('"user1_passwd"="$argon2id$', hive)

    def test_an_unreadable_hive_at_a_reload_keeps_the_running_settings(self):
        garbage = b"this is not a hive\n[[[\n"
        with open(os.path.join(self.s.dir, "registry.reg"), "wb") as f:
            f.write(garbage)
        path = os.path.join(self.s.dir, "registry.reg")
        self.assertEqual(reload(self.s),
                         "reload refused: %s: line 1: not a registry file (header missing); the "
                         "running settings are kept" % path)
        self.assertEqual(login(self.s, "bob", "Secret"), "230 User bob logged in.")
        self.assertTrue(login(self.s, "anonymous", "a@b").startswith("230"))
        self.assertEqual(greeting(self.s), "220 Brivo FTP Server")
        self.check_kept_session()
        self.assertEqual(raw_hive(self.s), garbage)
        self.assertEqual([n for n in os.listdir(self.s.dir) if n.startswith("registry.reg")],
                         ["registry.reg"])

    def test_a_value_out_of_bounds_at_a_reload_keeps_the_running_settings(self):
        write_hive(self.s, hive_text(dict(BOB, port=self.s.port, anonym=0, timeout=2147484)))
        self.assertEqual(
            reload(self.s),
            'reload refused: %s: "timeout" holds 2147484 (dword:0020c49c); allowed: a number '
            '(dword) 0 to 99999; the running settings are kept'
            % os.path.join(self.s.dir, "registry.reg"))
        self.assertTrue(login(self.s, "anonymous", "a@b").startswith("230"), "anonym stays on")
        self.check_kept_session()

    def test_a_new_timeout_counts_from_its_next_read_point(self):
        write_hive(self.s, hive_text(dict(BOB, port=self.s.port, timeout=1)))
        reload(self.s)
        c = Raw(self.s.port)
        c.reply()
        self.assertTrue(c.closed(timeout=4), "the new session idles out after one second")
        self.assertTrue(self.s.wait_log(lambda l: l == "connection timeout"))

    def test_a_changed_port_waits_for_the_next_start(self):
        old = self.s.port
        write_hive(self.s, hive_text(dict(BOB, port=old + 1)))
        reload(self.s)
        self.assertTrue(self.s.wait_log(
            lambda l: l == "port %d takes effect at the next start; serving on port %d until then"
            % (old + 1, old)))
        self.assertEqual(greeting(self.s), "220 Brivo FTP Server")
        self.check_kept_session()


class HiveWrites(unittest.TestCase):
    def test_an_edit_made_while_it_runs_survives_sigterm(self):
        with Server(BOB) as s:
            edited = raw_hive(s).decode("utf-8").replace(
                '"user1_id"=""', '"user1_id"="carol"').replace('"user1"=dword:00000000',
                                                               '"user1"=dword:00000001')
            self.assertIn('"user1_id"="carol"', edited)
            write_hive(s, edited)
            self.assertEqual(s.stop(signal.SIGTERM), 0)
            self.assertEqual(raw_hive(s).decode("utf-8"), edited)
            # And the next start serves it.
            s.start()
            self.assertEqual(login(s, "carol", ""), "230 User carol logged in.")
            self.assertEqual(s.stop(), 0)

    def test_the_hive_is_written_only_when_it_does_not_say_what_was_loaded(self):
        with Server(BOB) as s:
            # Completed at the first start: the digest and every missing value.
            completed = raw_hive(s)
            self.assertIn(b'"user0_passwd"="$argon2id$', completed)
            self.assertEqual(s.stop(), 0)
            inode = os.stat(os.path.join(s.dir, "registry.reg")).st_ino
            s.start()
            self.assertEqual(s.stop(), 0)
            self.assertEqual(raw_hive(s), completed)
            self.assertEqual(os.stat(os.path.join(s.dir, "registry.reg")).st_ino, inode,
                             "a hive that says it all is not written again")


    def test_a_reload_waits_for_a_change_of_the_hive_under_way(self):
        # vorsendctl holds this lock on the device directory while it changes the hive. A reload
        # that may write the hive back reads it only once the change is written, so that it
        # cannot write the old settings over the new ones.
        with Server(BOB) as s:
            lock = os.open(s.dir, os.O_RDONLY | os.O_DIRECTORY)
            try:
                fcntl.flock(lock, fcntl.LOCK_EX)
                s.log.clear()
                s.proc.send_signal(signal.SIGHUP)
                self.assertIsNone(s.wait_log(lambda l: l.startswith("settings reloaded"), 1.0))
                edited = raw_hive(s).decode("utf-8").replace(
                    '"user1_id"=""', '"user1_id"="carol"').replace(
                        '"user1"=dword:00000000', '"user1"=dword:00000001').replace(
                            '"user1_passwd"=""', '"user1_passwd"="Plain"')
                self.assertIn('"user1_passwd"="Plain"', edited)
                write_hive(s, edited)
            finally:
                os.close(lock)
            self.assertTrue(s.wait_log(lambda l: l.startswith("settings reloaded")))
            self.assertEqual(login(s, "carol", "Plain"), "230 User carol logged in.")
            written = raw_hive(s).decode("utf-8")
            self.assertIn('"user1_id"="carol"', written)
            self.assertIn('"user1_passwd"="$argon2id$', written)


def send_paced(pid, sig, count, pause=0.0002):
    """`count` signals to `pid`, with a short pause after each."""
    for _ in range(count):
        os.kill(pid, sig)
        time.sleep(pause)


class MergedReloads(unittest.TestCase):
    """Reloads asked faster than they run are merged, and a stop never waits behind them."""

    STOP_BOUND = 3

    def stop_time(self, s):
        """The time from SIGTERM to the end of the process, which must exit 0."""
        start = time.monotonic()
        s.proc.send_signal(signal.SIGTERM)
        code = s.proc.wait(timeout=60)
        seconds = time.monotonic() - start
        self.assertEqual(code, 0)
        return seconds

    def test_sigterm_after_ten_thousand_sighups_ends_within_three_seconds(self):
        with Server(BOB) as s:
            # Paced so that the kernel does not merge them itself: each arrives on its own, far
            # faster than the reloads (a few milliseconds each) can follow.
            send_paced(s.proc.pid, signal.SIGHUP, 10000)
            seconds = self.stop_time(s)
            reloads = s.drain_log(0.05).count("settings reloaded from " + s.dir + "/registry.reg")
            print("SIGTERM after 10000 SIGHUPs: ended in %.3f s after %d reloads"
                  % (seconds, reloads), file=sys.stderr)
            self.assertLess(seconds, self.STOP_BOUND)
            self.assertGreaterEqual(reloads, 1)

    def test_a_reload_asked_during_a_burst_of_them_is_never_lost(self):
        with Server(BOB) as s:
            for welcome in ("first edit", "second edit", "third edit"):
                send_paced(s.proc.pid, signal.SIGHUP, 2000)
                write_hive(s, hive_text(dict(BOB, port=s.port, 欢迎=welcome)))
                os.kill(s.proc.pid, signal.SIGHUP)
                deadline = time.monotonic() + TIMEOUT
                while greeting(s) != "220 " + welcome and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertEqual(greeting(s), "220 " + welcome)

    def test_sigterm_does_not_wait_for_a_reload_that_waits_for_a_change_under_way(self):
        # Anyone who may open the device directory may hold its change lock; a reload waits for
        # it, a stop does not.
        with Server(BOB) as s:
            lock = os.open(s.dir, os.O_RDONLY | os.O_DIRECTORY)
            try:
                fcntl.flock(lock, fcntl.LOCK_EX)
                s.log.clear()
                s.proc.send_signal(signal.SIGHUP)
                self.assertIsNone(s.wait_log(lambda l: l.startswith("settings reloaded"), 0.5))
                seconds = self.stop_time(s)
            finally:
                os.close(lock)
            self.assertLess(seconds, self.STOP_BOUND)
            self.assertEqual(s.drain_log(0.05).count("settings reloaded"), 0)


class Announcement(unittest.TestCase):
    def stderr_of(self, s):
        s.stop()
        return s.proc.stderr.read().decode("utf-8")

    def test_on_at_start(self):
        with Server({"anonym": 1}) as s:
            self.assertEqual(self.stderr_of(s), ANNOUNCEMENT)

    def test_off_at_start_and_at_a_reload_that_keeps_it_off(self):
        with Server(dict(BOB, anonym=0)) as s:
            reload(s)
            self.assertEqual(self.stderr_of(s), "")

    def test_off_without_an_account_says_nobody_can_log_in(self):
        with Server({"anonym": 0}) as s:
            reload(s)  # said at start only
            self.assertEqual(self.stderr_of(s), NOBODY)

    def test_a_reload_that_turns_it_on(self):
        with Server(dict(BOB, anonym=0)) as s:
            write_hive(s, hive_text(dict(BOB, port=s.port, anonym=1)))
            reload(s)
            reload(s)  # already on: said once
            self.assertEqual(self.stderr_of(s), ANNOUNCEMENT)


if __name__ == "__main__":
    unittest.main(verbosity=2)
