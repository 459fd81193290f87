"""rclone against a real vorsendd: it lists folders by their path after every upload and to walk
trees, so a listing that ignores its argument makes copies fail and sync recurse without end. Over
127.0.0.1 and [::1]."""

import json
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, Scratch, make_tree, read_tree, utf8_server  # noqa: E402
from harness import has_ipv6_loopback  # noqa: E402

# Long enough for every step on loopback, short enough that a listing loop fails the test.
STEP_SECONDS = 60
HOSTS = ["127.0.0.1", "::1"] if has_ipv6_loopback() else ["127.0.0.1"]


@unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
class Rclone(unittest.TestCase):
    def setUp(self):
        self.server = utf8_server()
        self.local = Scratch()
        obscured = subprocess.run(["rclone", "obscure", "Secret"], capture_output=True, text=True,
                                  check=True).stdout.strip()
        open(self.local.path("rclone.conf"), "w").close()
        self.env = dict(os.environ, RCLONE_CONFIG=self.local.path("rclone.conf"),
                        XDG_CACHE_HOME=self.local.path("cache"), HOME=self.local.dir,
                        RCLONE_CONFIG_VS_TYPE="ftp", RCLONE_CONFIG_VS_PORT=str(self.server.port),
                        RCLONE_CONFIG_VS_USER="bob", RCLONE_CONFIG_VS_PASS=obscured)

    def tearDown(self):
        self.server.close()
        self.local.close()

    def rclone(self, *args):
        r = subprocess.run(["rclone", "--retries", "1", "--low-level-retries", "1", *args],
                           capture_output=True, text=True, env=self.env, timeout=STEP_SECONDS)
        self.assertEqual(r.returncode, 0, "rclone %s\n%s" % (" ".join(args), r.stderr[-3000:]))
        return r.stdout

    def test_copy_list_sync_and_check(self):
        for number, host in enumerate(HOSTS):
            with self.subTest(host=host):
                # rclone 1.60 joins host and port without brackets: an IPv6 host has them.
                self.env["RCLONE_CONFIG_VS_HOST"] = "[%s]" % host if ":" in host else host
                self.copy_list_sync_and_check("rclone-up%d" % number, "down%d" % number)

    def copy_list_sync_and_check(self, folder, down_name):
        up = self.local.path("up")
        shutil.rmtree(up, ignore_errors=True)
        make_tree(up)
        remote = os.path.join(self.server.storage, folder)

        self.rclone("copy", up, "vs:" + folder)
        self.assertEqual(read_tree(remote), TREE)

        down = self.local.path(down_name)
        self.rclone("copy", "vs:" + folder, down)
        self.assertEqual(read_tree(down), TREE)

        listed = {}
        for line in self.rclone("ls", "vs:" + folder).splitlines():
            size, name = line.strip().split(" ", 1)
            listed[name] = int(size)
        self.assertEqual(listed, {name: len(data) for name, data in TREE.items()})
        entries = json.loads(self.rclone("lsjson", "vs:%s/with space" % folder))
        self.assertEqual([(e["Name"], e["IsDir"]) for e in entries], [("sub dir", True)])
        entries = json.loads(self.rclone("lsjson", "-R", "vs:" + folder))
        self.assertEqual({e["Path"]: e["Size"] for e in entries if not e["IsDir"]},
                         {name: len(data) for name, data in TREE.items()})

        # Sync up: a changed, a new and a removed file.
        changed = dict(TREE)
        changed["readme.txt"] = b"changed and longer\r\n"
        changed["new file.txt"] = b"new"
        del changed["with space/sub dir/deep.txt"]
        shutil.rmtree(up)
        make_tree(up, changed)
        self.rclone("sync", up, "vs:" + folder)
        self.assertEqual(read_tree(remote), changed)

        # Sync down into the first copy, then compare every byte through the server.
        self.rclone("sync", "vs:" + folder, down)
        self.assertEqual(read_tree(down), changed)
        self.rclone("check", "--download", down, "vs:" + folder)


if __name__ == "__main__":
    unittest.main()
