"""The arm64 packages, cross-built on this machine (build_debs.py arm64), as a phone takes them:
both are arm64 packages of arm64 programs; their dependencies resolve from the arm64 archive in an
arm64 tree that holds nothing yet (apt's own resolver, simulated); and the programs unpacked from
them run under emulation (qemu-aarch64, the arm64 libraries of the machine's multiarch folders):
vorsendd serves a real client on loopback (login, upload, download, listing), and the window
program shows its control window on an X server (Xvfb) and serves from it. The window's
screenshot lands in the build's screenshots folder."""

import ftplib
import io
import os
import re
import subprocess
import sys
import time
import unittest

from package_support import (BUILD_DIR, SOURCE_DIR, ScratchDir, built_debs, deb_field, run,
                             skip_without)

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "scripts"))
from control_window_screens import png_of_xwd  # noqa: E402

ARCH = "arm64"
QEMU = "qemu-aarch64-static"
SCREENSHOTS = os.environ.get("VORSEND_SCREENSHOTS", os.path.join(BUILD_DIR, "screenshots"))
# The emulated programs run several times slower than the machine's own.
SLOW = 4


def emulated(program, folder):
    """A script that runs the arm64 program under qemu, as the program itself (the script execs
    qemu: signals and the process id are the program's)."""
    path = os.path.join(folder, os.path.basename(program) + "-emulated")
    with open(path, "w", encoding="utf-8") as f:
        f.write('#!/bin/sh\nexec %s -L / %s "$@"\n' % (QEMU, program))
    os.chmod(path, 0o755)
    return path


def apt_in_empty_tree(tree, *args):
    """apt-get of an arm64 system where nothing is installed yet, over the machine's package
    lists of that architecture; its own state and cache in `tree`."""
    status = os.path.join(tree, "status")
    open(status, "a").close()
    options = ["-o", "APT::Architecture=" + ARCH, "-o", "APT::Architectures::=" + ARCH,
               "-o", "Dir::State::status=" + status, "-o", "Dir::Cache=" + tree,
               "-o", "Debug::NoLocking=1"]
    return run(["apt-get", "-s", "--no-install-recommends"] + options + list(args))


class Arm64Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = built_debs(ARCH)
        cls.scratch = ScratchDir()
        cls.dir = cls.scratch.__enter__()
        cls.roots = {}
        for name, deb in cls.debs.items():
            cls.roots[name] = os.path.join(cls.dir, name)
            assert run(["dpkg-deb", "-x", deb, cls.roots[name]]).returncode == 0

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def program(self, package, name):
        return os.path.join(self.roots[package], "usr/bin", name)

    def test_both_packages_are_arm64_packages_of_arm64_programs(self):
        self.assertEqual(sorted(self.debs), ["vorsend", "vorsendd"])
        for package, programs in (("vorsendd", ("vorsendd", "vorsendctl")), ("vorsend", ("vorsend",))):
            with self.subTest(package):
                self.assertTrue(self.debs[package].endswith("_%s.deb" % ARCH))
                info = run(["dpkg-deb", "-I", self.debs[package]]).stdout
                self.assertIn(" Architecture: %s\n" % ARCH, info)
                self.assertEqual(deb_field(self.debs[package], "Architecture"), ARCH)
            for name in programs:
                with self.subTest(package, program=name):
                    header = run(["readelf", "-h", self.program(package, name)]).stdout
                    self.assertRegex(header, r"Machine:\s+AArch64")

    def test_dependencies_resolve_in_an_empty_arm64_tree(self):
        with ScratchDir() as tree:
            r = apt_in_empty_tree(tree, "install", self.debs["vorsendd"], self.debs["vorsend"])
            self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr)
            installs = [l.split()[1] for l in r.stdout.splitlines() if l.startswith("Inst ")]
            for package in ("vorsendd", "vorsend", "libc6", "libqt6widgets6", "libargon2-1"):
                with self.subTest(package):
                    self.assertIn(package, installs)
            # Every package apt would install is an arm64 one or one of every architecture.
            # ("Inst NAME (VERSION ORIGIN [ARCH])", with apt's list of what it breaks after it.)
            foreign = [l for l in r.stdout.splitlines() if l.startswith("Inst ")
                       and not re.search(r"\[(%s|all)\]\)" % ARCH, l)]
            self.assertEqual(foreign, [])

    def test_emulated_server_serves_a_real_client(self):
        with ScratchDir() as folder:
            harness.VORSENDD = emulated(self.program("vorsendd", "vorsendd"), folder)
            harness.TIMEOUT *= SLOW
            try:
                self.serve_a_client()
            finally:
                harness.TIMEOUT //= SLOW

    def serve_a_client(self):
        with harness.Server({"anonym": 1}) as server:
            payload = os.urandom(3 * 65535 + 17)
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", server.port, timeout=harness.TIMEOUT)
            ftp.login()
            ftp.storbinary("STOR phone.bin", io.BytesIO(payload))
            got = io.BytesIO()
            ftp.retrbinary("RETR phone.bin", got.write)
            self.assertEqual(got.getvalue(), payload)
            listing = []
            ftp.retrlines("LIST", listing.append)
            self.assertEqual(len(listing), 1)
            self.assertIn(" %d " % len(payload), listing[0])
            self.assertTrue(listing[0].endswith(" phone.bin"))
            self.assertEqual(ftp.nlst(), ["phone.bin"])
            ftp.quit()
            with open(os.path.join(server.storage, "phone.bin"), "rb") as f:
                self.assertEqual(f.read(), payload)
            self.assertEqual(server.stop(), 0)

    def test_emulated_window_shows_its_control_window_and_serves(self):
        skip_without("Xvfb", "xwd", "xdotool")
        with ScratchDir() as device:
            os.makedirs(os.path.join(device, "storage"))
            port = harness.free_port()
            with open(os.path.join(device, "registry.reg"), "w", encoding="utf-8") as f:
                f.write(harness.hive_text({"port": port, "autolisten": 1, "poweron": 0}))
            with XServer("240x320") as x:
                env = dict(os.environ, VORSEND_DEVICE_DIR=device, QT_QPA_PLATFORM="xcb",
                           DISPLAY=x.display, XDG_RUNTIME_DIR=device)
                env.pop("WAYLAND_DISPLAY", None)
                errors = open(os.path.join(device, "stderr"), "w")
                program = subprocess.Popen(
                    [QEMU, "-L", "/", self.program("vorsend", "vorsend")], env=env,
                    stdout=subprocess.DEVNULL, stderr=errors)
                try:
                    self.assertTrue(wait_for_window(x.display, program),
                                    "no control window: " + read(errors.name))
                    ftp = connect(port, program)
                    ftp.login()
                    ftp.storbinary("STOR window.txt", io.BytesIO(b"from the phone's window\n"))
                    self.assertEqual(ftp.nlst(), ["window.txt"])
                    ftp.quit()
                    time.sleep(1)  # the window's next refresh shows the transfer
                    picture = screenshot(x.display, "vorsend-arm64-window.png")
                    # The control window covers the screen: the picture is no bare background.
                    self.assertGreater(distinct_colours(picture), 8)
                finally:
                    program.terminate()
                    program.wait(30 * SLOW)
                    errors.close()
                self.assertEqual(program.returncode, 0, read(errors.name))


class XServer:
    """An Xvfb of the given size on a display of its own."""

    def __init__(self, size):
        self.size = size

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.size + "x24", "-dpi", "96",
             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            self.display = ":" + f.readline().strip()
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)


def wait_for_window(display, program, timeout=30 * SLOW):
    deadline = time.time() + timeout
    while time.time() < deadline and program.poll() is None:
        r = run(["xdotool", "search", "--onlyvisible", "--name", "Brivo FTP"],
                env=dict(os.environ, DISPLAY=display))
        if r.stdout.strip():
            return True
        time.sleep(0.5)
    return False


def connect(port, program, timeout=30 * SLOW):
    deadline = time.time() + timeout
    while True:
        try:
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", port, timeout=harness.TIMEOUT * SLOW)
            return ftp
        except OSError:
            if time.time() > deadline or program.poll() is not None:
                raise
            time.sleep(0.2)


def screenshot(display, name):
    xwd = subprocess.run(["xwd", "-root", "-silent"], env=dict(os.environ, DISPLAY=display),
                         check=True, stdout=subprocess.PIPE).stdout
    os.makedirs(SCREENSHOTS, exist_ok=True)
    with open(os.path.join(SCREENSHOTS, name), "wb") as f:
        f.write(png_of_xwd(xwd))
    return xwd


def distinct_colours(xwd):
    """The number of distinct pixel values of a 32-bit xwd dump (its header skipped)."""
    header_size, colours = int.from_bytes(xwd[0:4], "big"), int.from_bytes(xwd[76:80], "big")
    pixels = xwd[header_size + 12 * colours:]
    return len({pixels[i:i + 4] for i in range(0, len(pixels), 4)})


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


if __name__ == "__main__":
    skip_without("dpkg-deb", "readelf", "apt-get", QEMU)
    unittest.main()
