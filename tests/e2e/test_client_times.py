"""Sync tools keep the files' modification times through MLSD, MDTM and MFMT: rclone's copy,
check and lsl, and lftp's mirror both ways (with MFMT, never SITE UTIME), over 127.0.0.1 and [::1],
passive and active."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import ACCOUNT, TREE, Scratch, make_tree, read_tree  # noqa: E402
from harness import Server, has_ipv6_loopback  # noqa: E402

STEP_SECONDS = 60
# Times of whole seconds in the past, one per file, none of them today's.
BASE_TIME = 1600000000
HOSTS = ["127.0.0.1", "::1"] if has_ipv6_loopback() else ["127.0.0.1"]

# rclone's FTP library asks for EPSV first, over either family. rclone 1.60 joins host and port
# without brackets, so an IPv6 host is given in brackets.
RCLONE_CASES = [(host, "EPSV") for host in HOSTS]

# lftp: where, its data-connection settings, and the data command it must send.
LFTP_CASES = [
    ("127.0.0.1", "set ftp:passive-mode yes", "PASV"),
    ("127.0.0.1", "set ftp:passive-mode no", "PORT "),
    ("::1", "set ftp:passive-mode yes", "EPSV"),
    ("::1", "set ftp:passive-mode no", "EPRT |2|"),
]


def url_host(host):
    return "[%s]" % host if ":" in host else host


def stamp_tree(root):
    """Gives every file of TREE its own time; returns relative path -> time."""
    times = {}
    for i, relative in enumerate(sorted(TREE)):
        when = BASE_TIME + i * 86400 + i * 61
        os.utime(os.path.join(root, relative), (when, when))
        times[relative] = when
    return times


def tree_times(root):
    return {relative: int(os.stat(os.path.join(root, relative)).st_mtime)
            for relative in read_tree(root)}


def session_lines(server, start):
    """The sessions' lines since output line `start`: (client address, what it says)."""
    server.drain_log()
    return [(line.split("]")[0].split(" ")[1], line.split("] ", 1)[1])
            for line in server.output[start:] if line.startswith("[") and "] " in line]


class Sessions:
    """What a test checks of the sessions a client held: every one came from `host`, and the
    commands named were sent."""

    def assert_sessions(self, server, start, host, *commands):
        lines = session_lines(server, start)
        self.assertEqual({origin for origin, _ in lines}, {host})
        for command in commands:
            self.assertTrue(any(said.startswith(command) for _, said in lines),
                            "no %r among the commands %s"
                            % (command, sorted({said.split(" ")[0] for _, said in lines})))


@unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
class Rclone(unittest.TestCase, Sessions):
    def setUp(self):
        self.server = Server(ACCOUNT)
        self.addCleanup(self.server.close)
        self.local = Scratch()
        self.addCleanup(self.local.close)
        self.obscured = subprocess.run(["rclone", "obscure", "Secret"], capture_output=True,
                                       text=True, check=True).stdout.strip()
        open(self.local.path("rclone.conf"), "w").close()

    def rclone(self, host, *args):
        env = dict(os.environ, RCLONE_CONFIG=self.local.path("rclone.conf"),
                   XDG_CACHE_HOME=self.local.path("cache"), HOME=self.local.dir,
                   RCLONE_CONFIG_VS_TYPE="ftp", RCLONE_CONFIG_VS_HOST=url_host(host),
                   RCLONE_CONFIG_VS_PORT=str(self.server.port), RCLONE_CONFIG_VS_USER="bob",
                   RCLONE_CONFIG_VS_PASS=self.obscured)
        r = subprocess.run(["rclone", "--retries", "1", "--low-level-retries", "1", *args],
                           capture_output=True, text=True, env=env, timeout=STEP_SECONDS)
        self.assertEqual(r.returncode, 0, "rclone %s\n%s" % (" ".join(args), r.stderr[-3000:]))
        return r.stdout + r.stderr

    def test_copy_check_and_lsl_keep_the_source_times(self):
        up = self.local.path("up")
        make_tree(up)
        times = stamp_tree(up)
        for number, (host, data_command) in enumerate(RCLONE_CASES):
            with self.subTest(host=host):
                start = len(self.server.drain_log(0))
                folder = "kept%d" % number
                self.rclone(host, "copy", up, "vs:" + folder)
                remote = os.path.join(self.server.storage, folder)
                self.assertEqual(read_tree(remote), TREE)
                self.assertEqual(tree_times(remote), times)
                listed = {}
                for line in self.rclone(host, "lsl", "vs:" + folder).splitlines():
                    size, day, clock, name = line.split(None, 3)
                    when = time.strptime(day + " " + clock.split(".")[0], "%Y-%m-%d %H:%M:%S")
                    listed[name] = (int(size), int(time.mktime(when)))
                self.assertEqual(listed, {name: (len(TREE[name]), times[name]) for name in TREE})
                # With the times equal, check and a second copy find nothing to do.
                self.rclone(host, "check", up, "vs:" + folder)
                log = self.rclone(host, "copy", "-v", up, "vs:" + folder)
                self.assertNotIn("Copied", log)
                down = self.local.path("down%d" % number)
                self.rclone(host, "copy", "vs:" + folder, down)
                self.assertEqual(tree_times(down), times)
                self.assert_sessions(self.server, start, host, "MLSD", "MFMT ", data_command)


@unittest.skipUnless(shutil.which("lftp"), "lftp is not installed")
class Lftp(unittest.TestCase, Sessions):
    def test_mirror_keeps_times_with_mfmt(self):
        with Server(ACCOUNT) as s:
            local = Scratch()
            self.addCleanup(local.close)
            up = local.path("up")
            make_tree(up)
            times = stamp_tree(up)
            for number, (host, mode, data_command) in enumerate(LFTP_CASES):
                if host not in HOSTS:
                    continue
                with self.subTest(host=host, mode=mode):
                    start = len(s.drain_log(0))
                    debug = local.path("debug%d.log" % number)
                    down = local.path("down%d" % number)
                    script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
                              "%s; debug -o %s 9; open -u bob,Secret ftp://%s:%d/; "
                              "mirror -R %s /tree%d; mirror /tree%d %s; bye"
                              % (mode, debug, url_host(host), s.port, up, number, number, down))
                    r = subprocess.run(["lftp", "-c", script], capture_output=True, timeout=300,
                                       env=dict(os.environ, LC_ALL="C.UTF-8"))
                    self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                    remote = os.path.join(s.storage, "tree%d" % number)
                    self.assertEqual(read_tree(remote), TREE)
                    self.assertEqual(tree_times(remote), times)
                    self.assertEqual(tree_times(down), times)
                    with open(debug, encoding="utf-8", errors="replace") as f:
                        sent = [line.split("---> ", 1)[1] for line in f if "---> " in line]
                    self.assertTrue(any(line.startswith("MFMT ") for line in sent), sent)
                    self.assertFalse(any(line.startswith("SITE UTIME") for line in sent), sent)
                    self.assert_sessions(s, start, host, "MFMT ", data_command)


if __name__ == "__main__":
    unittest.main()
