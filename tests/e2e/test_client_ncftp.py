"""ncftp's command-line tools against a real vorsendd. ncftp reads every reply line strictly (it
sends HELP SITE after login), falls back to active mode, and lists by path and pattern."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, Scratch, make_tree, read_tree, utf8_server  # noqa: E402

STEP_SECONDS = 60


@unittest.skipUnless(shutil.which("ncftpput"), "ncftp is not installed")
class Ncftp(unittest.TestCase):
    def setUp(self):
        self.server = utf8_server()
        self.local = Scratch()
        # ncftp keeps its preferences and history under $HOME/.ncftp.
        self.env = dict(os.environ, HOME=self.local.dir, LC_ALL="C.UTF-8")
        self.login = ["-u", "bob", "-p", "Secret", "-P", str(self.server.port), "-t", "20"]

    def tearDown(self):
        self.server.close()
        self.local.close()

    def run_tool(self, *args):
        r = subprocess.run(list(args), capture_output=True, env=self.env, cwd=self.local.dir,
                           timeout=STEP_SECONDS)
        output = (r.stdout + r.stderr).decode("utf-8", "replace")
        self.assertEqual(r.returncode, 0, "%s\n%s" % (" ".join(args), output[-3000:]))
        return r.stdout.decode("utf-8")

    def test_put_a_tree_list_it_and_get_it_back(self):
        make_tree(self.local.path("tree"))
        self.run_tool("ncftpput", "-R", *self.login, "127.0.0.1", "/", self.local.path("tree"))
        self.assertEqual(read_tree(os.path.join(self.server.storage, "tree")), TREE)

        # Active mode for the listings: the data connections come from the server.
        top = self.run_tool("ncftpls", "-E", "-l", *self.login, "ftp://127.0.0.1/tree/")
        self.assertEqual(sorted(line.split(None, 8)[8] for line in top.splitlines() if line),
                         ["donn\u00e9es \u6587\u4ef6", "empty", "readme.txt", "with space"])
        inner = self.run_tool("ncftpls", "-l", *self.login,
                              "ftp://127.0.0.1/tree/donn%C3%A9es%20%E6%96%87%E4%BB%B6/")
        self.assertIn(" 65536 ", [line for line in inner.splitlines() if "blob" in line][0])

        # ncftpget -R walks the tree by parsing LIST lines: it reads the size as the number right
        # before the month, and takes every folder it finds there.
        down = self.local.path("down")
        os.makedirs(down)
        self.run_tool("ncftpget", "-R", *self.login, "127.0.0.1", down, "/tree")
        self.assertEqual(read_tree(os.path.join(down, "tree")), TREE)
        self.assertTrue(os.path.isdir(os.path.join(down, "tree", "with space", "sub dir")))

        # A pattern goes to NLST, whose names come back with the folder as written.
        by_name = self.local.path("by-name")
        os.makedirs(by_name)
        self.run_tool("ncftpget", *self.login, "127.0.0.1", by_name,
                      "/tree/donn\u00e9es \u6587\u4ef6/*", "/tree/readme.txt")
        self.assertEqual(read_tree(by_name),
                         {os.path.basename(n): data for n, data in TREE.items()
                          if n.startswith("donn") or n == "readme.txt"})


if __name__ == "__main__":
    unittest.main()
