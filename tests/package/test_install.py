"""`make install`'s rules: exactly the expected files below PREFIX and DESTDIR, units that name the
installed program and pass systemd's checks, icons of the sizes their folders say, readable manual
pages."""

import gzip
import os
import shutil
import struct
import unittest

from package_support import (BUILD_DIR, ICON_SIZES, ScratchDir, expected_files, files_under,
                             install, run)


def install_into_read_only(folder, prefix, destdir=None):
    """`cmake --install` while `folder` is read-only: a read-only bind mount of its own for root
    (whom file modes do not stop), the folder's mode for anyone else. None where the mount
    cannot be made."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    install_cmd = ["cmake", "--install", BUILD_DIR, "--prefix", prefix]
    if os.geteuid() != 0:
        os.chmod(folder, 0o555)
        try:
            return run(install_cmd, env=env)
        finally:
            os.chmod(folder, 0o755)
    if shutil.which("unshare") is None:
        return None
    script = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" || exit 99; exec "$@"'
    r = run(["unshare", "--mount", "sh", "-c", script, folder] + install_cmd, env=env)
    return None if r.returncode == 99 else r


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

    def test_read_only_target_fails_with_the_reason_and_writes_nothing(self):
        # A prefix (or DESTDIR) on a read-only file system: the install stops with a failing
        # status and names the folder it could not make, leaving the target as it was.
        for case in ("prefix", "destdir"):
            with self.subTest(case), ScratchDir() as dir:
                target = os.path.join(dir, "ro")
                os.mkdir(target)
                if case == "prefix":
                    r = install_into_read_only(target, os.path.join(target, "usr"))
                else:
                    r = install_into_read_only(target, "/usr", destdir=target)
                if r is None:
                    self.skipTest("no read-only mount here")
                self.assertNotEqual(r.returncode, 0)
                self.assertIn("cannot create directory: %s/usr/" % target, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertEqual(os.listdir(target), [])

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
            for page in ("man1/vorsend.1.gz", "man8/vorsendd.8.gz", "man8/vorsendctl.8.gz"):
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
