"""Resumed transfers, exact times and machine listings (REST, APPE, MDTM, MFMT, MLSD, MLST, OPTS
MLST) byte by byte, then with real clients: curl -C - both ways on a small file and on a sparse
one beyond 4 GiB, and Python's ftplib (mlsd, MDTM, rest=), passive and active, over 127.0.0.1 and
[::1]."""

import calendar
import ftplib
import io
import os
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import ACCOUNT  # noqa: E402
from harness import (TIMEOUT, Raw, Server, has_ipv6_loopback, pasv_port,  # noqa: E402
                     received_data)

READER = {"user1": 1, "user1_id": "reader", "user1_passwd": "Read", "user1_rw": 0}
SYNTAX = "501 Syntax error in parameters or arguments."
BAD_REST = "554 Requested action not taken: invalid REST parameter."
CONTENT = b"0123456789"
# 4 GiB and a little more: offsets and sizes beyond 32 bits.
BIG = (1 << 32) + 3 * (1 << 20)
BIG_TAIL = 1 << 20  # the random bytes at the end of the sparse file
# The loopback addresses the clients reach the server at.
HOSTS = ["127.0.0.1", "::1"] if has_ipv6_loopback() else ["127.0.0.1"]


def restart_text(n):
    return "350 Restarting at %d. Send STORE or RETRIEVE to initiate transfer." % n


def utc(text):
    """Seconds since the epoch of a YYYYMMDDHHMMSS time."""
    return calendar.timegm((int(text[:4]), int(text[4:6]), int(text[6:8]), int(text[8:10]),
                            int(text[10:12]), int(text[12:14])))


def write_sparse(path, size, tail, keep=None):
    """A file of `size` bytes: a hole, then `tail` at its end; cut at `keep` bytes when given."""
    with open(path, "wb") as f:
        f.truncate(size)
        f.seek(size - len(tail))
        f.write(tail)
        if keep is not None:
            f.truncate(keep)


def read_end(path, count):
    with open(path, "rb") as f:
        f.seek(-count, os.SEEK_END)
        return f.read()


class Session(Raw):
    """A logged-in control connection with passive transfers."""

    def __init__(self, port, user="bob", password="Secret"):
        super().__init__(port)
        assert self.reply().startswith("220")
        self.cmd("USER " + user)
        assert self.cmd("PASS " + password).startswith("230"), user

    def lines(self, line):
        """The lines of a multi-line reply."""
        first = self.cmd(line)
        got = [first]
        if first[3:4] == "-":
            while not got[-1].startswith(first[:3] + " "):
                got.append(self.reply())
        return got

    def transfer(self, line, rest=None, upload=None):
        """(first reply, data received, last reply) of a transfer in passive mode; REST right
        before the command when `rest` is given."""
        data = socket.create_connection(("127.0.0.1", pasv_port(self.cmd("PASV"))), TIMEOUT)
        if rest is not None:
            assert self.cmd("REST %d" % rest) == restart_text(rest)
        first = self.cmd(line)
        if not first.startswith("150"):
            data.close()
            return first, b"", None
        got = b""
        if upload is not None:
            data.sendall(upload)
        else:
            got = received_data(data)
        data.close()
        return first, got, self.reply()


class Protocol(unittest.TestCase):
    def setUp(self):
        self.s = Server(dict(ACCOUNT, **READER))
        self.addCleanup(self.s.close)
        self.file = os.path.join(self.s.storage, "a.txt")
        with open(self.file, "wb") as f:
            f.write(CONTENT)
        os.makedirs(os.path.join(self.s.storage, "sub"))
        self.c = Session(self.s.port)
        self.addCleanup(self.c.close)

    def content(self, name="a.txt"):
        with open(os.path.join(self.s.storage, name), "rb") as f:
            return f.read()

    def test_rest_arguments(self):
        for argument, reply in [("0", restart_text(0)), ("5", restart_text(5)),
                                ("9223372036854775807", restart_text(9223372036854775807)),
                                ("9223372036854775808", SYNTAX), ("-1", SYNTAX), ("1x", SYNTAX),
                                ("", SYNTAX), (" 5", SYNTAX)]:
            self.assertEqual(self.c.cmd("REST " + argument), reply, argument)

    def test_retr_from_an_offset(self):
        # (offset, data, last reply); the offset of the size sends nothing, one beyond it is refused
        # before any data connection.
        for offset, data, last in [(0, CONTENT, "226"), (3, CONTENT[3:], "226"),
                                   (9, CONTENT[9:], "226"), (10, b"", "226"), (11, b"", None)]:
            first, got, end = self.c.transfer("RETR a.txt", rest=offset)
            if last is None:
                self.assertEqual(first, BAD_REST)
            else:
                self.assertEqual(first, "150 Opening BINARY mode data connection for "
                                        "\\a.txt(10 bytes).")
                self.assertEqual((got, end[:3]), (data, last), offset)

    def test_rest_holds_for_the_next_command_alone(self):
        for between in ("NOOP", "TYPE I", "SIZE a.txt", "REST x", "PWD"):
            data = socket.create_connection(("127.0.0.1", pasv_port(self.c.cmd("PASV"))), TIMEOUT)
            self.c.cmd("REST 4")
            self.c.cmd(between)
            self.assertTrue(self.c.cmd("RETR a.txt").startswith("150"), between)
            self.assertEqual(received_data(data), CONTENT, between)
            data.close()
            self.assertEqual(self.c.reply(), "226 Transfer complete.")
        # Once used, it is gone.
        self.c.transfer("RETR a.txt", rest=4)
        self.assertEqual(self.c.transfer("RETR a.txt")[1], CONTENT)

    def test_stor_after_rest_and_appe(self):
        # (command, REST, upload, content afterwards)
        cases = [("STOR a.txt", 4, b"XY", b"0123XY"),
                 ("STOR a.txt", 6, b"", b"0123XY"),
                 ("APPE a.txt", None, b"ZZ", b"0123XYZZ"),
                 ("STOR a.txt", 0, b"fresh", b"fresh"),
                 ("APPE new.txt", None, b"new", b"new"),
                 ("STOR a.txt", None, CONTENT, CONTENT)]
        for line, rest, upload, after in cases:
            first, _, last = self.c.transfer(line, rest=rest, upload=upload)
            self.assertTrue(first.startswith("150"), (line, rest))
            self.assertEqual(last, "226 Transfer complete.", (line, rest))
            self.assertEqual(self.content(line.split()[1]), after, (line, rest))
        # Beyond the end, or on a file that is not there: refused, nothing changes.
        self.assertEqual(self.c.transfer("STOR a.txt", rest=11, upload=b"x")[0], BAD_REST)
        self.assertEqual(self.c.transfer("STOR none.txt", rest=1, upload=b"x")[0], BAD_REST)
        self.assertEqual(self.content(), CONTENT)
        self.assertEqual(sorted(os.listdir(self.s.storage)), ["a.txt", "new.txt", "sub"])

    def test_a_broken_resumed_upload_keeps_the_old_content(self):
        for line in ("APPE a.txt", "STOR a.txt"):
            data = socket.create_connection(("127.0.0.1", pasv_port(self.c.cmd("PASV"))), TIMEOUT)
            if line.startswith("STOR"):
                self.c.cmd("REST 5")
            self.assertTrue(self.c.cmd(line).startswith("150"))
            data.sendall(b"partial")
            data.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
            data.close()
            self.assertEqual(self.c.reply(), "426 Connection closed; transfer aborted.")
            self.assertEqual(self.content(), CONTENT)
            self.assertEqual(sorted(os.listdir(self.s.storage)), ["a.txt", "sub"])

    def test_times(self):
        os.utime(self.file, (0, utc("20030405060708")))
        cases = [
            ("MDTM a.txt", "213 20030405060708"),
            ("MDTM /a.txt", "213 20030405060708"),
            ("MDTM sub", "550 \\sub is a directory."),
            ("MDTM none", "550 \\none No such file or directory."),
            ("MDTM ../../../etc/passwd", "550 \\etc\\passwd No such file or directory."),
            ("MFMT 20240229235959 a.txt", "213 Modify=20240229235959; a.txt"),
            ("MDTM a.txt", "213 20240229235959"),
            ("MFMT 19991231000000.123 /a.txt", "213 Modify=19991231000000; /a.txt"),
            ("MFMT 20230229000000 a.txt", "550 \\a.txt: the time cannot be set."),
            ("MFMT 2024022923595 a.txt", SYNTAX),
            ("MFMT 20241301000000 a.txt", SYNTAX),
            ("MFMT 20240101000000. a.txt", SYNTAX),
            ("MFMT 20240101000000", SYNTAX),
            ("MFMT 20240101000000 sub", "550 \\sub is a directory."),
            ("MFMT 20240101000000 ../../etc/passwd", "550 \\etc\\passwd No such file or directory."),
            ("MDTM a.txt", "213 19991231000000"),
        ]
        for line, reply in cases:
            self.assertEqual(self.c.cmd(line), reply, line)
        self.assertEqual(os.stat(self.file).st_mtime, utc("19991231000000"))

    def test_read_only_and_logged_out_sessions(self):
        reader = Session(self.s.port, "reader", "Read")
        self.addCleanup(reader.close)
        for line in ("APPE a.txt", "MFMT 20200101000000 a.txt"):
            self.assertEqual(reader.cmd(line), "550 Operation not permitted.", line)
        self.assertEqual(reader.cmd("MDTM a.txt")[:4], "213 ")
        self.assertEqual(reader.lines("MLST a.txt")[1].split(";")[3], "perm=r")
        stranger = Raw(self.s.port)
        self.addCleanup(stranger.close)
        stranger.reply()
        for line in ("REST 1", "APPE a.txt", "MDTM a.txt", "MFMT 20200101000000 a.txt", "MLSD",
                     "MLST"):
            self.assertEqual(stranger.cmd(line), "530 Please login with USER and PASS.", line)

    def test_machine_listings(self):
        os.utime(self.file, (0, utc("20200102030405")))
        with open(os.path.join(self.s.storage, "sub", "\u6587\u4ef6.txt"), "wb") as f:
            f.write(b"x" * 7)
        os.utime(os.path.join(self.s.storage, "sub", "\u6587\u4ef6.txt"),
                 (0, utc("20220102030405")))
        os.utime(os.path.join(self.s.storage, "sub"), (0, utc("20210102030405")))
        first, got, last = self.c.transfer("MLSD")
        self.assertTrue(first.startswith("150 Opening ASCII mode data connection for"), first)
        self.assertEqual(last, "226 Transfer complete.")
        self.assertEqual(sorted(got.decode().split("\r\n")), [
            "", "type=dir;size=0;modify=20210102030405;perm=flcdmpe; sub",
            "type=file;size=10;modify=20200102030405;perm=adfrw; a.txt"])
        self.assertEqual(self.c.transfer("MLSD sub")[1],
                         "type=file;size=7;modify=20220102030405;perm=adfrw; \u6587\u4ef6.txt\r\n"
                         .encode())
        self.assertEqual(self.c.cmd("MLSD a.txt"), "501 \\a.txt is not a directory.")
        self.assertEqual(self.c.cmd("MLSD none"), "550 \\none No such file or directory.")
        self.assertEqual(self.c.transfer("MLSD ../..")[1], got, "the root stays the root")
        self.assertEqual(self.c.lines("MLST a.txt"), [
            "250-Listing", " type=file;size=10;modify=20200102030405;perm=adfrw; a.txt", "250 End."])
        self.assertEqual(self.c.lines("MLST")[1].split("; ")[1], "/")
        self.assertEqual(self.c.cmd("MLST none"), "550 \\none No such file or directory.")
        # OPTS MLST chooses the facts, and FEAT marks them.
        for facts, reply, line in [
                ("type;Size;bogus;", "200 MLST OPTS type;size;", " type=file;size=10; a.txt"),
                ("", "200 MLST OPTS", "  a.txt"),
                ("modify;perm;type;size;", "200 MLST OPTS type;size;modify;perm;",
                 " type=file;size=10;modify=20200102030405;perm=adfrw; a.txt")]:
            self.assertEqual(self.c.cmd(("OPTS MLST " + facts).rstrip()), reply, facts)
            self.assertEqual(self.c.lines("MLST a.txt")[1], line, facts)
        self.c.cmd("OPTS MLST size;")
        self.assertIn(" MLST type;size*;modify;perm;", self.c.lines("FEAT"))
        self.assertEqual(self.c.transfer("MLSD")[1].count(b"size="), 2)


class GbkNames(unittest.TestCase):
    def test_mlsd_in_the_code_page(self):
        with Server(ACCOUNT, acp="936") as s:
            with open(os.path.join(s.storage, "\u6587\u4ef6.txt"), "wb") as f:
                f.write(b"gbk")
            f = ftplib.FTP(encoding="gbk")
            f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
            f.login("bob", "Secret")
            self.assertEqual([name for name, _ in f.mlsd()], ["\u6587\u4ef6.txt"])
            self.assertEqual(f.sendcmd("MDTM \u6587\u4ef6.txt")[:4], "213 ")
            f.quit()


class Ftplib(unittest.TestCase):
    def setUp(self):
        self.s = Server(ACCOUNT)
        self.addCleanup(self.s.close)
        self.big = os.path.join(self.s.storage, "big.bin")
        self.tail = os.urandom(BIG_TAIL)
        write_sparse(self.big, BIG, self.tail)

    def client(self, passive, host):
        f = ftplib.FTP()
        f.connect(host, self.s.port, timeout=TIMEOUT)
        f.login("bob", "Secret")
        f.set_pasv(passive)
        self.addCleanup(f.close)
        return f

    def test_mlsd_mdtm_and_rest_passive_and_active(self):
        os.utime(self.big, (0, utc("20250607080910")))
        name = "donn\u00e9es \u6587\u4ef6.txt"
        for host, passive in [(h, p) for h in HOSTS for p in (True, False)]:
            with self.subTest(host=host, passive=passive):
                f = self.client(passive, host)
                f.storbinary("STOR " + name, io.BytesIO(b"first part"))
                self.assertEqual(f.storbinary("STOR " + name, io.BytesIO(b" and more"), rest=10),
                                 "226 Transfer complete.")
                got = io.BytesIO()
                f.retrbinary("RETR " + name, got.write, rest=6)
                self.assertEqual(got.getvalue(), b"part and more")
                self.assertEqual(dict(f.mlsd())["big.bin"]["perm"], "adfrw")
                # ftplib chooses the facts with OPTS MLST.
                entries = dict(f.mlsd(facts=["type", "size", "modify"]))
                self.assertEqual(entries["big.bin"], {"type": "file", "size": str(BIG),
                                                      "modify": "20250607080910"})
                self.assertEqual(entries[name]["size"], "19")
                self.assertEqual(f.sendcmd("MDTM big.bin"), "213 20250607080910")
                self.assertEqual(f.size("big.bin"), BIG)
                # FileZilla's check before it resumes a large file: REST size - 1 gives one byte.
                last = io.BytesIO()
                f.retrbinary("RETR big.bin", last.write, rest=BIG - 1)
                self.assertEqual(last.getvalue(), self.tail[-1:])
                tail = io.BytesIO()
                f.retrbinary("RETR big.bin", tail.write, rest=BIG - BIG_TAIL)
                self.assertEqual(tail.getvalue(), self.tail)
                f.delete(name)
                f.quit()


class Curl(unittest.TestCase):
    """curl -C -: a download resumes with REST and RETR, an upload with SIZE and APPE."""

    def setUp(self):
        self.s = Server(ACCOUNT)
        self.addCleanup(self.s.close)
        self.local = os.path.join(self.s.dir, "local")
        os.makedirs(self.local)

    def curl(self, *args):
        r = subprocess.run(["curl", "-sS", "--max-time", "120", *args], capture_output=True,
                           timeout=180)
        self.assertEqual(r.returncode, 0, r.stderr.decode())

    def check_both_ways(self, host, size, tail, mode):
        """The whole file on one side and its first part on the other, resumed both ways."""
        keep = size - len(tail) // 2
        served = os.path.join(self.s.storage, "file.bin")
        mine = os.path.join(self.local, "file.bin")
        write_sparse(served, size, tail)
        write_sparse(mine, size, tail, keep)
        url = "ftp://bob:Secret@%s:%d/file.bin" % ("[::1]" if ":" in host else host, self.s.port)
        self.curl(*mode, "-C", "-", "-o", mine, url)
        self.assertEqual((os.path.getsize(mine), read_end(mine, len(tail))), (size, tail))
        write_sparse(served, size, tail, keep)
        self.curl(*mode, "-C", "-", "-T", mine, url)
        self.assertEqual((os.path.getsize(served), read_end(served, len(tail))), (size, tail))
        self.assertEqual(sorted(os.listdir(self.s.storage)), ["file.bin"])

    def test_small_and_beyond_4_gib_passive_and_active(self):
        for host in HOSTS:
            for size, tail in [(100000, os.urandom(100000)), (BIG, os.urandom(BIG_TAIL))]:
                for mode in ([], ["-P", host]):
                    with self.subTest(host=host, size=size, active=bool(mode)):
                        self.check_both_ways(host, size, tail, mode)
        log = "\n".join(self.s.drain_log())
        self.assertIn("REST %d" % (BIG - BIG_TAIL // 2), log)
        self.assertIn("APPE file.bin", log)
        if "::1" in HOSTS:
            self.assertIn("EPRT |2|::1|", log)
            self.assertIn("EPSV", log)


if __name__ == "__main__":
    unittest.main()
