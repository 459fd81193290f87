"""FEAT and OPTS UTF8 with each code page: with UTF-8 the server says so and clients left at their
defaults move non-ASCII names by themselves; with another code page it says nothing of UTF-8 and
the clients keep the charset they are told (the README's client notes)."""

import ftplib
import io
import os
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import ACCOUNT, TREE, Scratch, make_tree, read_tree  # noqa: E402
from harness import TIMEOUT, Raw, Server  # noqa: E402

COMMON_FEATURES = ["211-Features:", " REST STREAM", " SIZE", " MDTM", " MFMT", " EPRT",
                   " EPSV", " MLST type*;size*;modify*;perm*;"]
UTF8_FEATURES = COMMON_FEATURES + [" UTF8", "211 End"]
# code page -> (FEAT reply lines, OPTS UTF8 ON reply, the charset a client is told to use); a
# hive that names none is UTF-8.
CODE_PAGES = {
    None: (UTF8_FEATURES, "200 UTF8 set to on.", None),
    "65001": (UTF8_FEATURES, "200 UTF8 set to on.", None),
    "936": (COMMON_FEATURES + ["211 End"], "501 UTF8 not supported: names are in code page 936.", "gbk"),
}


def feat(c):
    """FEAT on the Raw session `c`: every line of its reply."""
    lines = [c.cmd("FEAT")]
    while lines[-1].startswith("211-") or lines[-1].startswith(" "):
        lines.append(c.reply())
    return lines


class Features(unittest.TestCase):
    def serve(self, acp):
        s = Server(ACCOUNT, acp=acp)
        self.addCleanup(s.close)
        return s

    def test_replies_before_and_after_login(self):
        for acp, (features, utf8_on, _) in CODE_PAGES.items():
            with self.subTest(acp=acp):
                s = self.serve(acp)
                c = Raw(s.port)
                self.assertTrue(c.reply().startswith("220"))
                for stage in ("before login", "after login"):
                    self.assertEqual(feat(c), features, stage)
                    self.assertEqual(c.cmd("OPTS UTF8 ON"), utf8_on, stage)
                    self.assertEqual(c.cmd("OPTS MODE Z"), "501 Option not understood.", stage)
                    if stage == "before login":
                        self.assertTrue(c.cmd("USER bob").startswith("331"))
                        self.assertTrue(c.cmd("PASS Secret").startswith("230"))
                # The rest of the command set is unchanged: HELP lists neither.
                help_text = [c.cmd("HELP")]
                while not help_text[-1].startswith("214 "):
                    help_text.append(c.reply())
                self.assertNotIn("FEAT", "".join(help_text))
                c.close()

    def test_ftplib(self):
        for acp, (features, utf8_on, charset) in CODE_PAGES.items():
            with self.subTest(acp=acp):
                s = self.serve(acp)
                # ftplib's default encoding is UTF-8; another code page needs it named.
                f = ftplib.FTP(encoding=charset or "utf-8")
                f.connect("127.0.0.1", s.port, timeout=TIMEOUT)
                self.assertEqual(f.sendcmd("FEAT"), "\n".join(features))
                if acp != "936":
                    self.assertEqual(f.sendcmd("OPTS UTF8 ON"), utf8_on)
                else:
                    with self.assertRaises(ftplib.error_perm) as refused:
                        f.sendcmd("OPTS UTF8 ON")
                    self.assertEqual(str(refused.exception), utf8_on)
                f.login("bob", "Secret")
                name = "donn\u00e9es \u6587\u4ef6.txt"
                f.storbinary("STOR " + name, io.BytesIO(b"names\r\n"))
                self.assertEqual(f.nlst(), [name])
                self.assertEqual([n for n, _ in f.mlsd()], [name])
                listed = []
                f.retrlines("LIST", listed.append)
                self.assertEqual(len(listed), 1)
                self.assertTrue(listed[0].endswith(" " + name), listed)
                out = io.BytesIO()
                f.retrbinary("RETR " + name, out.write)
                self.assertEqual(out.getvalue(), b"names\r\n")
                f.quit()
                # The file system holds the name in UTF-8, whatever the client's code page.
                self.assertEqual(os.listdir(os.fsencode(s.storage)), [name.encode()])
                with open(os.path.join(s.storage, name), "rb") as stored:
                    self.assertEqual(stored.read(), b"names\r\n")

    def test_lftp_round_trip_of_a_tree(self):
        for acp, (_, utf8_on, charset) in CODE_PAGES.items():
            with self.subTest(acp=acp):
                s = self.serve(acp)
                local = Scratch()
                self.addCleanup(local.close)
                make_tree(local.path("up"))
                told = "set ftp:charset %s; " % charset if charset else ""
                script = ("set ftp:ssl-allow no; set net:max-retries 1; set net:timeout 10; %s"
                          "open -u bob,Secret ftp://127.0.0.1:%d/; mirror -R %s /; cls -1; "
                          "mirror / %s; bye" % (told, s.port, local.path("up"), local.path("down")))
                r = subprocess.run(["lftp", "-c", script], capture_output=True, timeout=300,
                                   env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
                self.assertEqual(read_tree(s.storage), TREE)
                self.assertEqual(read_tree(local.path("down")), TREE)
                listed = r.stdout.decode("utf-8").splitlines()
                self.assertEqual(sorted(listed), sorted({n.split("/")[0] + ("/" if "/" in n else "")
                                                         for n in TREE}))
                s.stop()
                # lftp asks by itself, and turns UTF-8 on only where it is listed.
                self.assertIn("FEAT", s.log)
                self.assertEqual("OPTS UTF8 ON" in s.log, acp != "936")
                if acp != "936":
                    self.assertIn(utf8_on[4:], s.log)

    def test_curl(self):
        for acp, (features, utf8_on, _) in CODE_PAGES.items():
            with self.subTest(acp=acp):
                s = self.serve(acp)
                with open(os.path.join(s.storage, "\u6587\u4ef6.txt"), "wb") as f:
                    f.write(b"curl\r\n")
                url = "ftp://bob:Secret@127.0.0.1:%d/" % s.port
                base = ["curl", "-sS", "-v", "--max-time", "30"]
                r = subprocess.run(base + ["-Q", "FEAT", "-Q", "OPTS UTF8 ON", url],
                                   capture_output=True, timeout=60)
                replies = r.stderr.decode("utf-8", "replace").splitlines()
                for line in features:
                    self.assertIn("< " + line, replies)
                self.assertIn("< " + utf8_on, replies)
                # curl takes a 5xx reply to a quoted command as a failure.
                self.assertEqual(r.returncode, 0 if acp != "936" else 21)
                # The URL's names percent-encoded in the client's charset, as curl users write
                # them: up, down, and listed as LIST, NLST and the file system show them.
                charset = "gbk" if acp == "936" else "utf-8"
                quoted = lambda name: urllib.parse.quote(name.encode(charset))  # noqa: E731
                got = subprocess.run(base + [url + quoted("\u6587\u4ef6.txt")],
                                     capture_output=True, timeout=60)
                self.assertEqual(got.stdout, b"curl\r\n")
                up = os.path.join(s.dir, "up.txt")
                with open(up, "wb") as f:
                    f.write(b"up\r\n")
                sent = "\u4e0a\u4f20 \u00e9.txt"
                subprocess.run(base + ["-T", up, url + quoted(sent)], check=True,
                               capture_output=True, timeout=60)
                got = subprocess.run(base + [url + quoted(sent)], capture_output=True, timeout=60)
                self.assertEqual(got.stdout, b"up\r\n")
                names = subprocess.run(base + ["-l", url], capture_output=True, timeout=60)
                self.assertEqual(sorted(names.stdout.decode(charset).splitlines()),
                                 sorted(["\u6587\u4ef6.txt", sent]))
                lines = subprocess.run(base + [url], capture_output=True, timeout=60)
                self.assertEqual(sorted(line.split(None, 8)[8] for line in
                                        lines.stdout.decode(charset).splitlines()),
                                 sorted(["\u6587\u4ef6.txt", sent]))
                self.assertEqual(sorted(os.listdir(os.fsencode(s.storage))),
                                 sorted([n.encode() for n in ("\u6587\u4ef6.txt", sent)]))


if __name__ == "__main__":
    unittest.main()
