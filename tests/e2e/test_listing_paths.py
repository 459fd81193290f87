"""LIST and NLST with a path argument, against a real vorsendd: ls options skipped, a folder's
entries, a file's own line, a pattern in its folder, nothing for what does not exist, and NLST
names that RETR takes back as they stand."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import Raw, Server, received_data  # noqa: E402

GBK = lambda s: s.encode("gbk").decode("latin-1")  # noqa: E731
EMPTY_150 = re.compile(r"^150 Opening ASCII mode data connection for .*\(0 bytes\)\.$")

# Under /t: the listings below never see the storage root.
FILES = {"top.txt": b"top", "\u6587\u4ef6.txt": b"wen", "sub/a.txt": b"aaa", "sub/b.log": b"bb",
         "with space/x y.txt": b"xy"}
FOLDERS = ["sub/inner", "with space"]
SUB = ["a.txt", "b.log", "inner"]


class ListingPaths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = Server(acp="936")
        root = os.path.join(cls.s.storage, "t")
        for folder in FOLDERS:
            os.makedirs(os.path.join(root, folder))
        for name, data in FILES.items():
            with open(os.path.join(root, name), "wb") as f:
                f.write(data)
        os.symlink("/etc", os.path.join(root, "etc_link"))
        cls.c = Raw(cls.s.port)
        cls.c.login()

    @classmethod
    def tearDownClass(cls):
        cls.c.close()
        cls.s.close()

    def listing(self, command):
        """(150 reply, listed lines) of one listing command."""
        data = self.c.pasv_data()
        first = self.c.cmd(command)
        self.assertTrue(first.startswith("150 "), "%s: %s" % (command, first))
        got = received_data(data)
        data.close()
        self.assertEqual(self.c.reply(), "226 Transfer complete.", command)
        lines = got.decode("latin-1").split("\r\n")
        self.assertEqual(lines[-1], "", command)
        return first, lines[:-1]

    def names(self, command, cwd="/t"):
        self.assertEqual(self.c.cmd("CWD " + cwd), "250 CWD command successful.")
        first, lines = self.listing(command)
        if not lines:
            self.assertRegex(first, EMPTY_150, command)
        return sorted(lines)

    def test_nlst_names_come_with_the_folder_as_written(self):
        cases = [
            ("NLST sub", ["sub/" + n for n in SUB]),
            ("NLST sub/", ["sub/" + n for n in SUB]),
            ("NLST sub\\", ["sub\\" + n for n in SUB]),
            ("NLST /t/sub", ["/t/sub/" + n for n in SUB]),
            ("NLST -a sub", ["sub/" + n for n in SUB]),
            ("NLST -a -l sub", ["sub/" + n for n in SUB]),
            ("NLST sub/a.txt", ["sub/a.txt"]),
            ("NLST sub/a.txt/", ["sub/a.txt"]),
            ("NLST sub/*.txt", ["sub/a.txt"]),
            ("NLST sub/?.*", ["sub/a.txt", "sub/b.log"]),
            ("NLST *.TXT", sorted(["top.txt", GBK("\u6587\u4ef6.txt")])),
            ("NLST with space", ["with space/x y.txt"]),
            ("NLST " + GBK("\u6587\u4ef6.txt"), [GBK("\u6587\u4ef6.txt")]),
            ("NLST", sorted(["etc_link", "sub", "top.txt", "with space", GBK("\u6587\u4ef6.txt")])),
            ("NLST -la", sorted(["etc_link", "sub", "top.txt", "with space", GBK("\u6587\u4ef6.txt")])),
            ("NLST missing", []),
            ("NLST sub/missing/*", []),
            ("NLST sub/*.none", []),
            ("NLST etc_link", []),
            ("NLST etc_link/*", []),
            ("NLST ../../../etc", []),
            ("NLST " + "d" * 300, []),
        ]
        for command, expected in cases:
            self.assertEqual(self.names(command), expected, command)
        self.assertEqual(self.names("NLST .", cwd="/t/sub"), ["./" + n for n in SUB])
        self.assertEqual(self.names("NLST ../sub", cwd="/t/sub"), ["../sub/" + n for n in SUB])
        self.assertEqual(self.names("NLST inner", cwd="/t/sub"), [])
        self.assertEqual(self.names("NLST", cwd="/t/sub/inner"), [])

    def test_every_nlst_name_goes_back_to_retr(self):
        for command in ("NLST sub/*.txt", "NLST /t/with space", "NLST sub/b.log", "NLST *.txt"):
            for name in self.names(command):
                self.assertEqual(self.c.cmd("TYPE I"), "200 Type set to I")
                data = self.c.pasv_data()
                self.assertTrue(self.c.cmd("RETR " + name).startswith("150 "), name)
                got = received_data(data)
                data.close()
                self.assertEqual(self.c.reply(), "226 Transfer complete.")
                relative = os.path.relpath(os.path.join("/t", name.encode("latin-1").decode("gbk")), "/t")
                self.assertEqual(got, FILES[relative], name)

    def test_list_lines_of_a_folder_a_file_and_a_pattern(self):
        # The columns are counted in characters: the owner and group texts take two bytes a
        # character in the code page.
        wide = lambda line: line.encode("latin-1").decode("gbk")  # noqa: E731
        names = lambda lines: sorted(wide(line)[59:] for line in lines)  # noqa: E731
        for command in ("LIST sub", "LIST -la sub", "LIST -la  sub/", "LIST /t/sub"):
            self.assertEqual(names(self.names(command)), SUB, command)
        one = [wide(line) for line in self.names("LIST sub/a.txt")]
        self.assertEqual(len(one), 1)
        self.assertTrue(one[0].startswith("-rw-rw-rw-   1 "), one[0])
        self.assertEqual(one[0][35:46], " " * 9 + "3 ", "the size right-aligned in its column")
        self.assertEqual(one[0][59:], "a.txt", "a file's line carries its name alone")
        self.assertEqual(names(self.names("LIST sub/*.log")), ["b.log"])
        self.assertTrue(self.names("LIST sub/inner*")[0].startswith("drwxrwxrwx"))
        self.assertEqual(names(self.names("LIST with space")), ["x y.txt"])
        self.assertEqual(self.names("LIST nothing/here"), [])
        self.assertEqual(self.names("LIST " + "/".join(["d" * 60] * 8)), [])
        self.assertEqual(names(self.names("LIST ..", cwd="/t/sub")), sorted(
            ["etc_link", "sub", "top.txt", "with space", "\u6587\u4ef6.txt"]))
        self.assertEqual(names(self.names("LIST")), names(self.names("LIST -l")))


if __name__ == "__main__":
    unittest.main()
