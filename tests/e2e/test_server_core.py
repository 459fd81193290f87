"""End-to-end tests of the server core: a real vorsendd, raw sockets and Python's ftplib."""

import ftplib
import os
import signal
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, VORSENDD, Raw, Server, free_port, hive_text, spread_source  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1,
            "user1": 1, "user1_id": "reader", "user1_passwd": "", "user1_rw": 0}


class Greeting(unittest.TestCase):
    def test_ready_line_and_greeting(self):
        with Server() as s:
            self.assertRegex(s.log[0], r"^\d+\.\d+\.\d+\.\d+ 已就绪$")
            c = Raw(s.port)
            self.assertEqual(c.reply(), "220 Brivo FTP Server")
            self.assertTrue(s.wait_log(lambda l: l == "220 Brivo FTP Server"))

    def test_welcome_in_the_code_page(self):
        with Server({"欢迎": "欢迎光临"}, acp="936") as s:
            self.assertEqual(Raw(s.port).reply(), "220 " + "欢迎光临".encode("gbk").decode("latin-1"))
        with Server(acp="65001", values={"欢迎": "欢" * 39}) as s:
            self.assertEqual(Raw(s.port).reply(), "220 " + ("欢" * 39).encode().decode("latin-1"))

    def test_line_ends_in_the_welcome_go_out_as_spaces(self):
        # A welcome with control characters can only be stored as hex(1), UTF-16LE and terminated.
        for text, greeting in (("ab\rcd", "220 ab cd"), ("ab\ncd", "220 ab cd"),
                               ("\r\n220 x\r\n", "220   220 x  ")):
            with Server(start=False) as s:
                data = ",".join("%02x" % b for b in (text + "\0").encode("utf-16-le"))
                with open(os.path.join(s.dir, "registry.reg"), "a", encoding="utf-8") as f:
                    f.write('"欢迎"=hex(1):%s\r\n' % data)
                s.start()
                c = Raw(s.port)
                self.assertEqual(c.reply(), greeting, repr(text))
                self.assertEqual(c.cmd("NOOP"), "200 OK", "the greeting was one reply")
                # The output keeps one line for the text too.
                self.assertTrue(s.wait_output(lambda l: l == "[2 127.0.0.1] " + greeting), s.output)
                c.close()


class Login(unittest.TestCase):
    def setUp(self):
        self.server = Server(ACCOUNTS)

    def tearDown(self):
        self.server.close()

    def test_account_anonymous_and_refusals(self):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.port, timeout=TIMEOUT)
        self.assertEqual(f.login("bob", "Secret"), "230 User bob logged in.")
        self.assertEqual(f.pwd(), "/")
        self.assertEqual(f.sendcmd("SYST"), "215 Windows Mobile - Brivo FTP Server")
        self.assertEqual(f.sendcmd("NOOP"), "200 OK")
        f.quit()

        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.port, timeout=TIMEOUT)
        with self.assertRaises(ftplib.error_perm) as e:
            f.login("bob", "secret")
        self.assertEqual(str(e.exception), "530 Not logged in, user or password incorrect")
        self.assertEqual(f.login(), "230 Guest login ok")
        f.quit()

        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.port, timeout=TIMEOUT)
        f.login("reader", "anything")
        with self.assertRaises(ftplib.error_perm) as e:
            f.mkd("x")
        self.assertEqual(str(e.exception), "550 Operation not permitted.")
        f.quit()
        log = self.server.drain_log()
        self.assertIn("PASS ", log)
        self.assertFalse(any("Secret" in l for l in log), "the password is never logged")

    def test_user_ends_the_login_before_the_next_one(self):
        with Server(dict(ACCOUNTS, user2=1, user2_id="ro", user2_passwd="ro-pass", user2_rw=0)) as s:
            c = Raw(s.port)
            c.login("bob", "Secret")
            data = c.pasv_data()
            self.assertTrue(c.cmd("STOR bob.txt").startswith("150 "))
            data.sendall(b"by bob")
            data.close()
            self.assertEqual(c.reply(), "226 Transfer complete.")
            self.assertEqual(c.cmd("USER ro"), "331 Password required for ro.")
            self.assertEqual(c.cmd("STOR early.txt"), "530 Please login with USER and PASS.",
                             "logged out from the USER on")
            self.assertEqual(c.cmd("PASS wrong"), "530 Not logged in, user or password incorrect")
            self.assertEqual(c.cmd("STOR ro.txt"), "530 Please login with USER and PASS.")
            self.assertEqual(c.cmd("PASV"), "530 Please login with USER and PASS.")
            self.assertEqual(c.cmd("PASS ro-pass"), "230 User ro logged in.")
            self.assertEqual(c.cmd("STOR ro.txt"), "550 Operation not permitted.", "ro's own rights")
            self.assertEqual(c.cmd("QUIT"), "221 Goodbye")
            self.assertEqual(sorted(os.listdir(s.storage)), ["bob.txt"])
            log = s.drain_log()
            after = log[log.index("USER ro"):]
            self.assertNotIn("Transfer complete.", after, "no write after USER ro")
            self.assertEqual(after.count("Please login with USER and PASS."), 3)

    def test_directories_on_storage(self):
        os.symlink("/etc", os.path.join(self.server.storage, "etc_link"))
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.port, timeout=TIMEOUT)
        f.login("bob", "Secret")
        self.assertEqual(f.sendcmd("MKD a"), "257 Directory created successfully.")
        self.assertTrue(os.path.isdir(os.path.join(self.server.storage, "a")))
        self.assertEqual(f.cwd("a"), "250 CWD command successful.")
        self.assertEqual(f.pwd(), "/a")
        self.assertEqual(f.sendcmd("MKD /a/b"), "257 Directory created successfully.")
        with open(os.path.join(self.server.storage, "a", "b", "f.txt"), "w") as out:
            out.write("x")
        self.assertEqual(f.delete("b/f.txt"), "250 DELE command successful.")
        self.assertEqual(f.rmd("b"), "250 RMD command successful.")
        self.assertEqual(f.cwd(".."), "250 CWD command successful.")  # ftplib sends CDUP
        self.assertEqual(f.pwd(), "/")
        # A symlink to outside resolves inside storage, where /etc/passwd does not exist.
        with self.assertRaises(ftplib.error_perm):
            f.delete("etc_link/passwd")
        with self.assertRaisesRegex(ftplib.error_perm, "^550 etc_link: can't find the directory.$"):
            f.sendcmd("CWD etc_link")
        self.assertTrue(os.path.exists("/etc/passwd"))
        self.assertEqual(f.sendcmd("MKD ../../../../escape"), "257 Directory created successfully.")
        self.assertTrue(os.path.isdir(os.path.join(self.server.storage, "escape")))
        f.quit()
        log = self.server.drain_log()
        for line in ["MKD a", "Directory created successfully.", "CWD a", '"/a" is current directory.']:
            self.assertIn(line, log)


class ControlConnection(unittest.TestCase):
    def setUp(self):
        self.server = Server(ACCOUNTS)
        self.c = Raw(self.server.port)
        self.assertEqual(self.c.reply(), "220 Brivo FTP Server")

    def tearDown(self):
        self.c.close()
        self.server.close()

    def test_help_is_one_multiline_reply_byte_for_byte(self):
        expected = (b"214-The following commands are recognized (* =>'s unimplemented):\r\n"
                    b" USER    PORT    STOR    MSAM*   RNTO    NLST    MKD     CDUP \r\n"
                    b" PASS    PASV    APPE*   MRSQ*   ABOR*   SITE*   XMKD    XCUP \r\n"
                    b" ACCT*   TYPE    MLFL*   MRCP*   DELE    SYST    RMD     STOU* \r\n"
                    b" SMNT*   STRU*   MAIL*   ALLO*   CWD     STAT*   XRMD    SIZE \r\n"
                    b" REIN*   MODE*   MSND*   REST*   XCWD    HELP    PWD     MDTM* \r\n"
                    b" QUIT    RETR    MSOM*   RNFR    LIST    NOOP    XPWD\r\n"
                    b"214 Help OK.\r\n")
        for line in ("HELP\r\n", "HELP SITE\r\n"):
            self.c.send(line + "NOOP\r\n")
            got = b""
            while len(got) < len(expected) + len(b"200 OK\r\n"):
                got += self.c.sock.recv(4096)
            self.assertEqual(got, expected + b"200 OK\r\n", line)
        # A client that reads replies strictly stays in step after it.
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.server.port, timeout=TIMEOUT)
        self.assertTrue(f.sendcmd("HELP SITE").endswith("\n214 Help OK."))
        self.assertEqual(f.sendcmd("NOOP"), "200 OK")
        f.close()

    def test_pipelined_lines_all_run(self):
        self.c.send("NOOP\r\nSYST\nNOOP\r")
        self.assertEqual(self.c.reply(), "200 OK")
        self.assertEqual(self.c.reply(), "215 Windows Mobile - Brivo FTP Server")
        self.assertEqual(self.c.reply(), "200 OK")
        # The LF of that CR LF arrives on its own: it ends no new line.
        time.sleep(0.1)
        self.c.send("\n")
        time.sleep(0.1)
        self.assertEqual(self.c.cmd("SYST"), "215 Windows Mobile - Brivo FTP Server")

    def test_hostile_lines(self):
        self.assertEqual(self.c.cmd("USER bob"), "331 Password required for bob.")
        self.assertEqual(self.c.cmd("PASS Secret"), "230 User bob logged in.")
        self.assertEqual(self.c.cmd("RETR %s%n%x"),
                         "550 \\%s%n%x: " + "不能发现文件".encode().decode("latin-1"))
        self.assertTrue(self.server.wait_log(lambda l: l == "RETR %s%n%x"))
        self.c.send(b"NO\x00OP\r\n")
        self.assertEqual(self.c.reply(), "500 'NO': I can not understand this command")
        self.c.send(b"\xff\xfe\x80 \xc0\r\n")
        self.assertTrue(self.c.reply().startswith("500 '"))
        for n in range(0, 6):
            arg = ",".join(["1"] * n)
            self.assertTrue(self.c.cmd("PORT " + arg).startswith("5"), arg)
        self.assertEqual(self.c.cmd("PORT -127,+0,0,99999999999999999999,1,1"), "500 illegal client IP")
        long_path = "/".join(["d" * 60] * 8)
        self.assertEqual(self.c.cmd("CWD " + long_path), "550 " + long_path + ": can't find the directory.")
        self.assertEqual(self.c.cmd("MKD " + "m" * 300), "550 " + "m" * 300 + ": Directory already exists.")
        # A USER ends the login, so it comes last.
        self.assertEqual(self.c.cmd("USER " + "u" * 500), "331 Password required for " + "u" * 127 + ".")
        self.assertEqual(self.c.cmd("NOOP"), "200 OK")

    def test_overlong_line_without_end_closes_the_connection(self):
        self.c.send("A" * 1100)
        self.assertTrue(self.c.closed())
        fresh = Raw(self.server.port)
        self.assertEqual(fresh.reply(), "220 Brivo FTP Server")

    def test_quit(self):
        self.assertEqual(self.c.cmd("QUIT"), "221 Goodbye")
        self.assertTrue(self.c.closed())


class Sessions(unittest.TestCase):
    def test_twenty_sixth_connection_is_refused_with_421(self):
        with Server() as s:
            clients = []
            for i in range(25):
                c = Raw(s.port, source=spread_source(i))
                self.assertEqual(c.reply(), "220 Brivo FTP Server")
                clients.append(c)
            extra = Raw(s.port, source=spread_source(25))
            self.assertEqual(extra.reply(), "421 Too many connections, try again later.")
            self.assertTrue(extra.closed())
            self.assertTrue(s.wait_log(lambda l: l.endswith("421 Too many connections, try again later.")))
            self.assertEqual(clients[0].cmd("QUIT"), "221 Goodbye")
            clients[0].closed()
            time.sleep(0.2)
            again = Raw(s.port, source=spread_source(0))
            self.assertEqual(again.reply(), "220 Brivo FTP Server")
            for c in clients[1:] + [again]:
                c.close()

    def test_idle_timeout_drops_silently(self):
        with Server({"timeout": 1}) as s:
            c = Raw(s.port)
            self.assertEqual(c.reply(), "220 Brivo FTP Server")
            start = time.time()
            self.assertTrue(c.closed(timeout=5))
            self.assertLess(time.time() - start, 3.5)
            self.assertTrue(s.wait_log(lambda l: l == "connection timeout"))

    def test_the_largest_timeout_keeps_an_idle_session(self):
        with Server({"timeout": 99999}) as s:
            c = Raw(s.port)
            c.reply()
            self.assertFalse(c.closed(timeout=2.5))
            self.assertEqual(c.cmd("NOOP"), "200 OK")

    def test_no_timeout_when_zero(self):
        with Server({"timeout": 0}) as s:
            c = Raw(s.port)
            c.reply()
            self.assertFalse(c.closed(timeout=2.5))
            self.assertEqual(c.cmd("NOOP"), "200 OK")

    def test_login_directory_setting(self):
        with Server({"folder": "\\pub"}) as s:
            os.makedirs(os.path.join(s.storage, "pub"))
            f = ftplib.FTP()
            f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
            f.login()
            self.assertEqual(f.pwd(), "/pub")
            self.assertEqual(f.sendcmd("CDUP"), "250 CWD command successful.")
            self.assertEqual(f.sendcmd("PWD"), '257 "/" is current directory.')
            self.assertEqual(f.sendcmd("CDUP"), "250 CWD command successful.", "the root stays")
            self.assertEqual(f.pwd(), "/")
            f.quit()


class Lifecycle(unittest.TestCase):
    def test_the_hive_is_completed_at_start_and_sigterm_exits_zero(self):
        with Server(ACCOUNTS) as s:
            # Written once loaded: the plain password as its digest, the missing values added.
            hive = s.hive()
            self.assertNotIn('"Secret"', hive)
            self.assertIn('"user0_passwd"="$argon2id$', hive)
            self.assertIn('"logsize"=dword:00000064', hive)
            c = Raw(s.port)
            c.reply()
            self.assertEqual(s.stop(signal.SIGTERM), 0)
            self.assertEqual(s.hive(), hive, "not written at the end")
            # The digest works after the restart.
            s.start()
            f = ftplib.FTP()
            f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
            self.assertEqual(f.login("bob", "Secret"), "230 User bob logged in.")
            f.quit()
            self.assertEqual(s.stop(signal.SIGINT), 0)

    def test_port_in_use_exits_one_with_a_hint(self):
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", 0))
        blocker.listen(1)
        with Server({"port": blocker.getsockname()[1]}, start=False) as s:
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            r = subprocess.run([VORSENDD], capture_output=True, env=env, timeout=10)
            self.assertEqual(r.returncode, 1)
            self.assertIn("Cannot bind to port", r.stdout.decode())
            # The cause the system gave, not the privilege hint of a low port.
            self.assertIn("port %d is in use by another program" % blocker.getsockname()[1],
                          r.stderr.decode())
            self.assertNotIn("CAP_NET_BIND_SERVICE", r.stderr.decode())
            self.assertIn("registry.reg", r.stderr.decode())
        blocker.close()

    def test_device_directory_that_cannot_be_made(self):
        env = dict(os.environ, VORSEND_DEVICE_DIR="/etc/passwd/vorsend")
        r = subprocess.run([VORSENDD], capture_output=True, env=env, timeout=10)
        self.assertEqual(r.returncode, 1)
        self.assertIn("cannot create the device directory", r.stderr.decode())

    def test_garbage_hive_is_refused_and_left_as_it_is(self):
        garbage = "Windows Registry Editor Version 5.00\r\n[K]\r\nnonsense\r\n"
        with Server(start=False, hive=garbage) as s:
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            r = subprocess.run([VORSENDD], capture_output=True, env=env, timeout=10)
            self.assertEqual(r.returncode, 1)
            self.assertTrue(r.stderr.decode().startswith(
                'vorsendd: %s: line 3: neither a [key] nor a "name"=value line\n' % os.path.join(s.dir, "registry.reg")))
            with open(os.path.join(s.dir, "registry.reg"), "rb") as f:
                self.assertEqual(f.read(), garbage.encode())
            self.assertFalse(any(n.startswith("registry.reg.") for n in os.listdir(s.dir)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
