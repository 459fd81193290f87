"""vorsendctl as an administrator uses it: every command and every refusal on a device directory
that nobody holds, the change seen by a client of a running vorsendd without a restart, the refusal
while the window program holds the directory, the hive's owner and mode, and the password kept out
of the arguments, the output and the hive (from a pipe and from a terminal)."""

import ftplib
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import (TIMEOUT, VORSENDD, Server, assert_starts, free_port, hive_text,  # noqa: E402
                     runnable_by_anyone)

VORSENDCTL = os.environ.get("VORSENDCTL", os.path.join(os.path.dirname(VORSENDD), "vorsendctl"))
VORSEND = os.environ.get("VORSEND", os.path.join(os.path.dirname(VORSENDD), "vorsend"))
USAGE_START = "usage: vorsendctl [--device-dir DIR | --system] COMMAND [ARGUMENTS]\n"
TRY = 'try "vorsendctl --help"\n'
SETTINGS = ["anonym", "port", "timeout", "logsize", "logmode", "autolisten", "poweron", "tls",
            "tlsreuse", "pasvmin", "pasvmax", "folder", "welcome", "listen", "pasvaddr"]


def ctl(device_dir, *args, stdin="", env=None, preexec=None):
    """vorsendctl on `device_dir` (None: no --device-dir); (status, stdout, stderr). With `preexec`
    (another user, say) it runs a copy that every user can reach."""
    program = runnable_by_anyone(VORSENDCTL) if preexec else VORSENDCTL
    command = [program] + (["--device-dir", device_dir] if device_dir else []) + list(args)
    p = subprocess.run(command, input=stdin.encode("utf-8"), capture_output=True,
                       timeout=30, env=env, preexec_fn=preexec)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def every_process_arguments():
    """The command lines of all processes, as ps shows them (from /proc)."""
    lines = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                lines.append(f.read().replace(b"\0", b" ").decode("utf-8", "replace"))
        except OSError:  # ended meanwhile
            pass
    return "\n".join(lines)


def logs_in(port, user, password):
    """True when a real client logs in to the server on `port`."""
    f = ftplib.FTP()
    f.connect("127.0.0.1", port, timeout=TIMEOUT)
    try:
        f.login(user, password)
        return True
    except ftplib.error_perm:
        return False
    finally:
        f.close()


class Directory(unittest.TestCase):
    """A device directory that nobody holds."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorsend-ctl-")
        self.dir = os.path.join(self.root, "device")
        self.hive = os.path.join(self.dir, "registry.reg")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def ctl(self, *args, stdin=""):
        return ctl(self.dir, *args, stdin=stdin)

    def write_hive(self, values, acp=None):
        os.makedirs(self.dir, exist_ok=True)
        # The hive holds the password digests: only its owner reads it.
        with open(os.open(self.hive, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                  encoding="utf-8") as f:
            f.write(hive_text(values, acp))

    def users(self):
        status, out, err = self.ctl("users")
        self.assertEqual((status, err), (0, ""))
        return [line.split("\t") for line in out.splitlines()]


class Commands(Directory):
    def test_help_version_and_usage_errors_touch_nothing(self):
        # (arguments, exit status, the start of standard output, the start of standard error)
        cases = [
            (["--help"], 0, USAGE_START, ""),
            (["-h"], 0, USAGE_START, ""),
            (["--version"], 0, re.compile(r"^vorsendctl \d+\.\d+\.\d+\n$"), ""),
            ([], 2, "", "vorsendctl: no command\n" + TRY),
            (["frobnicate"], 2, "", 'vorsendctl: unknown command "frobnicate"\n' + TRY),
            (["--bogus", "users"], 2, "", 'vorsendctl: unknown option "--bogus"\n' + TRY),
            (["--help", "users"], 2, "", 'vorsendctl: --help takes no other argument: "users"\n'
             + TRY),
            (["users", "--help"], 2, "", 'vorsendctl: users: unknown option "--help"\n' + TRY),
            (["--system", "--device-dir", "/tmp/x", "users"], 2, "",
             "vorsendctl: give --device-dir or --system, not both\n" + TRY),
            (["--device-dir"], 2, "", "vorsendctl: --device-dir needs a folder\n" + TRY),
            (["--device-dir", "", "users"], 2, "", "vorsendctl: --device-dir needs a folder\n" + TRY),
            (["--system", "--system", "users"], 2, "", "vorsendctl: --system is given twice\n" + TRY),
            (["useradd"], 2, "", "vorsendctl: useradd needs a NAME\n" + TRY),
            (["passwd"], 2, "", "vorsendctl: passwd needs a NAME\n" + TRY),
            (["userdel"], 2, "", "vorsendctl: userdel needs a NAME\n" + TRY),
            (["useradd", "bob", "alice"], 2, "",
             'vorsendctl: useradd: unexpected argument "alice"\n' + TRY),
            (["useradd", "bob", "--admin"], 2, "",
             'vorsendctl: useradd: unknown option "--admin"\n' + TRY),
            (["useradd", "bob", "--read-only\x1b[8m"], 2, "",
             'vorsendctl: useradd: unknown option "--read-only\\x1b[8m"\n' + TRY),
            (["set", "port"], 2, "", "vorsendctl: set needs a SETTING and a VALUE\n" + TRY),
            (["set", "port", "1", "2"], 2, "", 'vorsendctl: set: unexpected argument "2"\n' + TRY),
            (["get", "port", "timeout"], 2, "",
             'vorsendctl: get: unexpected argument "timeout"\n' + TRY),
            (["init", "--anonymous"], 2, "", "vorsendctl: init: --anonymous takes on|off\n" + TRY),
            (["init", "--anonymous", "yes"], 2, "",
             "vorsendctl: init: --anonymous takes on|off\n" + TRY),
            (["users", "extra"], 2, "", 'vorsendctl: users: unexpected argument "extra"\n' + TRY),
            (["status", "--read-only"], 2, "",
             'vorsendctl: status: unknown option "--read-only"\n' + TRY),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                p = subprocess.run([VORSENDCTL] + args, capture_output=True, text=True,
                                   env=dict(os.environ, VORSEND_DEVICE_DIR=self.dir), timeout=30)
                self.assertEqual(p.returncode, status, p.stderr)
                assert_starts(self, p.stdout, out)
                if status == 2:  # one line and the way to the help, not the whole help
                    self.assertEqual(p.stderr, err)
                else:
                    assert_starts(self, p.stderr, err)
                self.assertFalse(os.path.exists(self.dir))

    def test_usage_names_every_command_and_setting(self):
        usage = subprocess.run([VORSENDCTL, "--help"], capture_output=True, text=True).stdout
        for word in ["init", "users", "useradd", "passwd", "userdel", "get", "set", "status",
                     "--device-dir", "--system", "--anonymous", "--read-only", "--disabled",
                     "VORSEND_DEVICE_DIR", "/var/lib/vorsend", "man 8 vorsendctl"] + SETTINGS:
            with self.subTest(word=word):
                self.assertIn(word, usage)

    def test_an_administrators_session_from_init_to_userdel(self):
        # Each step: (arguments, standard input, exit status, standard output, and what `users`
        # then lists). Standard error stays empty.
        name39 = "x" * 39
        steps = [
            (["status"], "", 0, "the device directory %s is not in use\n" % self.dir, None),
            (["init", "--anonymous", "off"], "", 0,
             "wrote %s with the defaults; anonymous login is off\n" % self.hive, []),
            (["init"], "", 0, "", []),
            (["useradd", "bob"], "", 0,
             "added bob (read/write, enabled); it logs in once vorsendctl passwd bob has set its "
             "password\n", [["bob", "enabled", "RW", "no password"]]),
            (["passwd", "bob"], "s3cret\n", 0, "set the password of bob\n",
             [["bob", "enabled", "RW", "password"]]),
            (["useradd", "--read-only", "--disabled", "alice"], "", 0,
             "added alice (read-only, disabled); it logs in once vorsendctl passwd alice has set "
             "its password\n",
             [["bob", "enabled", "RW", "password"], ["alice", "disabled", "R", "no password"]]),
            (["useradd", name39], "", 0, None,
             [["bob", "enabled", "RW", "password"], ["alice", "disabled", "R", "no password"],
              [name39, "enabled", "RW", "no password"]]),
            (["userdel", "bob"], "", 0, "removed bob\n",
             [["alice", "disabled", "R", "no password"], [name39, "enabled", "RW", "no password"]]),
            (["useradd", "my name"], "", 0,
             'added "my name" (read/write, enabled); it logs in once vorsendctl passwd "my name" '
             "has set its password\n", None),
            (["passwd", "my name"], " spaced \n", 0, 'set the password of "my name"\n', None),
            (["userdel", "my name"], "", 0, 'removed "my name"\n',
             [["alice", "disabled", "R", "no password"], [name39, "enabled", "RW", "no password"]]),
            (["get", "anonym"], "", 0, "anonym=0\n", None),
            (["set", "anonym", "1"], "", 0, "set anonym=1\n", None),
            (["set", "port", "2121"], "", 0, "set port=2121\n", None),
            (["set", "PORT", "65535"], "", 0, "set port=65535\n", None),
            (["set", "timeout", "99999"], "", 0, "set timeout=99999\n", None),
            (["set", "logsize", "10"], "", 0, "set logsize=10\n", None),
            (["set", "logmode", "0"], "", 0, "set logmode=0\n", None),
            (["set", "autolisten", "2"], "", 0, "set autolisten=2\n", None),
            (["set", "poweron", "0"], "", 0, "set poweron=0\n", None),
            (["set", "folder", "\\pub"], "", 0, "set folder=\\pub\n", None),
            (["set", "welcome", "欢迎光临 " + "w" * 34], "", 0,
             "set welcome=欢迎光临 " + "w" * 34 + "\n", None),
            (["set", "欢迎", "Hello"], "", 0, "set welcome=Hello\n", None),
            (["get"], "", 0,
             "anonym=1\nport=65535\ntimeout=99999\nlogsize=10\nlogmode=0\nautolisten=2\n"
             "poweron=0\ntls=1\ntlsreuse=1\npasvmin=0\npasvmax=0\nfolder=\\pub\nwelcome=Hello\n"
             "listen=\npasvaddr=\n", None),
            (["get", "welcome"], "", 0, "welcome=Hello\n", None),
        ]
        # The login folder set below exists in storage, as set requires.
        os.makedirs(os.path.join(self.dir, "storage", "pub"))
        warned = {"passwd": "vorsendctl: warning: the password starts and ends with a space, which "
                            "a client must send too\n"}
        for args, stdin, status, out, listed in steps:
            with self.subTest(args=args):
                got_status, got_out, got_err = self.ctl(*args, stdin=stdin)
                expected_err = warned.get(args[0], "") if stdin.startswith(" ") else ""
                self.assertEqual((got_status, got_err), (status, expected_err))
                if out is not None:
                    self.assertEqual(got_out, out)
                if listed is not None:
                    self.assertEqual(self.users(), listed)
        # The hive holds what `get` says, in the hive's own form, and no password.
        hive = read_bytes(self.hive).decode("utf-8")
        self.assertIn('"port"=dword:0000ffff', hive)
        self.assertIn('"\u6B22\u8FCE"="Hello"', hive)
        self.assertIn('"folder"="\\\\pub"', hive)
        self.assertNotIn("s3cret", hive)

    def test_every_refusal_leaves_the_hive_as_it_was(self):
        full = {"port": 2121}
        for i in range(10):
            full.update({"user%d" % i: 1, "user%d_id" % i: "u%d" % i, "user%d_rw" % i: 1})
        one = {"port": 2121, "user0": 1, "user0_id": "bob", "user0_passwd": "x", "user0_rw": 1}
        # (name, hive values, arguments, standard input, what standard error says)
        cases = [
            ("an existing name", one, ["useradd", "bob"], "",
             "vorsendctl: an account bob exists already\n"),
            ("a name over 39 bytes", one, ["useradd", "y" * 40], "",
             'vorsendctl: the name "%s" takes 40 bytes in code page 936; a name takes at most '
             "39\n" % ("y" * 40)),
            ("a name over 39 bytes in the code page", one, ["useradd", "张" * 20], "",
             'vorsendctl: the name "%s" takes 40 bytes in code page 936; a name takes at most '
             "39\n" % ("张" * 20)),
            ("a name the code page lacks", one, ["useradd", "ĳ"], "",
             'vorsendctl: the name "ĳ" has characters that code page 936 lacks\n'),
            ("an empty name", one, ["useradd", ""], "", "vorsendctl: the name is empty\n"),
            ("a name with a control character", one, ["useradd", "bo\tb"], "",
             'vorsendctl: the name "bo\\x09b" holds a control character\n'),
            ("the eleventh account", full, ["useradd", "u10"], "",
             "vorsendctl: all 10 accounts are in use; remove one first (vorsendctl userdel "
             "NAME)\n"),
            ("passwd of an unknown account", one, ["passwd", "Bob"], "new\n",
             "vorsendctl: there is no account Bob\n"),
            ("userdel of an unknown account", one, ["userdel", "alice"], "",
             "vorsendctl: there is no account alice\n"),
            ("an empty password", one, ["passwd", "bob"], "\n",
             "vorsendctl: the password is empty (an account without a password takes any "
             "password)\n"),
            ("no password at all", one, ["passwd", "bob"], "",
             "vorsendctl: no password: standard input is empty\n"),
            ("a password over 127 bytes", one, ["passwd", "bob"], "p" * 128 + "\n",
             "vorsendctl: the password takes more than 127 bytes in code page 936, the most a "
             "client can send\n"),
            ("a password the code page lacks", one, ["passwd", "bob"], "ĳ\n",
             "vorsendctl: the password has characters that code page 936 lacks\n"),
            ("port 0", one, ["set", "port", "0"], "", "vorsendctl: port takes 1 to 65535, not 0\n"),
            ("port 65536", one, ["set", "port", "65536"], "",
             "vorsendctl: port takes 1 to 65535, not 65536\n"),
            ("a port beyond any number", one, ["set", "port", "99999999999999999999999"], "",
             "vorsendctl: port takes 1 to 65535, not 99999999999999999999999\n"),
            ("timeout 100000", one, ["set", "timeout", "100000"], "",
             "vorsendctl: timeout takes 0 to 99999, not 100000\n"),
            ("timeout below 0", one, ["set", "timeout", "-1"], "",
             "vorsendctl: timeout takes 0 to 99999, not -1\n"),
            ("logsize 9", one, ["set", "logsize", "9"], "",
             "vorsendctl: logsize takes 10 to 400, not 9\n"),
            ("logsize 401", one, ["set", "logsize", "401"], "",
             "vorsendctl: logsize takes 10 to 400, not 401\n"),
            ("logmode 2", one, ["set", "logmode", "2"], "", "vorsendctl: logmode takes 0 to 1, not 2\n"),
            ("autolisten 3", one, ["set", "autolisten", "3"], "",
             "vorsendctl: autolisten takes 0 to 2, not 3\n"),
            ("poweron -1", one, ["set", "poweron", "-1"], "",
             "vorsendctl: poweron takes 0 to 2, not -1\n"),
            ("a number with more after it", one, ["set", "port", "21x"], "",
             'vorsendctl: port takes a whole number (1 to 65535), not "21x"\n'),
            ("no number", one, ["set", "anonym", ""], "",
             'vorsendctl: anonym takes 0 (off) or 1 (on), not ""\n'),
            ("a welcome of 40 characters", one, ["set", "welcome", "w" * 40], "",
             "vorsendctl: welcome takes at most 39 characters, not 40\n"),
            ("a welcome of 40 Chinese characters", one, ["set", "welcome", "欢" * 40], "",
             "vorsendctl: welcome takes at most 39 characters, not 40\n"),
            ("a welcome of 20 emoji", one, ["set", "welcome", "\U0001F600" * 20], "",
             "vorsendctl: welcome takes at most 39 characters, not 20 (a character beyond U+FFFF, "
             "such as an emoji, counts as two: 40)\n"),
            ("a welcome with a line end", one, ["set", "welcome", "hi\r\n230 ok"], "",
             'vorsendctl: the welcome "hi\\x0d\\x0a230 ok" holds a control character\n'),
            ("a folder of 40 characters", one, ["set", "folder", "\\" + "f" * 39], "",
             "vorsendctl: folder takes at most 39 characters, not 40\n"),
            # A switch takes what the loader reads: 0 or 1.
            ("anonym -5", one, ["set", "anonym", "-5"], "",
             'vorsendctl: anonym takes 0 (off) or 1 (on), not "-5"\n'),
            ("anonym 2", one, ["set", "anonym", "2"], "",
             'vorsendctl: anonym takes 0 (off) or 1 (on), not "2"\n'),
            ("anonym on", one, ["set", "anonym", "on"], "",
             'vorsendctl: anonym takes 0 (off) or 1 (on), not "on"\n'),
            ("set of an unknown setting", one, ["set", "anonymous", "0"], "",
             'vorsendctl: unknown setting "anonymous"; the settings are %s\n'
             % ", ".join(SETTINGS)),
            ("get of an unknown setting", one, ["get", "user0_id"], "",
             'vorsendctl: unknown setting "user0_id"; the settings are %s\n'
             % ", ".join(SETTINGS)),
        ]
        for name, values, args, stdin, err in cases:
            with self.subTest(name):
                # The bounds are those of the GBK device, which the hive names.
                self.write_hive(values, acp="936")
                before = read_bytes(self.hive)
                status, out, got_err = self.ctl(*args, stdin=stdin)
                self.assertEqual((status, out, got_err), (1, "", err))
                self.assertEqual(read_bytes(self.hive), before)

    def test_a_hive_that_cannot_be_read_is_named_and_left_alone(self):
        os.makedirs(self.dir)
        cases = [
            ("not a hive", b"this is not a hive\n[[[\n", "line 1"),
            ("a port out of its bounds", hive_text({"port": 0}).encode("utf-8"), "port"),
            ("a port that is a text", hive_text({"port": "2121"}).encode("utf-8"), "port"),
        ]
        for name, text, named in cases:
            for args in (["users"], ["get"], ["useradd", "bob"], ["set", "timeout", "5"],
                         ["userdel", "bob"], ["passwd", "bob"]):
                with self.subTest(name, args=args):
                    with open(self.hive, "wb") as f:
                        f.write(text)
                    status, out, err = self.ctl(*args, stdin="pw\n")
                    self.assertEqual((status, out), (1, ""))
                    self.assertTrue(err.startswith("vorsendctl: " + self.hive), err)
                    self.assertIn(named, err)
                    self.assertEqual(read_bytes(self.hive), text)
                    # Nothing set aside, nothing beside it.
                    self.assertLessEqual(set(os.listdir(self.dir)), {"lock", "registry.reg"})

    def test_the_device_directory_comes_from_the_option_else_the_environment(self):
        other = os.path.join(self.root, "other")
        env = dict(os.environ, VORSEND_DEVICE_DIR=other)
        self.assertEqual(ctl(None, "init", env=env)[0], 0)
        self.assertTrue(os.path.exists(os.path.join(other, "registry.reg")))
        self.assertEqual(ctl(self.dir, "init", env=env)[0], 0)
        self.assertTrue(os.path.exists(self.hive))
        # --system is the system service's directory; asking who holds it changes nothing there.
        status, out, err = ctl(None, "--system", "status", env=env)
        self.assertIn("/var/lib/vorsend ", out + err)

    def test_a_device_directory_named_with_control_characters_is_shown_escaped(self):
        device = os.path.join(self.root, "dev\x1b[2J\x07")
        shown = os.path.join(self.root, "dev\\x1b[2J\\x07")
        # (arguments, exit status, standard output, standard error)
        cases = [
            (["status"], 0, "the device directory %s is not in use\n" % shown, ""),
            (["init", "--anonymous", "off"], 0,
             "wrote %s/registry.reg with the defaults; anonymous login is off\n" % shown, ""),
            (["set", "folder", "\\gone"], 1, "",
             'vorsendctl: there is no folder "\\gone" in the storage folder: make it first '
             '("%s/storage/gone")\n' % shown),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                self.assertEqual(ctl(device, *args), (status, out, err))
        with open(os.path.join(device, "registry.reg"), "a") as f:
            f.write("not a line of a hive\n")
        status, out, err = ctl(device, "users")
        self.assertEqual((status, out), (1, ""))
        self.assertTrue(err.startswith("vorsendctl: %s/registry.reg: " % shown), err)
        self.assertNotIn("\x1b", err)

    def test_init_leaves_an_existing_hive_byte_for_byte_and_writes_only_the_hive(self):
        for existing in (b"", b"anything at all\n", hive_text({"anonym": 1}).encode("utf-8")):
            with self.subTest(existing=existing):
                os.makedirs(self.dir, exist_ok=True)
                with open(self.hive, "wb") as f:
                    f.write(existing)
                status, out, err = self.ctl("init", "--anonymous", "off")
                # Nothing said: the service runs init before every start.
                self.assertEqual((status, out, err), (0, "", ""))
                self.assertEqual(read_bytes(self.hive), existing)
        shutil.rmtree(self.dir)
        self.assertEqual(self.ctl("init")[0], 0)
        # Only the hive and the lock: storage/ and program/ are the server's to make.
        self.assertEqual(sorted(os.listdir(self.dir)), ["lock", "registry.reg"])
        self.assertEqual(os.stat(self.hive).st_mode & 0o777, 0o600)
        # Anonymous login is off unless init is told otherwise.
        self.assertEqual(self.ctl("get", "anonym")[1], "anonym=0\n")
        shutil.rmtree(self.dir)
        self.assertEqual(self.ctl("init", "--anonymous", "on")[0], 0)
        self.assertEqual(self.ctl("get", "anonym")[1], "anonym=1\n")

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_init_as_the_services_user_on_an_existing_or_missing_directory(self):
        uid, gid = 4242, 4343

        def as_service():
            os.setgid(gid)
            os.setuid(uid)

        os.chmod(self.root, 0o755)
        os.makedirs(self.dir)
        os.chown(self.dir, uid, gid)
        missing = os.path.join(self.dir, "missing")
        for device in (self.dir, missing):
            with self.subTest(device=device):
                status, out, err = ctl(device, "init", "--anonymous", "off", preexec=as_service)
                self.assertEqual((status, err), (0, ""))
                hive = os.path.join(device, "registry.reg")
                st = os.stat(hive)
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o777), (uid, gid, 0o600))
                self.assertEqual(ctl(device, "get", "anonym")[1], "anonym=0\n")
                again = ctl(device, "init", "--anonymous", "off", preexec=as_service)
                self.assertEqual(again, (0, "", ""))

    def test_the_hive_keeps_its_owner_and_becomes_0600(self):
        self.write_hive({"port": 2121})
        os.chmod(self.hive, 0o640)
        owner = (4242, 4343) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        os.chown(self.hive, *owner)
        for args in (["useradd", "bob"], ["set", "port", "2122"], ["userdel", "bob"]):
            with self.subTest(args=args):
                inode = os.stat(self.hive).st_ino
                self.assertEqual(self.ctl(*args)[0], 0)
                st = os.stat(self.hive)
                self.assertNotEqual(st.st_ino, inode)  # replaced whole, not written in place
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), owner + (0o600,))
        # No temporary file is left beside it.
        self.assertEqual(sorted(os.listdir(self.dir)), ["lock", "registry.reg"])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_a_lock_file_root_makes_belongs_to_the_directorys_owner(self):
        # The system service's directory belongs to its user: a lock file made by root there must
        # stay lockable by the service.
        os.makedirs(self.dir)
        os.chown(self.dir, 4242, 4343)
        self.assertEqual(self.ctl("init")[0], 0)
        for name in ("lock", "registry.reg"):
            st = os.stat(os.path.join(self.dir, name))
            self.assertEqual((st.st_uid, st.st_gid), (4242, 4343), name)

    def test_changes_at_the_same_time_all_arrive(self):
        # Ten useradds at once: each reads and writes the hive in its turn, none is lost.
        self.assertEqual(self.ctl("init")[0], 0)
        procs = [subprocess.Popen([VORSENDCTL, "--device-dir", self.dir, "useradd", "user%d" % i],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                 for i in range(10)]
        for p in procs:
            out, err = p.communicate(timeout=60)
            self.assertEqual((p.returncode, err), (0, b""))
        self.assertEqual(sorted(row[0] for row in self.users()), sorted("user%d" % i
                                                                       for i in range(10)))


class BadInputAtTheDoor(Directory):
    """What a hostile or careless argument can try at vorsendctl: each refusal names what it
    refused with its control characters escaped, and leaves the hive byte for byte."""

    ESCAPE = "\x1b]0;owned\x07\x1b[2J"
    SHOWN = "\\x1b]0;owned\\x07\\x1b[2J"

    def setUp(self):
        super().setUp()
        self.write_hive({"port": 2121, "user0": 1, "user0_id": "bob", "user0_passwd": "x",
                         "user0_rw": 1})
        storage = os.path.join(self.dir, "storage")
        os.makedirs(os.path.join(storage, "pub", "in"))
        with open(os.path.join(storage, "notes.txt"), "w") as f:
            f.write("a file\n")
        os.symlink("/etc", os.path.join(storage, "out"))  # absolute: resolves inside storage
        os.symlink("../../..", os.path.join(storage, "up"))

    def test_each_refusal_leaves_the_hive_byte_for_byte(self):
        no_folder = 'vorsendctl: there is no folder "%s" in the storage folder: make it first ("%s")\n'
        storage = os.path.join(self.dir, "storage")
        # (name, arguments, standard input, standard error)
        cases = [
            ("a relative folder", ["set", "folder", "pub"], "",
             'vorsendctl: folder takes an absolute device path, starting with \\ (such as \\pub), '
             'not "pub"\n'),
            ("a host path as folder", ["set", "folder", "/pub"], "",
             'vorsendctl: folder takes an absolute device path, starting with \\ (such as \\pub), '
             'not "/pub"\n'),
            ("a missing folder", ["set", "folder", "\\nothere"], "",
             no_folder % ("\\nothere", storage + "/nothere")),
            ("a file as folder", ["set", "folder", "\\notes.txt"], "",
             'vorsendctl: "\\notes.txt" is a file, not a folder\n'),
            ("a folder through .. parts", ["set", "folder", "\\pub\\..\\.."], "",
             'vorsendctl: folder takes a device path without . or .. parts, not "\\pub\\..\\.."\n'),
            ("a symlink out to /etc", ["set", "folder", "\\out\\ssh"], "",
             no_folder % ("\\out\\ssh", storage + "/out/ssh")),
            ("a symlink up and out", ["set", "folder", "\\up\\etc"], "",
             no_folder % ("\\up\\etc", storage + "/up/etc")),
            ("a folder with an escape", ["set", "folder", "\\pub" + self.ESCAPE], "",
             'vorsendctl: the folder "\\pub%s" holds a control character\n' % self.SHOWN),
            ("a lone tab as password", ["passwd", "bob"], "\t\n",
             "vorsendctl: the password holds a control character (a tab, an escape or the like)\n"),
            ("a tab inside the password", ["passwd", "bob"], "pass\tword\n",
             "vorsendctl: the password holds a control character (a tab, an escape or the like)\n"),
            ("an escape in the password", ["passwd", "bob"], "pa" + self.ESCAPE + "ss\n",
             "vorsendctl: the password holds a control character (a tab, an escape or the like)\n"),
            ("DEL in the password", ["passwd", "bob"], "pass\x7f\n",
             "vorsendctl: the password holds a control character (a tab, an escape or the like)\n"),
            ("a C1 control in the password", ["passwd", "bob"], "pass\u009b\n",
             "vorsendctl: the password holds a control character (a tab, an escape or the like)\n"),
            ("an escape in a new name", ["useradd", "a" + self.ESCAPE], "",
             'vorsendctl: the name "a%s" holds a control character\n' % self.SHOWN),
            ("an escape in a missing name", ["userdel", "x" + self.ESCAPE + " y"], "",
             'vorsendctl: the name "x%s y" holds a control character\n' % self.SHOWN),
            ("a missing name with a space", ["userdel", "no body"], "",
             'vorsendctl: there is no account "no body"\n'),
            ("an existing name", ["useradd", "bob"], "", "vorsendctl: an account bob exists already\n"),
            ("an escape in a setting's name", ["set", "port" + self.ESCAPE, "21"], "",
             'vorsendctl: unknown setting "port%s"; the settings are %s\n'
             % (self.SHOWN, ", ".join(SETTINGS))),
            ("an escape in a number", ["set", "port", "21" + self.ESCAPE], "",
             'vorsendctl: port takes a whole number (1 to 65535), not "21%s"\n' % self.SHOWN),
            ("an escape in the welcome", ["set", "welcome", "hi" + self.ESCAPE], "",
             'vorsendctl: the welcome "hi%s" holds a control character\n' % self.SHOWN),
            ("an escape in a command", ["useradd" + self.ESCAPE, "x"], "",
             'vorsendctl: unknown command "useradd%s"\ntry "vorsendctl --help"\n' % self.SHOWN),
            ("bytes that are not UTF-8", ["useradd", "\udcff\udcfe"], "",
             "vorsendctl: the name is not UTF-8 text\n"),
        ]
        before = read_bytes(self.hive)
        for name, args, stdin, err in cases:
            with self.subTest(name):
                command = [VORSENDCTL, "--device-dir", self.dir] + args
                p = subprocess.run([os.fsencode(a) for a in command], input=stdin.encode("utf-8"),
                                   capture_output=True, timeout=30)
                self.assertEqual(p.returncode, 2 if "try " in err else 1, p.stderr)
                self.assertEqual((p.stdout, p.stderr.decode("utf-8")), (b"", err))
                self.assertEqual(read_bytes(self.hive), before)

    def test_the_folders_that_are_taken(self):
        for folder in ("\\", "\\pub", "\\pub\\in", "\\PUB\\in\\", "\\out"):
            with self.subTest(folder=folder):
                if folder == "\\out":  # a symlink inside storage to a folder inside storage
                    os.remove(os.path.join(self.dir, "storage", "out"))
                    os.symlink("pub/in", os.path.join(self.dir, "storage", "out"))
                status, out, err = self.ctl("set", "folder", folder)
                if folder == "\\PUB\\in\\":  # names are as the file system has them
                    self.assertEqual(status, 1)
                    continue
                self.assertEqual((status, out, err), (0, "set folder=%s\n" % folder, ""))

    def test_a_password_with_a_space_at_an_end_is_kept_with_a_warning(self):
        for password, where in ((" lead", "starts"), ("trail ", "ends"), (" both ", "starts and ends")):
            with self.subTest(password=password):
                status, out, err = self.ctl("passwd", "bob", stdin=password + "\n")
                self.assertEqual((status, out), (0, "set the password of bob\n"))
                self.assertEqual(err, "vorsendctl: warning: the password %s with a space, which a "
                                 "client must send too\n" % where)
                self.assertNotIn(password.strip(), err)
        # A space inside is no warning.
        self.assertEqual(self.ctl("passwd", "bob", stdin="two words\n"),
                         (0, "set the password of bob\n", ""))

    def test_users_tells_a_password_never_set_from_an_empty_one(self):
        self.write_hive({"user0": 1, "user0_id": "open", "user0_passwd": "", "user0_rw": 1,
                         "user1": 1, "user1_id": "set", "user1_passwd": "pw", "user1_rw": 0})
        self.assertEqual(self.ctl("useradd", "new one")[0], 0)
        self.assertEqual(self.users(), [["open", "enabled", "RW", "any password"],
                                        ["set", "enabled", "R", "password"],
                                        ["new one", "enabled", "RW", "no password"]])
        self.assertEqual(self.ctl("passwd", "new one", stdin="now set\n")[0], 0)
        self.assertEqual(self.users()[2], ["new one", "enabled", "RW", "password"])

    @unittest.skipUnless(os.geteuid() == 0, "needs root to act as another user")
    def test_system_as_a_user_who_cannot_write_there_is_told_to_be_root(self):
        def as_nobody():
            os.setgid(65534)
            os.setuid(65534)

        for args in (["status"], ["users"], ["init"], ["set", "port", "2121"]):
            with self.subTest(args=args):
                p = subprocess.run([runnable_by_anyone(VORSENDCTL), "--system"] + args,
                                   capture_output=True, text=True, timeout=30,
                                   preexec_fn=as_nobody)
                self.assertEqual((p.returncode, p.stdout), (1, ""))
                self.assertEqual(p.stderr, "vorsendctl: this user may not change /var/lib/vorsend, "
                                 "the system service's device directory: run vorsendctl --system "
                                 "as root (sudo vorsendctl --system ...)\n")


class Passwords(Directory):
    PASSWORD = "Ku8-unique-pässword"

    def setUp(self):
        super().setUp()
        self.port = free_port()
        self.write_hive({"port": self.port, "anonym": 0}, acp="65001")
        self.assertEqual(self.ctl("useradd", "bob")[0], 0)

    def assert_password_works(self, password):
        hive = read_bytes(self.hive).decode("utf-8")
        self.assertNotIn(password, hive)
        self.assertRegex(hive, r'"user0_passwd"="\$argon2id\$')
        with Server(hive=hive, start=False) as server:
            server.port = self.port
            server.start()
            self.assertTrue(logs_in(self.port, "bob", password))
            self.assertFalse(logs_in(self.port, "bob", password + "x"))
            self.assertEqual(server.stop(), 0)

    def test_a_new_account_logs_in_only_once_it_has_a_password(self):
        with Server(hive=read_bytes(self.hive).decode("utf-8"), start=False) as server:
            server.port = self.port
            server.start()
            for password in ("", "anything"):
                self.assertFalse(logs_in(self.port, "bob", password))
            self.assertEqual(server.stop(), 0)

    def test_a_password_from_standard_input_is_never_in_the_arguments_output_or_hive(self):
        p = subprocess.Popen([VORSENDCTL, "--device-dir", self.dir, "passwd", "bob"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # While it waits for its input, no process's arguments show the password.
        arguments = every_process_arguments()
        self.assertIn("passwd bob", arguments)
        self.assertNotIn(self.PASSWORD, arguments)
        out, err = p.communicate((self.PASSWORD + "\nsecond line\n").encode("utf-8"), timeout=30)
        self.assertEqual((p.returncode, out, err), (0, b"set the password of bob\n", b""))
        self.assertNotIn(self.PASSWORD.encode("utf-8"), out + err)
        self.assert_password_works(self.PASSWORD)
        # A CR LF line end is a line end too.
        self.assertEqual(self.ctl("passwd", "bob", stdin="crlf-password\r\n")[0], 0)
        self.assert_password_works("crlf-password")

    def run_on_terminal(self, typed):
        """passwd bob with a pseudo-terminal as its standard input, output and error; each text of
        `typed` is sent after the next prompt. (exit status, everything the terminal showed)."""
        master, slave = pty.openpty()
        p = subprocess.Popen([VORSENDCTL, "--device-dir", self.dir, "passwd", "bob"],
                             stdin=slave, stdout=slave, stderr=slave, start_new_session=True)
        os.close(slave)
        shown = b""
        prompts = 0
        deadline = time.time() + 30
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:  # the other side is closed: the program ended
                    break
                if not chunk:
                    break
                shown += chunk
            while prompts < len(typed) and shown.count(b": ") > prompts:
                os.write(master, typed[prompts].encode("utf-8"))
                prompts += 1
            if p.poll() is not None and not ready:
                break
        status = p.wait(timeout=30)
        os.close(master)
        return status, shown.decode("utf-8")

    def test_on_a_terminal_the_password_is_asked_twice_without_echo(self):
        status, shown = self.run_on_terminal([self.PASSWORD + "\n", self.PASSWORD + "\n"])
        self.assertEqual(status, 0, shown)
        self.assertIn("New password for bob: ", shown)
        self.assertIn("Type it again: ", shown)
        self.assertIn("set the password of bob", shown)
        self.assertNotIn(self.PASSWORD, shown)
        self.assert_password_works(self.PASSWORD)

    def test_on_a_terminal_two_different_passwords_are_refused(self):
        before = read_bytes(self.hive)
        status, shown = self.run_on_terminal(["first-one\n", "second-one\n"])
        self.assertEqual(status, 1, shown)
        self.assertIn("vorsendctl: the two passwords differ", shown)
        self.assertNotIn("first-one", shown)
        self.assertNotIn("second-one", shown)
        self.assertEqual(read_bytes(self.hive), before)


class WithVorsendd(unittest.TestCase):
    """A real vorsendd on the device directory: vorsendctl writes and tells it to reload."""

    def setUp(self):
        self.server = Server({"anonym": 1})
        self.dir = self.server.dir
        self.hive = os.path.join(self.dir, "registry.reg")

    def tearDown(self):
        self.server.close()

    def ctl(self, *args, stdin=""):
        return ctl(self.dir, *args, stdin=stdin)

    def reloaded(self, out):
        self.assertIn("told vorsendd (process %d) to reload the settings\n" % self.server.proc.pid,
                      out)

    @staticmethod
    def eventually(predicate):
        """Whether `predicate` holds within the harness's wait: the signal is delivered after
        vorsendctl has ended, and the server reloads on its own thread."""
        deadline = time.time() + TIMEOUT
        while time.time() < deadline:
            if predicate():
                return True
            time.sleep(0.05)
        return False

    def test_status_names_the_running_server(self):
        self.assertEqual(self.ctl("status"),
                         (0, "the device directory %s is in use by vorsendd (process %d)\n"
                          % (self.dir, self.server.proc.pid), ""))

    def test_accounts_and_anonymous_login_change_for_clients_without_a_restart(self):
        pid = self.server.proc.pid
        port = self.server.port
        self.assertTrue(logs_in(port, "anonymous", "e2e@example.com"))
        status, out, err = self.ctl("useradd", "bob")
        self.assertEqual((status, err), (0, ""))
        self.reloaded(out)
        status, out, err = self.ctl("passwd", "bob", stdin="bobs-password\n")
        self.assertEqual((status, err), (0, ""))
        self.reloaded(out)
        self.assertTrue(self.eventually(lambda: logs_in(port, "bob", "bobs-password")))
        self.assertFalse(logs_in(port, "bob", "wrong"))
        self.assertNotIn("bobs-password", "\n".join(self.server.drain_log()))
        status, out, err = self.ctl("userdel", "bob")
        self.assertEqual((status, err), (0, ""))
        self.reloaded(out)
        self.assertTrue(self.eventually(lambda: not logs_in(port, "bob", "bobs-password")))
        status, out, err = self.ctl("set", "anonym", "0")
        self.assertEqual((status, err), (0, ""))
        self.reloaded(out)
        self.assertTrue(self.eventually(lambda: not logs_in(port, "anonymous", "e2e@example.com")))
        # The same process all along.
        self.assertIsNone(self.server.proc.poll())
        self.assertEqual(self.server.proc.pid, pid)
        self.assertEqual(self.server.stop(), 0)

    def test_a_planted_holder_line_does_not_turn_the_signal_elsewhere(self):
        lock = os.path.join(self.dir, "lock")

        def reloads():
            return sum("settings reloaded" in line for line in self.server.drain_log(0))

        for n, line in enumerate(("vorsendd 4294967295\n", "vorsendd 1\n",
                                  "vorsend %d\n" % os.getpid(), "")):
            with self.subTest(line=line):
                with open(lock, "w") as f:
                    f.write(line)
                self.assertEqual(self.ctl("status"),
                                 (0, "the device directory %s is in use by vorsendd (process %d)\n"
                                  % (self.dir, self.server.proc.pid), ""))
                status, out, err = self.ctl("set", "timeout", "11")
                self.assertEqual((status, err), (0, ""))
                self.reloaded(out)
                self.assertTrue(self.eventually(lambda: reloads() == n + 1))
        self.assertIsNone(self.server.proc.poll())

    @unittest.skipUnless(shutil.which("strace"), "strace is missing")
    def test_the_reload_is_asked_only_after_the_change_lets_go_of_its_lock(self):
        # vorsendd's reload takes the hive-change lock: asked while vorsendctl still held it, the
        # reload would wait for vorsendctl's end. The system calls show the order.
        trace = os.path.join(self.dir, "..", "ctl.trace")
        # LeakSanitizer cannot run under a tracer: a sanitizer build's leak check is off here.
        env = dict(os.environ, ASAN_OPTIONS="detect_leaks=0")
        p = subprocess.run(["strace", "-f", "-o", trace, "-e",
                            "trace=openat,flock,close,pidfd_send_signal,kill",
                            VORSENDCTL, "--device-dir", self.dir, "set", "timeout", "12"],
                           capture_output=True, text=True, timeout=60, env=env)
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        self.reloaded(p.stdout)
        with open(trace) as f:
            calls = [line.split(None, 1)[1] for line in f if line.split(None, 1)[1:]]
        # The change lock is the one on the device directory (the write's own temporary file is
        # locked too, while it is written).
        opened = {}  # descriptor -> the path it was opened as, at each point of the trace
        locks = []
        for i, c in enumerate(calls):
            m = re.match(r'openat\(AT_FDCWD, "([^"]*)", [^)]*\) += (\d+)', c)
            if m:
                opened[m.group(2)] = m.group(1)
            m = re.match(r"flock\((\d+), LOCK_EX\) += 0", c)
            if m and opened.get(m.group(1)) == self.dir:
                locks.append(i)
        self.assertEqual(len(locks), 1, calls)
        fd = re.match(r"flock\((\d+),", calls[locks[0]]).group(1)
        released = [i for i, c in enumerate(calls)
                    if i > locks[0] and re.match(r"close\(%s\) += 0" % fd, c)]
        signalled = [i for i, c in enumerate(calls)
                     if re.match(r"(pidfd_send_signal\(\d+|kill\(%d), SIGHUP" % self.server.proc.pid, c)]
        self.assertEqual(len(signalled), 1, calls)
        self.assertTrue(released and released[0] < signalled[0], calls)
        self.assertTrue(self.eventually(
            lambda: any("settings reloaded" in line for line in self.server.drain_log(0))))

    def test_a_new_port_waits_for_the_next_start(self):
        status, out, err = self.ctl("set", "port", str(free_port()))
        self.assertEqual((status, err), (0, ""))
        self.assertIn("the running vorsendd keeps its port until it is started again", out)
        self.reloaded(out)
        self.assertTrue(logs_in(self.server.port, "anonymous", "e2e@example.com"))

    def test_a_refusal_sends_no_signal_and_leaves_the_hive(self):
        before = read_bytes(self.hive)
        status, out, err = self.ctl("set", "port", "0")
        self.assertEqual((status, out), (1, ""))
        self.assertEqual(read_bytes(self.hive), before)
        self.assertIsNone(self.server.proc.poll())


# A process that takes the device directory's lock as vorsendd does (a record lock on the whole
# file, kept across exec) and then becomes `sleep`: a holder that is not vorsendd.
HOLD_AND_SLEEP = ("import fcntl, os, sys\n"
                  "fd = os.open(sys.argv[1], os.O_RDWR)\n"
                  "fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                  "os.set_inheritable(fd, True)\n"
                  "os.execvp('sleep', ['sleep', '120'])\n")


class Holders(Directory):
    """Who holds the device directory comes from the kernel, whatever the lock file says; only a
    vorsendd that holds it is told to reload, and no process id is taken from the file."""

    OTHER_USER = 4242

    def setUp(self):
        super().setUp()
        self.write_hive({"port": 2121})
        self.lock = os.path.join(self.dir, "lock")
        with open(self.lock, "w"):
            pass
        # Another user's processes must reach the lock file.
        for path, mode in ((self.root, 0o755), (self.dir, 0o755), (self.lock, 0o666)):
            os.chmod(path, mode)
        self.hangups = []
        self.old_handler = signal.signal(signal.SIGHUP, lambda *_: self.hangups.append(1))
        self.processes = []

    def tearDown(self):
        for p in self.processes:
            if p.poll() is None:
                p.kill()
            p.wait()
        signal.signal(signal.SIGHUP, self.old_handler)
        super().tearDown()

    def start(self, command, other_user):
        def as_other():
            os.setgid(self.OTHER_USER)
            os.setuid(self.OTHER_USER)
        p = subprocess.Popen(command, preexec_fn=as_other if other_user else None,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(p)
        return p

    def users_to_try(self):
        return [False, True] if os.geteuid() == 0 else [False]

    def test_a_planted_holder_line_names_no_process_to_signal(self):
        for other_user in self.users_to_try():
            sleeper = self.start(["sleep", "120"], other_user)
            # (what the lock file says) -- nobody holds the lock in any of them.
            lines = ["vorsendd 4294967295\n", "vorsendd 0\n", "vorsendd -1\n",
                     "vorsendd %d\n" % os.getpid(), "vorsendd %d\n" % sleeper.pid,
                     "vorsend %d\n" % sleeper.pid, "vorsendd 1\n", "vorsendd -%d\n" % sleeper.pid]
            for line in lines:
                with self.subTest(line=line, other_user=other_user):
                    with open(self.lock, "w") as f:
                        f.write(line)
                    self.assertEqual(self.ctl("status"),
                                     (0, "the device directory %s is not in use\n" % self.dir, ""))
                    # No holder: vorsendctl takes the directory itself and signals nobody.
                    self.assertEqual(self.ctl("set", "timeout", "7"), (0, "set timeout=7\n", ""))
                    time.sleep(0.05)
                    self.assertIsNone(sleeper.poll())
                    self.assertEqual(self.hangups, [])

    def test_a_holder_that_is_not_vorsendd_is_named_and_left_alone(self):
        # The holder (another user's when this is root) takes the lock and writes a line that
        # names a victim: a sleep of this user, this test's own process, every process
        # (4294967295 would be kill(-1)), a process group (0, -1).
        for other_user in self.users_to_try():
            victim = self.start(["sleep", "120"], False)
            # The system's Python: another user reaches it.
            python = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
            holder = self.start([python, "-c", HOLD_AND_SLEEP, self.lock], other_user)
            deadline = time.time() + TIMEOUT
            executable = ""
            while not (executable.endswith("/sleep") and "in use" in self.ctl("status")[1]):
                self.assertIsNone(holder.poll(), "the holder ended")
                self.assertLess(time.time(), deadline)
                time.sleep(0.02)
                executable = os.readlink("/proc/%d/exe" % holder.pid)
            refusal = ("vorsendctl: the device directory %s is in use by sleep (process %d) (%s), "
                       "which is not vorsendd: nothing was changed and no process was signalled\n"
                       % (self.dir, holder.pid, executable))
            for line in ("vorsendd %d\n" % victim.pid, "vorsendd %d\n" % os.getpid(),
                         "vorsendd 4294967295\n", "vorsendd 0\n", "vorsendd -1\n",
                         "vorsendd %d\n" % holder.pid):
                with self.subTest(other_user=other_user, line=line):
                    with open(self.lock, "w") as f:
                        f.write(line)
                    # What vorsendctl found is the kernel's holder, whatever the line says.
                    self.assertEqual(self.ctl("status"),
                                     (0, "the device directory %s is in use by sleep (process %d)\n"
                                      % (self.dir, holder.pid), ""))
                    before = read_bytes(self.hive)
                    for args in (["set", "timeout", "9"], ["userdel", "nobody"], ["init"]):
                        if args == ["init"]:
                            os.remove(self.hive)
                        self.assertEqual(self.ctl(*args), (1, "", refusal))
                        if args == ["init"]:
                            self.assertFalse(os.path.exists(self.hive))
                            with open(os.open(self.hive, os.O_WRONLY | os.O_CREAT, 0o600),
                                      "wb") as f:
                                f.write(before)
                        self.assertEqual(read_bytes(self.hive), before)
                    time.sleep(0.05)
                    self.assertIsNone(victim.poll())
                    self.assertIsNone(holder.poll())
                    self.assertEqual(self.hangups, [])
            holder.kill()
            holder.wait()


@unittest.skipUnless(os.path.exists(VORSEND), "the window program is not built")
class WithTheWindowProgram(unittest.TestCase):
    """vorsend (offscreen) holds the device directory: every change is refused, nothing written."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorsend-ctl-window-")
        self.hive = os.path.join(self.root, "registry.reg")
        with open(os.open(self.hive, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w",
                  encoding="utf-8") as f:
            f.write(hive_text({"port": free_port(), "autolisten": 0, "tls": 0, "user0": 1,
                               "user0_id": "bob", "user0_passwd": "x", "user0_rw": 1}))
        env = dict(os.environ, VORSEND_DEVICE_DIR=self.root, QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=self.root)
        self.window = subprocess.Popen([VORSEND], env=env, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline and "vorsend (" not in ctl(self.root, "status")[1]:
            self.assertIsNone(self.window.poll(), "the window program ended")
            time.sleep(0.05)

    def tearDown(self):
        if self.window.poll() is None:
            self.window.kill()
        self.window.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def test_every_change_is_refused_and_names_the_window_program(self):
        pid = self.window.pid
        self.assertEqual(ctl(self.root, "status"),
                         (0, "the device directory %s is in use by vorsend (process %d)\n"
                          % (self.root, pid), ""))
        before = read_bytes(self.hive)
        refusal = ("vorsendctl: the device directory %s is in use by vorsend (process %d), which "
                   "saves its own settings when it ends: change them in its settings sheet, or "
                   "quit it first\n" % (self.root, pid))
        for args, stdin in ((["init"], ""), (["useradd", "alice"], ""), (["passwd", "bob"], "pw\n"),
                            (["userdel", "bob"], ""), (["set", "anonym", "0"], "")):
            with self.subTest(args=args):
                if args == ["init"]:
                    os.rename(self.hive, self.hive + ".away")  # init writes only where none is
                self.assertEqual(ctl(self.root, *args, stdin=stdin), (1, "", refusal))
                if args == ["init"]:
                    self.assertFalse(os.path.exists(self.hive))
                    os.rename(self.hive + ".away", self.hive)
                self.assertEqual(read_bytes(self.hive), before)
        # Reading still works.
        self.assertEqual(ctl(self.root, "users")[1], "bob\tenabled\tRW\tpassword\n")
        self.assertIsNone(self.window.poll())


if __name__ == "__main__":
    unittest.main()
