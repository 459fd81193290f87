"""The hive is a secret file, as vorsendd and vorsendctl handle it against another user of the
machine: what is not a regular file of at most 1 MiB is refused, named for what it is, at once;
nothing planted at a name beside the hive (or at the lock) is written through; every write leaves
the hive mode 0600 with its owner kept, and a hive others may read is loaded with a warning; a
device directory that others may write is refused: through its mode's others or group bits (a
group other than its owner's private one) or through its access list."""

import grp
import os
import pwd
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORSENDD, free_port, hive_text  # noqa: E402

VORSENDCTL = os.environ.get("VORSENDCTL", os.path.join(os.path.dirname(VORSENDD), "vorsendctl"))
INTRUDER = "vorsend-intr%d" % os.getpid()  # this run's own: another run never removes it
QUICK = 10  # seconds: a refusal that takes longer waited on something
BOB = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}


def write_private(path, text, mode=0o600):
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, mode), "w",
              encoding="utf-8", newline="") as f:
        f.write(text)
    os.chmod(path, mode)


def run(args, device, stdin=""):
    """(status, stdout, stderr) of vorsendd or vorsendctl on `device`, which must end quickly."""
    env = dict(os.environ, VORSEND_DEVICE_DIR=device)
    p = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=QUICK, env=env)
    return p.returncode, p.stdout.decode("utf-8"), p.stderr.decode("utf-8")


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def names(directory):
    return sorted(os.listdir(directory))


def account_tool(*args, check=True):
    """useradd, userdel, groupadd or groupdel; tried again while another program holds the user
    database's lock."""
    for _ in range(50):
        p = subprocess.run(list(args), capture_output=True, text=True)
        if p.returncode == 0 or "lock" not in p.stderr:
            break
        time.sleep(0.1)
    if check:
        assert p.returncode == 0, (args, p.stderr)


class Scratch(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorsend-secret-")
        os.chmod(self.root, 0o755)
        self.dir = os.path.join(self.root, "device")
        os.mkdir(self.dir, 0o700)
        self.hive = os.path.join(self.dir, "registry.reg")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)


class WhatIsNotAHiveFile(Scratch):
    def test_each_kind_is_refused_by_both_programs_naming_it(self):
        # Another user's hive, with accounts that a link must not copy.
        theirs = os.path.join(self.root, "theirs.reg")
        write_private(theirs, hive_text(dict(BOB, port=free_port())))
        theirs_before = read(theirs)
        cases = [
            ("a symbolic link to another hive", lambda p: os.symlink(theirs, p),
             "it is a symbolic link (to %s), not a regular file" % theirs),
            ("a symbolic link to /dev/zero", lambda p: os.symlink("/dev/zero", p),
             "it is a symbolic link (to /dev/zero), not a regular file"),
            ("a FIFO", lambda p: os.mkfifo(p, 0o600), "it is a FIFO, not a regular file"),
            ("more than 1 MiB", lambda p: write_private(p, hive_text({"port": 2121}) +
                                                        ";" * (1 << 20)),
             "it holds %d bytes; a hive holds at most 1 MiB (1048576 bytes)"
             % (len(hive_text({"port": 2121})) + (1 << 20))),
        ]
        for what, make, reason in cases:
            for program in ([VORSENDD], [VORSENDCTL, "users"], [VORSENDCTL, "set", "port", "2"]):
                with self.subTest(what=what, program=program):
                    if os.path.lexists(self.hive):
                        os.remove(self.hive)
                    make(self.hive)
                    started = time.monotonic()
                    status, out, err = run(program, self.dir)
                    print("%s, %s: refused in %.3f s" % (what, os.path.basename(program[0]),
                                                         time.monotonic() - started),
                          file=sys.stderr)
                    self.assertEqual(status, 1)
                    self.assertIn("%s: cannot be read: %s" % (self.hive, reason), err)
                    self.assertNotIn("bob", out + err)
                    self.assertEqual(read(theirs), theirs_before)
                    self.assertTrue(os.path.islink(self.hive) or not os.path.isfile(self.hive)
                                    or os.path.getsize(self.hive) > 1 << 20, "left as it was")


class Modes(Scratch):
    def test_a_write_leaves_0600_with_the_owner_kept_and_a_readable_hive_is_warned_about(self):
        port = free_port()
        owner = (4242, 4343) if os.geteuid() == 0 else (os.getuid(), os.getgid())
        for program, args in (("vorsendd", [VORSENDD]),
                              ("vorsendctl", [VORSENDCTL, "set", "timeout", "5"])):
            with self.subTest(program=program):
                # Hand-written, readable by all, a password in plain text.
                write_private(self.hive, hive_text(dict(BOB, port=port)), 0o644)
                os.chown(self.hive, *owner)
                warning = ("%s: warning: %s holds the password digests and others may read it "
                           "(mode 0644): chmod 600 %s\n" % (program, self.hive, self.hive))
                if program == "vorsendd":
                    env = dict(os.environ, VORSEND_DEVICE_DIR=self.dir)
                    p = subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE)
                    p.stdout.readline()  # the ready line: the completed hive is written before
                    p.send_signal(signal.SIGTERM)
                    _, err = p.communicate(timeout=QUICK)
                    err = err.decode("utf-8")
                else:
                    _, _, err = run(args, self.dir)
                self.assertTrue(err.startswith(warning), err)
                st = os.stat(self.hive)
                self.assertEqual((st.st_uid, st.st_gid, st.st_mode & 0o7777), owner + (0o600,))
                self.assertIn('"user0_passwd"="$argon2id$', read(self.hive, "r"))
                # Once 0600, nothing more is said.
                self.assertNotIn("warning", run([VORSENDCTL, "users"], self.dir)[2])

    def test_a_device_directory_others_may_write_is_refused(self):
        write_private(self.hive, hive_text(dict(BOB, port=free_port())))
        for mode in (0o777, 0o1777, 0o702):
            for program in ([VORSENDD], [VORSENDCTL, "users"], [VORSENDCTL, "useradd", "eve"]):
                with self.subTest(mode=oct(mode), program=program):
                    os.chmod(self.dir, mode)
                    before = names(self.dir)
                    status, _, err = run(program, self.dir)
                    self.assertEqual(status, 1)
                    self.assertIn("%s is writable by others: chmod o-w %s\n"
                                  % (self.dir, self.dir), err)
                    self.assertEqual(names(self.dir), before, "nothing made or written there")



# The device directory's owner and another user, and three groups; named for this process, so
# that two test runs on one machine never make or remove each other's.
OWNER, MATE = "vorsend-own%d" % os.getpid(), "vorsend-mate%d" % os.getpid()
SHARED, FAMILY, LONELY = ("vorsend-%s%d" % (n, os.getpid()) for n in ("shr", "fam", "lone"))
ACL_USER_OBJ, ACL_USER, ACL_GROUP_OBJ, ACL_GROUP, ACL_MASK, ACL_OTHER = 1, 2, 4, 8, 0x10, 0x20


def set_access_list(path, owner, group, mask, named=()):
    """Gives `path` the POSIX access list of the owner's `owner` bits, the owning group's `group`,
    the `named` (tag, id, bits) entries and their `mask`, others nothing (the kernel's own format,
    as setfacl writes it)."""
    entries = [(ACL_USER_OBJ, owner, 0xFFFFFFFF)]
    entries += sorted(((t, b, i) for t, i, b in named if t == ACL_USER), key=lambda e: e[2])
    entries += [(ACL_GROUP_OBJ, group, 0xFFFFFFFF)]
    entries += sorted(((t, b, i) for t, i, b in named if t == ACL_GROUP), key=lambda e: e[2])
    entries += [(ACL_MASK, mask, 0xFFFFFFFF), (ACL_OTHER, 0, 0xFFFFFFFF)]
    os.setxattr(path, "system.posix_acl_access",
                struct.pack("<I", 2) + b"".join(struct.pack("<HHI", *e) for e in entries))


@unittest.skipUnless(os.geteuid() == 0, "needs root to make users and groups")
class GroupWriters(Scratch):
    """A device directory its group may write: accepted when the group is its owner's private
    group (no other member), refused when another user is in it, has it as their own group, or
    when an access list lets another user or group write."""

    @classmethod
    def setUpClass(cls):
        try:
            for group in (SHARED, FAMILY, LONELY):
                account_tool("groupadd", "--system", group)
            nologin = ["--system", "--no-create-home", "--shell", "/usr/sbin/nologin"]
            account_tool("useradd", *nologin, "--user-group", "--groups",
                             "%s,%s" % (SHARED, FAMILY), OWNER)
            account_tool("useradd", *nologin, "--gid", FAMILY, "--groups", SHARED, MATE)
            cls.owner, cls.mate = pwd.getpwnam(OWNER), pwd.getpwnam(MATE)
        except BaseException:
            cls.tearDownClass()  # what was made is removed before the class is given up
            raise

    @classmethod
    def tearDownClass(cls):
        for user in (MATE, OWNER):
            account_tool("userdel", user, check=False)
        for group in (SHARED, FAMILY, LONELY):
            account_tool("groupdel", group, check=False)

    def mate_may_write(self):
        """Whether the other user can make a file in the device directory."""
        def drop():
            os.setgroups(os.getgrouplist(MATE, self.mate.pw_gid))
            os.setgid(self.mate.pw_gid)
            os.setuid(self.mate.pw_uid)
        code = "open('mate', 'w').close()"
        made = subprocess.run(["/usr/bin/python3", "-c", code], cwd=self.dir, preexec_fn=drop,
                              capture_output=True).returncode == 0
        if made:
            os.remove(os.path.join(self.dir, "mate"))
        return made

    def test_its_group_may_write_only_when_it_is_its_owners_alone(self):
        own_group = self.owner.pw_gid
        gid = {name: grp.getgrnam(name).gr_gid for name in (SHARED, FAMILY, LONELY)}
        refusal = "%s is writable by others: chmod g-w %s (%%s)\n" % (self.dir, self.dir)
        cases = [  # what, group, mode, access list (group bits, mask, named), refusal
            ("its private group", own_group, 0o770, None, None),
            ("its private group, read and search for others", own_group, 0o775, None, None),
            ("a group another member shares", gid[SHARED], 0o770, None,
             "its group %s is not its owner's alone" % SHARED),
            ("a group that is another user's own", gid[FAMILY], 0o770, None,
             "its group %s is not its owner's alone" % FAMILY),
            ("a group its owner is not in", gid[LONELY], 0o770, None,
             "its group %s is not its owner's alone" % LONELY),
            ("an access list that lets another user write", own_group, 0o770,
             (7, 7, [(ACL_USER, self.mate.pw_uid, 7)]),
             "its access list lets the user %s write" % MATE),
            ("an access list that lets a shared group write", own_group, 0o770,
             (5, 7, [(ACL_GROUP, gid[SHARED], 7)]),
             "its access list lets the group %s write" % SHARED),
            ("an access list that lets another user read", own_group, 0o770,
             (7, 7, [(ACL_USER, self.mate.pw_uid, 5)]), None),
            ("an access list whose mask lets no one else write", own_group, 0o750,
             (7, 5, [(ACL_USER, self.mate.pw_uid, 7), (ACL_GROUP, gid[SHARED], 7)]), None),
        ]
        for what, group, mode, access, refused in cases:
            with self.subTest(what=what):
                shutil.rmtree(self.dir)
                os.mkdir(self.dir)
                write_private(self.hive, hive_text(dict(BOB, port=free_port())))
                for path in (self.dir, self.hive):
                    os.chown(path, self.owner.pw_uid, group)
                os.chmod(self.dir, mode)
                if access is not None:
                    group_bits, mask, named = access
                    set_access_list(self.dir, 7, group_bits, mask, named)
                    self.assertEqual(os.stat(self.dir).st_mode & 0o070, mask << 3)
                # What the programs decide is what the kernel lets the other user do.
                self.assertEqual(self.mate_may_write(), refused is not None and group != gid[LONELY])
                before = names(self.dir)
                programs = ([VORSENDD], [VORSENDCTL, "users"]) if refused else ([VORSENDCTL, "users"],)
                for program in programs:
                    status, out, err = run(program, self.dir)
                    if refused:
                        self.assertEqual(status, 1, out)
                        self.assertIn(refusal % refused, err)
                        self.assertEqual(names(self.dir), before, "nothing made or written there")
                    else:
                        self.assertEqual((status, err), (0, ""))
                        self.assertIn("bob", out)


@unittest.skipUnless(os.geteuid() == 0, "needs root to make another user and act as it")
class AnotherUser(Scratch):
    """The device directory belongs to another user (as the system service's belongs to its own),
    who plants files there while root changes the hive with vorsendctl."""

    @classmethod
    def setUpClass(cls):
        account_tool("useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                     INTRUDER)
        cls.user = pwd.getpwnam(INTRUDER)

    @classmethod
    def tearDownClass(cls):
        account_tool("userdel", INTRUDER)

    def setUp(self):
        super().setUp()
        os.chown(self.dir, self.user.pw_uid, self.user.pw_gid)
        write_private(self.hive, hive_text(dict(BOB, port=free_port())))
        os.chown(self.hive, self.user.pw_uid, self.user.pw_gid)

    def as_intruder(self, code):
        """Runs Python `code` as the other user, in the device directory."""
        def drop():
            os.setgid(self.user.pw_gid)
            os.setuid(self.user.pw_uid)
        # The system's interpreter: the one running the tests may sit in a home others cannot enter.
        subprocess.run(["/usr/bin/python3", "-c", code], cwd=self.dir, preexec_fn=drop,
                       check=True)

    def test_links_planted_at_temporary_names_are_never_written_through(self):
        # A file of the intruder's, which the old temporary name "registry.reg.<pid>.tmp" would
        # have filled with the hive; hard links to it, and symbolic links to a file of root's, at
        # that name for the next 3000 process ids.
        roots = os.path.join(self.root, "roots-file")
        write_private(roots, "root's own")
        first = int(read("/proc/sys/kernel/ns_last_pid", "r")) + 1
        self.as_intruder(
            "import os\n"
            "open('mine', 'w').close(); os.chmod('mine', 0o666)\n"
            "for n in range(%d, %d):\n"
            "    os.link('mine', 'registry.reg.%%d.tmp' %% n) if n %% 2 else "
            "os.symlink(%r, 'registry.reg.%%d.tmp' %% n)\n" % (first, first + 3000, roots))
        env = dict(os.environ, VORSEND_DEVICE_DIR=self.dir)
        p = subprocess.Popen([VORSENDCTL, "passwd", "bob"], env=env, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        out, err = p.communicate(b"New secret\n", timeout=QUICK)
        self.assertEqual(p.returncode, 0, err)
        self.assertTrue(first <= p.pid < first + 3000, "vorsendctl's name was among those planted")
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "mine")), 0)
        self.assertEqual(read(roots, "r"), "root's own")
        st = os.stat(self.hive)
        self.assertEqual((st.st_uid, st.st_mode & 0o7777), (self.user.pw_uid, 0o600))
        self.assertEqual(st.st_nlink, 1)
        # Only the intruder's symbolic links stay; no temporary file of the write is left.
        self.assertEqual([n for n in names(self.dir) if n.startswith("registry.reg.")
                          and not os.path.islink(os.path.join(self.dir, n))], [])

    def test_a_lock_planted_as_a_link_is_refused_and_left_alone(self):
        roots = os.path.join(self.root, "roots-file")
        write_private(roots, "root's own")
        for what, code, refusal in (
                ("a hard link", "open('mine', 'w').close(); os.link('mine', 'lock')",
                 "%s/lock has another name (a hard link): remove it" % self.dir),
                ("a symbolic link", "os.symlink(%r, 'lock')" % roots,
                 "%s/lock is not a regular file of its own (a symbolic link): remove it"
                 % self.dir)):
            for program in ([VORSENDD], [VORSENDCTL, "set", "timeout", "7"]):
                with self.subTest(what=what, program=program):
                    for n in ("lock", "mine"):
                        if os.path.lexists(os.path.join(self.dir, n)):
                            os.remove(os.path.join(self.dir, n))
                    self.as_intruder("import os\n" + code)
                    before = read(self.hive)
                    status, _, err = run(program, self.dir)
                    self.assertEqual(status, 1)
                    self.assertIn(refusal, err)
                    self.assertEqual(read(roots, "r"), "root's own")
                    if what == "a hard link":
                        self.assertEqual(os.path.getsize(os.path.join(self.dir, "mine")), 0)
                    self.assertEqual(read(self.hive), before)


if __name__ == "__main__":
    unittest.main(verbosity=2)
