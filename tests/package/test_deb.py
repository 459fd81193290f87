"""The Debian package CPack builds: its dependencies are the build's real runtime libraries and a
CJK font, it holds the installation under /usr, and the vorsendd unpacked from it serves a real
FTP client."""

import ftplib
import io
import os
import re
import sys
import unittest

from package_support import (BUILD_DIR, HAS_WINDOW, SOURCE_DIR, ScratchDir, expected_files, run,
                             skip_without)

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402


def build_package(out):
    # A package folder of its own keeps CPack's staging area apart from any other run.
    r = run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")])
    assert r.returncode == 0, r.stdout + r.stderr
    debs = [n for n in os.listdir(out) if n.endswith(".deb")]
    assert len(debs) == 1, debs
    return os.path.join(out, debs[0])


def field(deb, name):
    r = run(["dpkg-deb", "-f", deb, name])
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = ScratchDir()
        cls.dir = cls.scratch.__enter__()
        cls.deb = build_package(os.path.join(cls.dir, "out"))
        cls.root = os.path.join(cls.dir, "root")
        r = run(["dpkg-deb", "-x", cls.deb, cls.root])
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def test_depends_on_its_libraries_and_a_cjk_font(self):
        depends = [d.strip() for d in field(self.deb, "Depends").split(",")]
        self.assertIn("fonts-wqy-microhei | fonts-noto-cjk", depends)
        packages = {re.match(r"[a-z0-9.+-]+", d).group(0) for d in depends}
        wanted = {"libc6", "libstdc++6", "libargon2-1"}
        if HAS_WINDOW:
            wanted |= {"libqt6widgets6", "libqt6gui6", "libqt6core6"}
        self.assertLessEqual(wanted, packages)
        # Digests are made and checked by libargon2 alone.
        self.assertNotIn("libsodium23", packages)

    def test_holds_the_installation_under_usr(self):
        self.assertEqual(field(self.deb, "Package"), "vorsend")
        self.assertEqual(sorted(os.path.relpath(os.path.join(d, n), self.root)
                                for d, _, names in os.walk(self.root) for n in names),
                         expected_files("/usr"))

    def test_maintainer_scripts_are_shell_scripts(self):
        with ScratchDir() as control:
            self.assertEqual(run(["dpkg-deb", "-e", self.deb, control]).returncode, 0)
            for script in ("postinst", "postrm"):
                with self.subTest(script):
                    path = os.path.join(control, script)
                    self.assertTrue(os.access(path, os.X_OK))
                    self.assertEqual(run(["sh", "-n", path]).returncode, 0)

    def test_unpacked_server_serves_a_client(self):
        harness.VORSENDD = os.path.join(self.root, "usr/bin/vorsendd")
        payload = os.urandom(300000)
        with harness.Server() as server:
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", server.port, timeout=harness.TIMEOUT)
            ftp.login()
            ftp.storbinary("STOR sample.bin", io.BytesIO(payload))
            got = io.BytesIO()
            ftp.retrbinary("RETR sample.bin", got.write)
            self.assertEqual(got.getvalue(), payload)
            self.assertIn("sample.bin", ftp.nlst())
            ftp.quit()
            with open(os.path.join(server.storage, "sample.bin"), "rb") as f:
                self.assertEqual(f.read(), payload)
            self.assertEqual(server.stop(), 0)
            self.assertIn('"port"=dword:%08x' % server.port, server.hive())


if __name__ == "__main__":
    skip_without("cpack", "dpkg-deb", "dpkg-shlibdeps")
    unittest.main()
