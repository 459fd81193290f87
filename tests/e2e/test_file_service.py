"""End-to-end tests of the file service with real clients: curl, lftp and Python's ftplib."""

import ftplib
import hashlib
import io
import os
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import make_tree, read_tree  # noqa: E402
from harness import TIMEOUT, Raw, Server, received_chunks  # noqa: E402

GBK = lambda s: s.encode("gbk").decode("latin-1")  # noqa: E731
NOT_FOUND = GBK("不能发现文件")
CANNOT_OPEN = GBK("不能打开文件")
SIZES = [0, 1, 65535, 65536, 3 * 1024 * 1024 + 7]


def sized_tree(names):
    """Files of the interesting sizes (random bytes), under the given names and in a subfolder."""
    return {os.path.join(folder, names[i % len(names)] + "%d.bin" % size): os.urandom(size)
            for i, size in enumerate(SIZES) for folder in ("", "sub dir")}


def digest_tree(root):
    return {path: hashlib.sha256(data).hexdigest() for path, data in read_tree(root).items()}


def rst_close(sock):
    """Closes with a reset, as a client that drops the connection does."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


class Curl(unittest.TestCase):
    def setUp(self):
        self.s = Server(acp="936")
        self.url = "ftp://127.0.0.1:%d/" % self.s.port
        with open(os.path.join(self.s.storage, "data.bin"), "wb") as f:
            f.write(os.urandom(300000))

    def tearDown(self):
        self.s.close()

    def curl(self, *args, data=None):
        r = subprocess.run(["curl", "-sS", "--max-time", "30"] + list(args), input=data,
                           capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        return r.stdout

    def test_download_passive_and_active(self):
        with open(os.path.join(self.s.storage, "data.bin"), "rb") as f:
            expected = f.read()
        self.assertEqual(self.curl(self.url + "data.bin"), expected)
        self.assertEqual(self.curl("-P", "127.0.0.1", self.url + "data.bin"), expected)
        self.assertTrue(self.s.wait_log(lambda l: l.startswith(
            "150 Opening BINARY mode data connection for \\data.bin(300000 bytes).")))

    def test_upload_listing_and_quote_commands(self):
        payload = os.urandom(200000)
        self.curl("-T", "-", self.url + "up.bin", data=payload)
        with open(os.path.join(self.s.storage, "up.bin"), "rb") as f:
            self.assertEqual(f.read(), payload)
        listing = self.curl(self.url).decode("gbk")  # curl turns the listing's CR LF into LF
        self.assertIn(" up.bin\n", listing)
        self.assertRegex(listing, r"-rw-rw-rw-   1    宿主        组          200000 \w{3} [ \d]\d [ \d]\d:\d\d up\.bin")
        self.curl("-Q", "MKD made", "-Q", "RNFR up.bin", "-Q", "RNTO made/moved.bin",
                  "-Q", "DELE data.bin", self.url)
        self.assertTrue(os.path.isfile(os.path.join(self.s.storage, "made", "moved.bin")))
        self.assertFalse(os.path.exists(os.path.join(self.s.storage, "data.bin")))
        self.assertEqual(self.curl("-l", self.url + "made/").decode(), "moved.bin\n")


class Lftp(unittest.TestCase):
    def lftp(self, port, script, charset="gbk"):
        cmd = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; "
               "set ftp:charset %s; set file:charset utf-8; open -u anonymous,x ftp://127.0.0.1:%d; %s; bye"
               % (charset, port, script))
        r = subprocess.run(["lftp", "-c", cmd], capture_output=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        return r.stdout.decode("utf-8", errors="replace")

    def run_mirror(self, acp, names, charset):
        with Server(acp=acp) as s:
            local = tempfile.mkdtemp(prefix="vorsend-lftp-")
            try:
                up = os.path.join(local, "up")
                make_tree(up, sized_tree(names))
                self.lftp(s.port, "mkdir tree; mirror -R %s tree" % up, charset)
                self.assertEqual(digest_tree(os.path.join(s.storage, "tree")), digest_tree(up))
                down = os.path.join(local, "down")
                self.lftp(s.port, "mirror tree %s" % down, charset)
                self.assertEqual(digest_tree(down), digest_tree(up))
                listing = self.lftp(s.port, "cd tree; ls", charset)
                self.assertIn("sub dir", listing)
                self.lftp(s.port, "cd tree; mv '%s1.bin' renamed.bin; rm '%s0.bin'; mkdir newdir; rmdir newdir"
                          % (names[1 % len(names)], names[0]), charset)
                self.assertTrue(os.path.isfile(os.path.join(s.storage, "tree", "renamed.bin")))
                self.assertFalse(os.path.exists(os.path.join(s.storage, "tree", names[0] + "0.bin")))
            finally:
                shutil.rmtree(local, ignore_errors=True)

    def test_mirror_both_ways_in_gbk(self):
        self.run_mirror("936", ["plain ", "with space ", "x"], "gbk")

    def test_mirror_non_ascii_names_in_utf8(self):
        self.run_mirror("65001", ["文件 ", "名字", "ü"], "utf-8")


class Ftplib(unittest.TestCase):
    def setUp(self):
        self.s = Server({"user0": 1, "user0_id": "bob", "user0_passwd": "pw", "user0_rw": 1},
                        acp="936")

    def tearDown(self):
        self.s.close()

    def client(self, passive=True):
        f = ftplib.FTP(encoding="gbk")
        f.connect("127.0.0.1", self.s.port, timeout=TIMEOUT)
        f.login("bob", "pw")
        f.set_pasv(passive)
        return f

    def test_everyday_work_passive_and_active(self):
        for passive in (True, False):
            f = self.client(passive)
            payload = os.urandom(1000000)
            self.assertEqual(f.storbinary("STOR a.bin", io.BytesIO(payload)), "226 Transfer complete.")
            got = io.BytesIO()
            self.assertEqual(f.retrbinary("RETR a.bin", got.write), "226 Transfer complete.")
            self.assertEqual(got.getvalue(), payload)
            self.assertEqual(f.size("a.bin"), 1000000)
            self.assertIn("a.bin", f.nlst())
            lines = []
            f.dir(lines.append)
            self.assertTrue(any(l.endswith(" a.bin") for l in lines))
            self.assertEqual(f.rename("a.bin", "b.bin"), "250 RNTO command successful.")
            self.assertEqual(f.delete("b.bin"), "250 DELE command successful.")
            f.quit()

    def test_transfer_replies_and_types(self):
        f = self.client()
        with open(os.path.join(self.s.storage, "t.txt"), "wb") as out:
            out.write(b"line\r\nline\n")
        f.sendcmd("TYPE A")
        conn = f.transfercmd("RETR t.txt")
        self.assertEqual(conn.recv(100), b"line\r\nline\n")
        conn.close()
        self.assertEqual(f.voidresp(), "226 Transfer complete.")
        self.assertTrue(self.s.wait_log(lambda l: l == "150 Opening ASCII mode data connection for \\t.txt(11 bytes)."))
        with open(os.path.join(self.s.storage, "empty"), "wb"):
            pass
        got = io.BytesIO()
        f.retrbinary("RETR empty", got.write)
        self.assertEqual(got.getvalue(), b"")
        # One passive listener serves two transfers without a new PASV.
        c = Raw(self.s.port)
        c.login("bob", "pw")
        data = c.pasv_data()
        address = data.getpeername()
        for _ in range(2):
            self.assertTrue(c.cmd("RETR t.txt").startswith("150 "))
            self.assertEqual(data.recv(100), b"line\r\nline\n")
            data.close()
            self.assertEqual(c.reply(), "226 Transfer complete.")
            data = socket.create_connection(address, TIMEOUT)
        data.close()
        self.assertEqual(c.cmd("SIZE t.txt"), "213 11")
        f.quit()

    def test_size_rename_and_their_failures(self):
        os.makedirs(os.path.join(self.s.storage, "dir"))
        for name in ("a.txt", "b.txt", "c.log"):
            with open(os.path.join(self.s.storage, name), "w") as out:
                out.write(name)
        f = self.client()
        cases = [
            ("SIZE *.log", "213 5"),
            ("SIZE missing", "550 \\missing No such file or directory."),
            ("RNTO x", "503 Bad sequence of commands"),
            ("RNFR missing", "550 \\missing No such file or directory."),
            ("RNTO x", "503 Bad sequence of commands"),
            ("RNFR a.txt", "350 File exists, ready for destination name"),
            ("SIZE b.txt", "213 5"),
            ("RNTO b.txt", "250 RNTO command successful."),      # replaces the file b.txt
            ("RNFR b.txt", "350 File exists, ready for destination name"),
            ("RNTO dir", "450 Requested rename failed."),        # never onto a directory
            ("RNTO dir", "503 Bad sequence of commands"),
            ("RNFR dir", "350 File exists, ready for destination name"),
            ("RNTO newdir", "250 RNTO command successful."),
            ("RNFR ../../../etc/passwd", "550 \\etc\\passwd No such file or directory."),
            # A reply text built from a path is cut at 252 bytes.
            ("SIZE /" + "n" * 300, "550 " + "/" + "n" * 251),
        ]
        for line, expected in cases:
            try:
                got = f.sendcmd(line)
            except ftplib.Error as e:
                got = str(e)
            self.assertEqual(got, expected, line)
        with open(os.path.join(self.s.storage, "b.txt")) as b:
            self.assertEqual(b.read(), "a.txt")
        self.assertTrue(os.path.isdir(os.path.join(self.s.storage, "newdir")))
        f.quit()

    def test_retr_and_stor_refusals(self):
        os.makedirs(os.path.join(self.s.storage, "dir"))
        f = self.client()
        cases = [
            ("RETR dir", "550 \\dir: " + NOT_FOUND),
            ("RETR ../../etc/passwd", "550 \\etc\\passwd: " + NOT_FOUND),
            ("RETR " + "r" * 300, "550 " + "r" * 252),
            ("STOR dir", "550 \\dir: " + CANNOT_OPEN),
            ("STOR nodir/x", "550 \\nodir\\x: " + CANNOT_OPEN),
            ("STOR /", "550 : " + CANNOT_OPEN),
        ]
        for line, expected in cases:
            with self.assertRaises(ftplib.error_perm) as e:
                f.sendcmd(line)
            self.assertEqual(str(e.exception), expected.encode("latin-1").decode("gbk"), line)
        self.assertEqual(os.listdir(os.path.join(self.s.storage, "dir")), [])
        f.quit()

    def test_two_sessions_rename_the_same_file(self):
        with open(os.path.join(self.s.storage, "one.txt"), "w") as out:
            out.write("one")
        a, b = self.client(), self.client()
        a.sendcmd("RNFR one.txt")
        b.sendcmd("RNFR one.txt")
        results = {}
        threads = [threading.Thread(target=lambda c, n: results.__setitem__(n, self._try(c, "RNTO " + n)),
                                    args=(c, n)) for c, n in ((a, "x.txt"), (b, "y.txt"))]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(sorted(r[:3] for r in results.values()), ["250", "450"])
        names = sorted(n for n in os.listdir(self.s.storage) if n.endswith(".txt"))
        self.assertEqual(len(names), 1)
        a.quit()
        b.quit()

    @staticmethod
    def _try(f, line):
        try:
            return f.sendcmd(line)
        except ftplib.Error as e:
            return str(e)


class DataConnectionFaults(unittest.TestCase):
    def setUp(self):
        self.s = Server()
        self.target = os.path.join(self.s.storage, "target.bin")
        with open(self.target, "wb") as f:
            f.write(b"old content")
        self.c = Raw(self.s.port)
        self.c.login()

    def tearDown(self):
        self.c.close()
        self.s.close()

    def assert_target_intact(self):
        with open(self.target, "rb") as f:
            self.assertEqual(f.read(), b"old content")
        self.assertEqual(sorted(os.listdir(self.s.storage)), ["target.bin"])

    def test_pasv_connection_that_never_comes(self):
        self.assertTrue(self.c.cmd("PASV").startswith("227 "))
        self.c.sock.settimeout(20)
        start = time.time()
        self.assertEqual(self.c.cmd("STOR target.bin"), "500 can't open socket")
        self.assertGreaterEqual(time.time() - start, 9.5)
        self.assert_target_intact()
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")

    def test_data_connection_from_another_address(self):
        data = self.c.pasv_data(source="127.0.0.2")
        self.assertEqual(self.c.cmd("RETR target.bin"), "500 illegal client IP")
        self.assertEqual(data.recv(10), b"")
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")

    def test_active_connect_to_nowhere(self):
        closed = socket.socket()
        closed.bind(("127.0.0.1", 0))
        port = closed.getsockname()[1]
        closed.close()
        self.assertEqual(self.c.cmd("PORT 127,0,0,1,%d,%d" % (port // 256, port % 256)),
                         "200 PORT command successful.")
        self.assertEqual(self.c.cmd("RETR target.bin"), "500 can't connect socket")
        self.assertEqual(self.c.cmd("STOR target.bin"), "500 can't connect socket")
        self.assert_target_intact()

    def test_client_drops_mid_download(self):
        big = os.path.join(self.s.storage, "big.bin")
        with open(big, "wb") as f:
            f.truncate(512 * 1024 * 1024)
        data = self.c.pasv_data()
        data.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        self.assertTrue(self.c.cmd("RETR big.bin").startswith("150 "))
        data.recv(4096)
        rst_close(data)
        self.assertEqual(self.c.reply(), "426 Connection closed; transfer aborted.")
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")
        os.unlink(big)

    def test_client_drops_mid_upload(self):
        data = self.c.pasv_data()
        self.assertTrue(self.c.cmd("STOR target.bin").startswith("150 "))
        data.sendall(os.urandom(200000))
        time.sleep(0.2)
        rst_close(data)
        self.assertEqual(self.c.reply(), "426 Connection closed; transfer aborted.")
        self.assert_target_intact()
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")


class IdleDeadline(unittest.TestCase):
    def test_a_transfer_longer_than_the_timeout_is_not_taken_for_idling(self):
        with Server({"timeout": 2}) as s:
            with open(os.path.join(s.storage, "slow.bin"), "wb") as f:
                f.truncate(64 * 1024 * 1024)
            c = Raw(s.port)
            c.login()
            data = c.pasv_data()
            self.assertTrue(c.cmd("RETR slow.bin").startswith("150 "))
            start, got = time.time(), 0
            for chunk in received_chunks(data):  # slowly: the transfer outlasts the timeout
                got += len(chunk)
                if time.time() - start < 3.5:
                    time.sleep(0.05)
            data.close()
            self.assertEqual(got, 64 * 1024 * 1024)
            self.assertEqual(c.reply(), "226 Transfer complete.")
            # The deadline counts from the 226, not from the RETR: still there 1.3 s later.
            time.sleep(1.3)
            self.assertEqual(c.cmd("NOOP"), "200 OK")
            self.assertTrue(c.closed(timeout=5), "and idle after it, the session ends")


class WriteFailure(unittest.TestCase):
    def test_a_failed_write_keeps_the_old_target(self):
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (1024 * 1024, 1024 * 1024))  # noqa: E731
        with Server(preexec=limit) as s:
            target = os.path.join(s.storage, "target.bin")
            with open(target, "wb") as f:
                f.write(b"old content")
            c = Raw(s.port)
            c.login()
            data = c.pasv_data()
            self.assertTrue(c.cmd("STOR target.bin").startswith("150 "))
            try:
                data.sendall(os.urandom(3 * 1024 * 1024))
            except OSError:
                pass
            self.assertEqual(c.reply(), "450 File write fails.")
            data.close()
            with open(target, "rb") as f:
                self.assertEqual(f.read(), b"old content")
            self.assertEqual(sorted(os.listdir(s.storage)), ["target.bin"])
            self.assertEqual(c.cmd("NOOP"), "200 OK")


if __name__ == "__main__":
    unittest.main(verbosity=2)
