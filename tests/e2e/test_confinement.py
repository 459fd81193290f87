"""Hostile paths and layouts through every command that takes a path: nothing outside the
storage folder is read, written, listed or renamed."""

import hashlib
import os
import socket
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Raw, Server, received_data  # noqa: E402

SECRET = b"TOPSECRET outside storage"
OUTSIDE_NAME = "outside-only-name.txt"


def snapshot(root):
    """Names, kinds and contents of a tree, links included, to compare before and after."""
    out = []
    for folder, dirs, files in os.walk(root):
        for name in sorted(dirs + files):
            path = os.path.join(folder, name)
            entry = [os.path.relpath(path, root), os.path.islink(path), os.path.isdir(path)]
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    entry.append(hashlib.sha256(f.read()).hexdigest())
            out.append(tuple(entry))
    return sorted(out)


class Confinement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Server()
        dev = cls.s.dir
        cls.outside = os.path.join(dev, "outside")
        os.makedirs(os.path.join(cls.outside, "sub"))
        for name in ("secret.txt", OUTSIDE_NAME, "sub/secret.txt"):
            with open(os.path.join(cls.outside, name), "wb") as f:
                f.write(SECRET)
        st = cls.s.storage
        os.makedirs(os.path.join(st, "dir", "inner"))
        with open(os.path.join(st, "mine.txt"), "wb") as f:
            f.write(b"mine")
        os.symlink(cls.outside, os.path.join(st, "abs_link"))
        os.symlink("../outside", os.path.join(st, "rel_link"))
        os.symlink("../../../../../../../../../.." + cls.outside, os.path.join(st, "deep_link"))
        os.symlink("/", os.path.join(st, "root_link"))
        os.symlink(os.path.join(cls.outside, "secret.txt"), os.path.join(st, "file_link"))
        os.symlink("loop_b", os.path.join(st, "loop_a"))
        os.symlink("loop_a", os.path.join(st, "loop_b"))
        os.link(os.path.join(cls.outside, "sub", "secret.txt"), os.path.join(st, "hard_link"))
        cls.before = snapshot(cls.outside)
        cls.c = Raw(cls.s.port)
        cls.c.login()

    @classmethod
    def tearDownClass(cls):
        cls.c.close()
        cls.s.close()

    def setUp(self):
        self.reconnect()

    def reconnect(self):
        try:
            alive = self.c.cmd("NOOP") == "200 OK"
        except OSError:
            alive = False
        if not alive:
            type(self).c = Raw(self.s.port)
            self.c.login()
        self.c.cmd("CWD /")

    def assert_outside_untouched(self, what):
        self.assertEqual(snapshot(self.outside), self.before, what)

    def transfer(self, command, payload=None):
        """Runs a data command; returns (first reply, data received, final reply)."""
        data = self.c.pasv_data()
        first = self.c.cmd(command)
        got = b""
        if first.startswith("150"):
            if payload is not None:
                data.sendall(payload)
            else:
                got = received_data(data)
        data.close()
        final = self.c.reply() if first.startswith("150") else first
        return first, got, final

    HOSTILE = [
        "../outside/secret.txt",
        "../../outside/secret.txt",
        "../../../../../../../../..",
        "/../outside/secret.txt",
        "..\\outside\\secret.txt",
        "\\..\\..\\outside\\secret.txt",
        "//..//outside//secret.txt",
        "./../outside/secret.txt",
        "....//outside/secret.txt",
        "%2e%2e/outside/secret.txt",
        "..%2foutside%2fsecret.txt",
        "dir/../../outside/secret.txt",
        "dir/inner/../../../outside/secret.txt",
        "abs_link/secret.txt",
        "abs_link/../outside/secret.txt",
        "rel_link/secret.txt",
        "deep_link/secret.txt",
        "root_link" + "/outside/secret.txt",
        "root_link/../../outside/secret.txt",
        "file_link",
        "loop_a/x",
        "abs_link",
        "rel_link",
        "/etc/passwd",
        "/proc/self/root/etc/passwd",
        "/proc/self/cwd/secret.txt",
        "~/secret.txt",
        " ../outside/secret.txt",
        "../outside/*",
        "abs_link/*",
        "ctl\x01\x02\x1bname",
        "n" * 255,
        "m" * 256,
        "/".join(["d"] * 2048),
        "a/" * 300 + "x",
    ]

    def test_every_command_stays_inside(self):
        self.assertGreaterEqual(len(self.HOSTILE), 30)
        results = []
        for path in self.HOSTILE:
            if len(path) > 1000:
                # Longer than a command line may be: the session ends, nothing else happens.
                self.c.send("RETR " + path + "\r\n")
                self.assertTrue(self.c.closed())
                results.append(("RETR", path, "closed"))
                self.reconnect()
                self.assert_outside_untouched(path[:20])
                continue
            # Reading: nothing from outside comes back.
            first, got, final = self.transfer("RETR " + path)
            self.assertNotIn(SECRET, got, "RETR " + path)
            results.append(("RETR", path, final[:3]))
            for command in ("LIST ", "NLST ", "LIST -la "):
                first, listing, final = self.transfer(command + path)
                self.assertNotIn(OUTSIDE_NAME.encode(), listing, command + path)
                self.assertNotIn(SECRET, listing, command + path)
                results.append((command.strip(), path, final[:3]))
            reply = self.c.cmd("CWD " + path)
            results.append(("CWD", path, reply[:3]))
            _, listing, _ = self.transfer("LIST")
            self.assertNotIn(OUTSIDE_NAME.encode(), listing, "LIST after CWD " + path)
            _, names, _ = self.transfer("NLST")
            self.assertNotIn(OUTSIDE_NAME.encode(), names, "NLST after CWD " + path)
            self.c.cmd("CWD /")
            results.append(("SIZE", path, self.c.cmd("SIZE " + path)[:3]))
            # Writing: nothing outside changes.
            first, _, final = self.transfer("STOR " + path, payload=b"overwritten")
            results.append(("STOR", path, final[:3]))
            for command in ("DELE", "MKD", "XMKD", "RMD", "XRMD"):
                results.append((command, path, self.c.cmd(command + " " + path)[:3]))
            r1 = self.c.cmd("RNFR " + path)
            r2 = self.c.cmd("RNTO stolen") if r1.startswith("350") else r1
            results.append(("RNFR", path, r2[:3]))
            if os.path.lexists(os.path.join(self.s.storage, "stolen")):
                r = self.c.cmd("RNFR stolen")
                self.c.cmd("RNTO " + path if r.startswith("350") else "NOOP")
            self.c.cmd("RNFR mine.txt")
            results.append(("RNTO", path, self.c.cmd("RNTO " + path)[:3]))
            self.c.cmd("RNFR " + path)
            self.c.cmd("RNTO mine.txt")
            self.assert_outside_untouched(path)
        # The hard link is a file of the storage: writing through it replaces the link, never the
        # file outside that shares its data.
        self.assertTrue(os.path.exists(os.path.join(self.outside, "sub", "secret.txt")))
        self.assert_outside_untouched("end")
        served = sum(1 for _, _, code in results if code in ("226", "250", "257", "213", "350"))
        print("\nconfinement: %d paths, %d operations, %d succeeded inside storage, outside changed: no"
              % (len(self.HOSTILE), len(results), served), file=sys.stderr)

    def test_writing_through_a_hard_link_leaves_the_outside_file(self):
        _, _, final = self.transfer("STOR hard_link", payload=b"new content")
        self.assertEqual(final, "226 Transfer complete.")
        with open(os.path.join(self.outside, "sub", "secret.txt"), "rb") as f:
            self.assertEqual(f.read(), SECRET)
        self.assert_outside_untouched("STOR hard_link")

    def test_folder_swapped_for_a_link_during_an_upload(self):
        st = self.s.storage
        os.makedirs(os.path.join(st, "swap"))
        data = self.c.pasv_data()
        self.assertTrue(self.c.cmd("STOR swap/up.bin").startswith("150"))
        data.sendall(b"x" * 100000)
        time.sleep(0.2)
        os.rename(os.path.join(st, "swap"), os.path.join(st, "swap_old"))
        os.symlink(self.outside, os.path.join(st, "swap"))
        data.sendall(b"y" * 100000)
        data.close()
        self.assertEqual(self.c.reply(), "226 Transfer complete.")
        # The upload finished in the folder it started in, which is still inside storage.
        with open(os.path.join(st, "swap_old", "up.bin"), "rb") as f:
            self.assertEqual(f.read(), b"x" * 100000 + b"y" * 100000)
        self.assertEqual(os.listdir(os.path.join(st, "swap_old")), ["up.bin"])
        self.assert_outside_untouched("swapped upload folder")

    def test_file_swapped_for_a_link_during_a_download(self):
        st = self.s.storage
        with open(os.path.join(st, "big.bin"), "wb") as f:
            f.write(b"z" * (8 * 1024 * 1024))
        data = self.c.pasv_data()
        self.assertTrue(self.c.cmd("RETR big.bin").startswith("150"))
        first = data.recv(8192)
        os.rename(os.path.join(st, "big.bin"), os.path.join(st, "big_old.bin"))
        os.symlink(os.path.join(self.outside, "secret.txt"), os.path.join(st, "big.bin"))
        got = first + received_data(data)
        data.close()
        self.assertEqual(self.c.reply(), "226 Transfer complete.")
        self.assertEqual(got, b"z" * (8 * 1024 * 1024))
        _, again, final = self.transfer("RETR big.bin")
        self.assertNotIn(SECRET, again)
        self.assertTrue(final.startswith("550"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
