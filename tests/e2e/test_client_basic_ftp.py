"""Node's basic-ftp against a real vorsendd: it walks trees with CWD name ... CDUP, so CDUP has to
go to the parent folder. The npm package is installed at test time into the build folder
(tests/e2e/node holds its package.json and lock file)."""

import filecmp
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, Scratch, make_tree, read_tree, utf8_server  # noqa: E402
from harness import VORSENDD  # noqa: E402

NODE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "node")
NODE_PROJECT = os.path.join(os.path.dirname(os.path.abspath(VORSENDD)), "e2e-node")
STEP_SECONDS = 60


def install_basic_ftp():
    """npm ci into the build folder, again only when the lock file has changed."""
    os.makedirs(NODE_PROJECT, exist_ok=True)
    lock = os.path.join(NODE_PROJECT, "package-lock.json")
    installed = os.path.join(NODE_PROJECT, "node_modules", "basic-ftp")
    source_lock = os.path.join(NODE_SOURCE, "package-lock.json")
    if os.path.isdir(installed) and os.path.exists(lock) and filecmp.cmp(lock, source_lock, False):
        return
    for name in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(NODE_SOURCE, name), NODE_PROJECT)
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=NODE_PROJECT,
                   check=True, timeout=300)


@unittest.skipUnless(shutil.which("node") and shutil.which("npm"), "node and npm are not installed")
class BasicFtp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        install_basic_ftp()
        # The script runs from the project folder, where require() finds the package.
        shutil.copy(os.path.join(NODE_SOURCE, "walk_tree.js"), NODE_PROJECT)

    def setUp(self):
        self.server = utf8_server()
        self.local = Scratch()
        # A file in the root that a wrong walk would overwrite.
        with open(os.path.join(self.server.storage, "readme.txt"), "wb") as f:
            f.write(b"root's own")

    def tearDown(self):
        self.server.close()
        self.local.close()

    def step(self, name, local, remote):
        r = subprocess.run(["node", os.path.join(NODE_PROJECT, "walk_tree.js"),
                            str(self.server.port), name, local, remote],
                           capture_output=True, text=True, timeout=STEP_SECONDS)
        self.assertEqual(r.returncode, 0, "%s\n%s" % (name, r.stderr[-3000:]))
        self.assertEqual(r.stdout.strip(), "/", "%s ends where it began" % name)

    def test_upload_download_remove_a_tree(self):
        make_tree(self.local.path("up"))
        remote = os.path.join(self.server.storage, "node up")
        self.step("upload", self.local.path("up"), "node up")
        self.assertEqual(read_tree(remote), TREE)
        leaked = {name.split("/")[0] for name in TREE} - {"readme.txt"}
        self.assertFalse(leaked & set(os.listdir(self.server.storage)))
        with open(os.path.join(self.server.storage, "readme.txt"), "rb") as f:
            self.assertEqual(f.read(), b"root's own")

        self.step("download", self.local.path("down"), "node up")
        self.assertEqual(read_tree(self.local.path("down")), TREE)

        self.step("remove", "", "node up")
        self.assertFalse(os.path.exists(remote))
        self.assertTrue(os.path.exists(os.path.join(self.server.storage, "readme.txt")))


if __name__ == "__main__":
    unittest.main()
