"""Python's ftplib switching between passive and active mode in one session (set_pasv): every
transfer must use the mode the client chose last."""

import ftplib
import io
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, utf8_server  # noqa: E402

# Well under the server's 10-second wait for a data connection: a transfer that goes the wrong
# way fails fast instead of after that wait.
CLIENT_TIMEOUT = 5


class FtplibModes(unittest.TestCase):
    def setUp(self):
        self.server = utf8_server()
        self.f = ftplib.FTP()
        self.f.connect("127.0.0.1", self.server.port, timeout=CLIENT_TIMEOUT)
        self.f.login("bob", "Secret")

    def tearDown(self):
        self.f.close()
        self.server.close()

    def retrieve(self, name):
        out = io.BytesIO()
        self.assertEqual(self.f.retrbinary("RETR " + name, out.write), "226 Transfer complete.")
        return out.getvalue()

    def upload_tree(self):
        parts = [name.split("/") for name in TREE]
        for folder in sorted({"/".join(p[:i]) for p in parts for i in range(1, len(p))}):
            self.f.mkd(folder)
        for name, data in TREE.items():
            self.f.storbinary("STOR " + name, io.BytesIO(data))

    def test_passive_active_passive(self):
        self.f.set_pasv(True)
        self.upload_tree()
        self.assertEqual({n: self.retrieve(n) for n in TREE}, TREE)

        self.f.set_pasv(False)
        self.assertEqual({n: self.retrieve(n) for n in TREE}, TREE)
        self.f.cwd("donn\u00e9es \u6587\u4ef6")
        self.assertEqual(sorted(self.f.nlst()), ["blob 64k.bin", "\u6587\u4ef6.txt"])
        self.f.cwd("/")
        self.f.storbinary("STOR active.bin", io.BytesIO(b"a" * 70000))
        self.assertEqual(self.retrieve("active.bin"), b"a" * 70000)

        self.f.set_pasv(True)
        self.assertEqual({n: self.retrieve(n) for n in TREE}, TREE)
        self.f.cwd("with space")
        lines = []
        self.f.retrlines("LIST", lines.append)
        self.assertEqual([line[59:] for line in lines], ["sub dir"])
        self.f.cwd("/")

        # And back once more, with a PORT for every transfer.
        self.f.set_pasv(False)
        self.assertEqual(self.retrieve("readme.txt"), TREE["readme.txt"])


if __name__ == "__main__":
    unittest.main()
