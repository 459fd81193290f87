"""The Debian package CPack builds: its dependencies are the build's real runtime libraries and a
CJK font, it holds the installation under /usr, and the vorsendd and the vorsend unpacked from it
each serve a real FTP client."""

import ftplib
import io
import os
import re
import socket
import subprocess
import sys
import time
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

    @unittest.skipUnless(HAS_WINDOW, "the build has no window program")
    def test_unpacked_window_program_serves_a_client(self):
        # The window on Qt's offscreen platform, starting the server as it opens.
        with ScratchDir() as device:
            os.makedirs(os.path.join(device, "storage"))
            port = harness.free_port()
            with open(os.path.join(device, "registry.reg"), "w", encoding="utf-8") as f:
                f.write(harness.hive_text({"port": port, "autolisten": 1}))
            env = dict(os.environ, VORSEND_DEVICE_DIR=device, QT_QPA_PLATFORM="offscreen",
                       XDG_RUNTIME_DIR=device)
            errors = os.path.join(device, "stderr")
            with open(errors, "w") as f:
                program = subprocess.Popen([os.path.join(self.root, "usr/bin/vorsend")], env=env,
                                           stdout=subprocess.DEVNULL, stderr=f)
            try:
                if not wait_for_port(port, program):
                    with open(errors, encoding="utf-8", errors="replace") as f:
                        self.fail("the window's server did not start: " + f.read())
                ftp = ftplib.FTP()
                ftp.connect("127.0.0.1", port, timeout=harness.TIMEOUT)
                ftp.login()
                ftp.storbinary("STOR window.txt", io.BytesIO(b"from the window's server\n"))
                self.assertIn("window.txt", ftp.nlst())
                ftp.quit()
            finally:
                program.kill()
                program.wait()
            with open(os.path.join(device, "storage", "window.txt"), "rb") as f:
                self.assertEqual(f.read(), b"from the window's server\n")


def wait_for_port(port, program, timeout=20):
    """True once something accepts on the port, False if the program ends or time runs out."""
    deadline = time.time() + timeout
    while time.time() < deadline and program.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), 0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


if __name__ == "__main__":
    skip_without("cpack", "dpkg-deb", "dpkg-shlibdeps")
    unittest.main()
