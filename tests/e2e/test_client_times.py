"""Sync tools keep the files' modification times through MLSD, MDTM and MFMT: rclone's copy,
check and lsl, and lftp's mirror both ways (with MFMT, never SITE UTIME)."""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import ACCOUNT, TREE, Scratch, make_tree, read_tree  # noqa: E402
from harness import Server  # noqa: E402

STEP_SECONDS = 60
# Times of whole seconds in the past, one per file, none of them today's.
BASE_TIME = 1600000000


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


@unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
class Rclone(unittest.TestCase):
    def setUp(self):
        self.server = Server(ACCOUNT)
        self.addCleanup(self.server.close)
        self.local = Scratch()
        self.addCleanup(self.local.close)
        obscured = subprocess.run(["rclone", "obscure", "Secret"], capture_output=True, text=True,
                                  check=True).stdout.strip()
        open(self.local.path("rclone.conf"), "w").close()
        self.env = dict(os.environ, RCLONE_CONFIG=self.local.path("rclone.conf"),
                        XDG_CACHE_HOME=self.local.path("cache"), HOME=self.local.dir,
                        RCLONE_CONFIG_VS_TYPE="ftp", RCLONE_CONFIG_VS_HOST="127.0.0.1",
                        RCLONE_CONFIG_VS_PORT=str(self.server.port), RCLONE_CONFIG_VS_USER="bob",
                        RCLONE_CONFIG_VS_PASS=obscured)

    def rclone(self, *args):
        r = subprocess.run(["rclone", "--retries", "1", "--low-level-retries", "1", *args],
                           capture_output=True, text=True, env=self.env, timeout=STEP_SECONDS)
        self.assertEqual(r.returncode, 0, "rclone %s\n%s" % (" ".join(args), r.stderr[-3000:]))
        return r.stdout + r.stderr

    def test_copy_check_and_lsl_keep_the_source_times(self):
        up = self.local.path("up")
        make_tree(up)
        times = stamp_tree(up)
        self.rclone("copy", up, "vs:kept")
        remote = os.path.join(self.server.storage, "kept")
        self.assertEqual(read_tree(remote), TREE)
        self.assertEqual(tree_times(remote), times)
        listed = {}
        for line in self.rclone("lsl", "vs:kept").splitlines():
            size, day, clock, name = line.split(None, 3)
            when = time.strptime(day + " " + clock.split(".")[0], "%Y-%m-%d %H:%M:%S")
            listed[name] = (int(size), int(time.mktime(when)))
        self.assertEqual(listed, {name: (len(TREE[name]), times[name]) for name in TREE})
        # With the times equal, check and a second copy find nothing to do.
        self.rclone("check", up, "vs:kept")
        log = self.rclone("copy", "-v", up, "vs:kept")
        self.assertNotIn("Copied", log)
        down = self.local.path("down")
        self.rclone("copy", "vs:kept", down)
        self.assertEqual(tree_times(down), times)
        self.server.drain_log()
        self.assertTrue(any(line.startswith("MLSD") for line in self.server.log))
        self.assertTrue(any(line.startswith("MFMT ") for line in self.server.log))


@unittest.skipUnless(shutil.which("lftp"), "lftp is not installed")
class Lftp(unittest.TestCase):
    def test_mirror_keeps_times_with_mfmt(self):
        with Server(ACCOUNT) as s:
            local = Scratch()
            self.addCleanup(local.close)
            up = local.path("up")
            make_tree(up)
            times = stamp_tree(up)
            script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
                      "debug -o %s 9; open -u bob,Secret ftp://127.0.0.1:%d/; mirror -R %s /tree; "
                      "mirror /tree %s; bye"
                      % (local.path("debug.log"), s.port, up, local.path("down")))
            r = subprocess.run(["lftp", "-c", script], capture_output=True, timeout=300,
                               env=dict(os.environ, LC_ALL="C.UTF-8"))
            self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
            remote = os.path.join(s.storage, "tree")
            self.assertEqual(read_tree(remote), TREE)
            self.assertEqual(tree_times(remote), times)
            self.assertEqual(tree_times(local.path("down")), times)
            with open(local.path("debug.log"), encoding="utf-8", errors="replace") as f:
                sent = [line.split("---> ", 1)[1] for line in f if "---> " in line]
            self.assertTrue(any(line.startswith("MFMT ") for line in sent), sent)
            self.assertFalse(any(line.startswith("SITE UTIME") for line in sent), sent)


if __name__ == "__main__":
    unittest.main()
