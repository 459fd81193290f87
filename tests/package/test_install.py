"""`make install`'s rules: exactly the expected files below PREFIX and DESTDIR, units that name the
installed program and pass systemd's checks, icons of the sizes their folders say, readable manual
pages."""

import gzip
import os
import shutil
import struct
import unittest

from package_support import (ICON_SIZES, ScratchDir, expected_files, files_under, install, run)


def unit_exec_start(path):
    with open(path, encoding="utf-8") as f:
        return [line.split("=", 1)[1].strip() for line in f if line.startswith("ExecStart=")]


class Install(unittest.TestCase):
    def test_destdir_holds_exactly_the_installation(self):
        for prefix in ("/usr/local", "/usr", "/opt/vorsend"):
            with self.subTest(prefix), ScratchDir() as root:
                install(prefix, destdir=root)
                self.assertEqual(files_under(root), expected_files(prefix))
                for kind in ("system", "user"):
                    unit = os.path.join(root, prefix.strip("/"), "lib/systemd", kind,
                                        "vorsendd.service")
                    self.assertEqual(unit_exec_start(unit), [prefix + "/bin/vorsendd"])

    def test_icons_have_their_folders_size(self):
        with ScratchDir() as root:
            install("/usr", destdir=root)
            for size in ICON_SIZES:
                with self.subTest(size):
                    path = os.path.join(root, "usr/share/icons/hicolor/%dx%d/apps/vorsend.png"
                                        % (size, size))
                    with open(path, "rb") as f:
                        head = f.read(33)
                    self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                    width, height, depth, colour = struct.unpack(">IIBB", head[16:26])
                    self.assertEqual((width, height, depth, colour), (size, size, 8, 6))  # RGBA

    def test_installed_manual_pages_are_readable(self):
        with ScratchDir() as root:
            install("/usr", destdir=root)
            for page in ("man1/vorsend.1.gz", "man8/vorsendd.8.gz"):
                with self.subTest(page):
                    path = os.path.join(root, "usr/share/man", page)
                    with gzip.open(path, "rt", encoding="utf-8") as f:
                        self.assertTrue(f.read().startswith(".TH "))
                    r = run(["man", "-l", path], env=dict(os.environ, LC_ALL="C.UTF-8"))
                    self.assertEqual((r.returncode, r.stderr), (0, ""))

    @unittest.skipIf(shutil.which("systemd-analyze") is None, "systemd-analyze not installed")
    def test_units_pass_systemd_verify(self):
        # Installed for real into a scratch prefix, so that ExecStart's program exists; the
        # installed pages answer the units' Documentation= links.
        with ScratchDir() as prefix:
            install(prefix)
            runtime = os.path.join(prefix, "runtime")
            os.mkdir(runtime, 0o700)
            env = dict(os.environ, MANPATH=os.path.join(prefix, "share/man"),
                       XDG_RUNTIME_DIR=runtime)
            for kind, args in (("system", []), ("user", ["--user"])):
                with self.subTest(kind):
                    unit = os.path.join(prefix, "lib/systemd", kind, "vorsendd.service")
                    r = run(["systemd-analyze", "verify"] + args + [unit], env=env)
                    self.assertEqual((r.returncode, r.stdout + r.stderr), (0, ""))


if __name__ == "__main__":
    unittest.main()
