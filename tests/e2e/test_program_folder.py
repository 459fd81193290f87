"""The program's own folder (listing files) lives beside storage, out of every client's reach:
storage holds only what clients put there."""

import ftplib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Raw, Server, received_data  # noqa: E402

GBK = lambda s: s.encode("gbk").decode("latin-1")  # noqa: E731
LISTING_150 = re.compile(r"^150 Opening ASCII mode data connection for "
                         r"(\\Program Files\\vorsend\\vorsend\.\d+)\(\d+ bytes\)\.$")


def tree(root):
    """Every entry under `root` with its size and times, to see that nothing changed at all."""
    out = []
    for folder, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            st = os.lstat(os.path.join(folder, name))
            out.append((os.path.relpath(os.path.join(folder, name), root), st.st_mode,
                        st.st_size, st.st_mtime_ns, st.st_ctime_ns))
    return sorted(out)


def run_listings(port):
    """The listings of the root that real clients make: ftplib passive and active, curl, lftp."""
    names = []
    for passive in (True, False):
        f = ftplib.FTP(encoding="gbk")
        f.connect("127.0.0.1", port, timeout=TIMEOUT)
        f.login()
        f.set_pasv(passive)
        lines = []
        f.retrlines("LIST", lines.append)
        names += f.nlst() + [line.split()[-1] for line in lines]
        f.quit()
    url = "ftp://127.0.0.1:%d/" % port
    for args in (["-l", url], [url]):
        r = subprocess.run(["curl", "-sS", "--max-time", "30"] + args, capture_output=True,
                           timeout=60)
        assert r.returncode == 0, r.stderr
        names += [line.split()[-1] for line in r.stdout.decode("gbk").splitlines()]
    script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
              "open -u anonymous,x %s; cls -1; bye" % url)
    r = subprocess.run(["lftp", "-c", script], capture_output=True, timeout=120)
    assert r.returncode == 0, r.stderr
    return names + [name.rstrip("/") for name in r.stdout.decode("gbk").splitlines()]


class ProgramFolder(unittest.TestCase):
    def setUp(self):
        self.s = Server(acp="936")
        self.program = os.path.join(self.s.dir, "program")

    def tearDown(self):
        self.s.close()

    def listing(self, c, command="NLST"):
        """A listing on the Raw session `c`: the device path its 150 names and the data."""
        data = c.pasv_data()
        reply = c.cmd(command)
        path = LISTING_150.match(reply)
        self.assertTrue(path, reply)
        received = received_data(data)
        data.close()
        self.assertEqual(c.reply(), "226 Transfer complete.")
        return path.group(1), received

    def test_storage_holds_only_what_clients_put_there(self):
        self.assertEqual(run_listings(self.s.port), [])
        self.assertEqual(os.listdir(self.s.storage), [])
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.s.port, timeout=TIMEOUT)
        f.login()
        f.mkd("mine")
        f.quit()
        self.assertEqual(set(run_listings(self.s.port)), {"mine"})
        self.assertEqual(os.listdir(self.s.storage), ["mine"])
        self.assertEqual(os.listdir(self.program), [], "every listing file deleted")

    def test_no_client_path_reaches_the_listing_files(self):
        c = Raw(self.s.port)
        c.login()
        path, _ = self.listing(c)
        client_path = path.replace("\\", "/")
        folder = "/Program Files/vorsend"
        for retr in (client_path, path):
            c.pasv_data().close()
            self.assertEqual(c.cmd("RETR " + retr), "550 %s: %s" % (path, GBK("不能发现文件")))
        self.assertEqual(c.cmd("SIZE " + client_path), "550 %s No such file or directory." % path)
        self.assertEqual(c.cmd("CWD " + folder), "550 %s: can't find the directory." % folder)
        for command in ("LIST", "NLST"):
            # An empty listing, whether the argument is taken as a path or ignored.
            self.assertEqual(self.listing(c, "%s %s" % (command, folder))[1], b"")
        self.assertEqual(os.listdir(self.s.storage), [])

    def test_a_client_file_at_the_listing_path_is_neither_sent_nor_deleted(self):
        lister = Raw(self.s.port)
        lister.login()
        other = Raw(self.s.port)
        other.login()
        path, _ = self.listing(lister)
        client_path = path.replace("\\", "/")
        self.assertTrue(other.cmd("MKD /Program Files").startswith("257 "))
        self.assertTrue(other.cmd("MKD /Program Files/vorsend").startswith("257 "))
        data = other.pasv_data()
        self.assertTrue(other.cmd("STOR " + client_path).startswith("150 "))
        data.sendall(b"planted by another client\r\n")
        data.close()
        self.assertEqual(other.reply(), "226 Transfer complete.")
        self.assertEqual(self.listing(lister, "NLST"), (path, b"Program Files\r\n"))
        with open(os.path.join(self.s.storage, client_path[1:]), "rb") as f:
            self.assertEqual(f.read(), b"planted by another client\r\n")


class StorageLinkedToAFolder(unittest.TestCase):
    def test_listings_leave_the_folder_unchanged(self):
        served = tempfile.mkdtemp(prefix="vorsend-served-")
        try:
            os.makedirs(os.path.join(served, "photos"))
            with open(os.path.join(served, "notes.txt"), "wb") as f:
                f.write(b"notes\r\n")
            before = tree(served)
            with Server(start=False, acp="936") as s:
                os.rmdir(s.storage)
                os.symlink(served, s.storage)
                s.start()
                self.assertEqual(sorted(set(run_listings(s.port))), ["notes.txt", "photos"])
                self.assertEqual(s.stop(), 0)
            self.assertEqual(tree(served), before)
        finally:
            shutil.rmtree(served)


if __name__ == "__main__":
    unittest.main()
