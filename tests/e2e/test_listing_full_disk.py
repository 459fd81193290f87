"""LIST and NLST when the device directory's disk is full, against a real vorsendd whose device
directory is a small tmpfs mounted for the test (it needs root): a listing whose temporary file
cannot be made or written is built in memory and sent all the same, with the same 150 and 226 as
with room to spare, and nothing is left behind."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Raw, Server, received_data  # noqa: E402

CHUNK = b"f" * 65536
# Enough entries that a listing goes to its file in several writes.
ENTRIES = 1500
COMMANDS = ["LIST", "NLST", "NLST sub", "LIST sub/*.txt", "NLST missing", "MLSD", "MLSD sub"]


def mount_small_tmpfs(path):
    """Mounts a tmpfs of 1 MiB and 64 inodes on `path`; the reason when it cannot."""
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=64,mode=0700",
                        "vorsend-full-disk", path], capture_output=True, text=True)
    return None if r.returncode == 0 else (r.stderr.strip() or "mount exited %d" % r.returncode)


class FullDisk(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        self.mounted = False
        self.tree = tempfile.mkdtemp(prefix="vorsend-full-disk-tree-")
        for i in range(ENTRIES):
            with open(os.path.join(self.tree, "entry-%04d-with-a-name-of-some-length.txt" % i),
                      "w") as f:
                f.write("x" * i)
        os.makedirs(os.path.join(self.tree, "sub"))
        for name in ("a.txt", "b.txt", "c.log"):
            with open(os.path.join(self.tree, "sub", name), "w") as f:
                f.write(name)
        self.s = Server({"anonym": 1}, start=False)
        with open(os.path.join(self.s.dir, "registry.reg"), "rb") as f:
            hive = f.read()
        os.rmdir(self.s.storage)
        why = mount_small_tmpfs(self.s.dir)
        if why is not None:
            self.s.close()
            shutil.rmtree(self.tree)
            self.skipTest("cannot mount a tmpfs here: " + why)
        self.mounted = True
        with open(os.path.join(self.s.dir, "registry.reg"), "wb") as f:
            f.write(hive)
        # The served files lie elsewhere: the tmpfs holds only what the program writes itself.
        os.symlink(self.tree, self.s.storage)
        self.s.start()
        self.c = Raw(self.s.port)
        self.c.login()
        self.fillers = []

    def tearDown(self):
        self.c.close()
        self.s.stop()
        if self.mounted:
            subprocess.run(["umount", self.s.dir], check=True)
        self.s.close()
        shutil.rmtree(self.tree)

    def listing(self, command):
        """(150 reply, data, 226 reply) of one listing command."""
        data = self.c.pasv_data()
        first = self.c.cmd(command)
        received = received_data(data) if first.startswith("150 ") else b""
        data.close()
        return first, received, self.c.reply() if first.startswith("150 ") else None

    def filler(self):
        path = os.path.join(self.s.dir, "filler-%d" % len(self.fillers))
        self.fillers.append(path)
        return path

    def fill_space(self, leave=0):
        """Fills the tmpfs's data to the last byte, then frees `leave` bytes of it."""
        path = self.filler()
        with open(path, "wb", buffering=0) as f:
            try:
                while True:
                    f.write(CHUNK)
            except OSError as e:
                self.assertEqual(e.errno, errno.ENOSPC)
        if leave:
            os.truncate(path, os.path.getsize(path) - leave)

    def fill_inodes(self):
        """Takes every inode of the tmpfs left."""
        try:
            while True:
                open(self.filler(), "wb").close()
        except OSError as e:
            self.assertEqual(e.errno, errno.ENOSPC)
            self.fillers.pop()

    def empty(self):
        for path in self.fillers:
            os.remove(path)
        self.fillers = []

    def open_descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.s.proc.pid))

    def check_full(self, fill, with_room, descriptors):
        fill()
        for command in COMMANDS:
            self.assertEqual(self.listing(command), with_room[command], command)
        # The last listing's file goes once its 226 is out.
        program = os.path.join(self.s.dir, "program")
        deadline = time.monotonic() + TIMEOUT
        while os.listdir(program) and time.monotonic() < deadline:
            time.sleep(0.01)
        self.assertEqual(os.listdir(program), [], "no listing file left behind")
        self.assertEqual(self.open_descriptors(), descriptors)
        # The disk was full all along.
        probe = self.filler()
        with self.assertRaises(OSError) as full:
            with open(probe, "wb", buffering=0) as f:
                while True:
                    f.write(CHUNK)
        self.assertEqual(full.exception.errno, errno.ENOSPC)
        if not os.path.exists(probe):
            self.fillers.pop()

    def test_a_full_disk_lists_as_one_with_room(self):
        with_room = {command: self.listing(command) for command in COMMANDS}
        self.assertEqual(with_room["LIST"][2], "226 Transfer complete.")
        self.assertEqual(with_room["LIST"][1].count(b"\r\n"), ENTRIES + 1)
        self.assertGreater(len(with_room["LIST"][1]), 2 * 65536, "written in several parts")
        self.assertEqual(sorted(with_room["NLST sub"][1].split(b"\r\n")),
                         [b"", b"sub/a.txt", b"sub/b.txt", b"sub/c.log"])
        descriptors = self.open_descriptors()
        cases = [
            ("no byte left", lambda: self.fill_space()),
            ("no inode left", self.fill_inodes),
            ("room for a part of the listing", lambda: self.fill_space(leave=16384)),
        ]
        for name, fill in cases:
            with self.subTest(name):
                try:
                    self.check_full(fill, with_room, descriptors)
                finally:
                    self.empty()
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")


if __name__ == "__main__":
    unittest.main(verbosity=2)
