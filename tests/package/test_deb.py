"""The Debian packages debhelper builds: vorsendd (the server, vorsendctl, the units) with no GUI
library among its dependencies and vorsend (the window program) with Qt and a CJK font; together
they hold the installation. The maintainer scripts enable, start, stop and purge the service
through the systemd helpers, a purge keeps what clients stored, and the vorsendd and vorsendctl
unpacked from the package serve a real client once an account is added, nobody before."""

import ftplib
import gzip
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import unittest

from package_support import (HAS_WINDOW, SOURCE_DIR, ScratchDir, built_debs, deb_field, deb_files,
                             expected_files, run, skip_without)

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402

UNIT = "vorsendd.service"


def depends(deb, field="Depends"):
    """The package names of a relation field (alternatives included)."""
    text = deb_field(deb, field)
    return {re.match(r"[a-z0-9.+-]+", alt.strip()).group(0)
            for item in text.split(",") if item.strip() for alt in item.split("|")}


def project_version():
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r"project\(vorsend VERSION ([0-9.]+)", f.read()).group(1)


def server_file(path):
    """Whether a file of the installation belongs to the vorsendd package."""
    return (path in ("usr/bin/vorsendd", "usr/bin/vorsendctl")
            or path.startswith(("usr/lib/systemd/", "usr/share/man/man8/", "usr/share/doc/vorsendd/")))


def packaged_path(path):
    # Debian keeps system units in /lib/systemd/system.
    return path.replace("usr/lib/systemd/system/", "lib/systemd/system/")


def control_files(deb, into):
    assert run(["dpkg-deb", "-e", deb, into]).returncode == 0
    return {n: open(os.path.join(into, n), encoding="utf-8").read() for n in os.listdir(into)}


def maintainer_script(folder, name, action):
    """A shell line that runs one of vorsendd's maintainer scripts as dpkg does."""
    return ("DPKG_MAINTSCRIPT_PACKAGE=vorsendd DPKG_MAINTSCRIPT_NAME=%s %s/%s %s"
            % (name, folder, name, action))


def connect(port):
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", port, timeout=harness.TIMEOUT)
    return ftp


def vorsendctl(root, device, *args, stdin=None):
    return run([os.path.join(root, "usr/bin/vorsendctl"), "--device-dir", device] + list(args),
               input=stdin)


class DebianPackages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = built_debs()
        cls.scratch = ScratchDir()
        cls.dir = cls.scratch.__enter__()
        cls.roots = {}
        for name, deb in cls.debs.items():
            cls.roots[name] = os.path.join(cls.dir, name)
            assert run(["dpkg-deb", "-x", deb, cls.roots[name]]).returncode == 0

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def test_the_two_packages_hold_the_installation_between_them(self):
        self.assertEqual(sorted(self.debs), ["vorsend", "vorsendd"])
        installed = expected_files("/usr")
        for name, belongs in (("vorsendd", True), ("vorsend", False)):
            with self.subTest(name):
                wanted = [packaged_path(p) for p in installed if server_file(p) == belongs]
                wanted += ["usr/share/doc/%s/%s" % (name, n) for n in ("changelog.gz", "copyright")]
                self.assertEqual(deb_files(self.debs[name]), sorted(wanted))

    def test_server_package_is_an_ftp_server_without_a_gui_library(self):
        deb = self.debs["vorsendd"]
        packages = depends(deb)
        self.assertLessEqual({"libc6", "libstdc++6", "libargon2-1"}, packages)
        gui = {p for p in packages if re.match(r"lib(qt|x11|xcb|gl|egl|wayland|gtk)|fonts-", p)}
        self.assertEqual(gui, set())
        for field in ("Provides", "Conflicts", "Replaces"):
            with self.subTest(field):
                self.assertEqual(deb_field(deb, field), "ftp-server")
        for program in ("vorsendd", "vorsendctl"):
            with self.subTest(program):
                r = run(["readelf", "-d", os.path.join(self.roots["vorsendd"], "usr/bin", program)])
                needed = re.findall(r"\(NEEDED\).*\[(.*)\]", r.stdout)
                self.assertIn("libargon2.so.1", needed)
                self.assertEqual([n for n in needed if "Qt" in n], [])

    def test_window_package_depends_on_qt_and_a_cjk_font(self):
        deb = self.debs["vorsend"]
        self.assertLessEqual({"libqt6widgets6", "libqt6gui6", "libqt6core6", "libqt6dbus6",
                              "libargon2-1"}, depends(deb))
        self.assertIn("fonts-wqy-microhei | fonts-noto-cjk", deb_field(deb, "Depends"))
        # The window program has the engine inside; it needs no vorsendd.
        self.assertNotIn("vorsendd", depends(deb))
        self.assertEqual(depends(deb, "Recommends"), {"qt6-wayland", "xdg-utils"})

    def test_what_the_programs_and_pages_name_is_installed(self):
        # Every file of the packages that vorsendd's usage, the manual pages or the README name:
        # the README and its pictures, the help file, the units, the desktop entries.
        files = {"/" + f for deb in self.debs.values() for f in deb_files(deb)}
        texts = {"vorsendd --help": run([os.path.join(self.roots["vorsendd"], "usr/bin/vorsendd"),
                                          "--help"]).stdout}
        for page in [f for f in files if f.startswith("/usr/share/man/")]:
            with gzip.open(self.installed(page), "rt", encoding="utf-8") as f:
                texts[page] = re.sub(r"\\f[BIRP]", "", f.read()).replace("\\-", "-")
        named = set()
        for source, text in texts.items():
            for path in re.findall(r"(?<![\w/.~-])((?:/usr|/lib)/[\w./-]*vorsend[\w./-]*\w)", text):
                named.add(path)
                with self.subTest(source=source, path=path):
                    self.assertIn(path, files)
        self.assertIn("/usr/share/doc/vorsendd/README.md", named)
        self.assertIn("/usr/share/vorsend/vorsend.htm", named)
        # The window program's README has the pictures it shows beside it; the server's package
        # carries no picture of a window.
        readme = "/usr/share/doc/vorsend/README.md"
        with open(self.installed(readme), encoding="utf-8") as f:
            pictures = re.findall(r"\]\((docs/[^)]+\.png)\)", f.read())
        self.assertGreater(len(pictures), 10)
        window_files = {"/" + f for f in deb_files(self.debs["vorsend"])}
        for picture in pictures:
            with self.subTest(picture=picture):
                self.assertIn(os.path.join(os.path.dirname(readme), picture), window_files)
        self.assertIn("/usr/share/doc/vorsendd/README.md", files)
        self.assertEqual([f for f in deb_files(self.debs["vorsendd"]) if f.endswith(".png")], [])

    def installed(self, path):
        """Where an absolute path of either package is in the unpacked roots."""
        for root in self.roots.values():
            if os.path.exists(root + path):
                return root + path
        self.fail("%s is in neither package" % path)

    def test_both_packages_carry_the_mit_licence(self):
        with open(os.path.join(SOURCE_DIR, "LICENSE"), encoding="utf-8") as f:
            licence = f.read()
        self.assertTrue(licence.startswith("MIT License\n"))
        grant = " ".join(licence.split("Permission is hereby granted")[1].split())
        for name in self.debs:
            with self.subTest(name):
                with open(self.installed("/usr/share/doc/%s/copyright" % name), encoding="utf-8") as f:
                    text = f.read()
                self.assertIn("License: Expat", text)
                self.assertIn(grant, " ".join(text.replace("\n .\n", "\n").split()))

    def test_versions_are_the_projects(self):
        r = run(["dpkg-parsechangelog", "-l", os.path.join(SOURCE_DIR, "debian/changelog"),
                 "-SVersion"])
        self.assertEqual(r.stdout.strip(), project_version())
        for name, deb in self.debs.items():
            with self.subTest(name):
                self.assertEqual(deb_field(deb, "Version"), project_version())
        r = run([os.path.join(self.roots["vorsendd"], "usr/bin/vorsendd"), "--version"])
        self.assertEqual(r.stdout, "vorsendd %s\n" % project_version())

    def test_maintainer_scripts_enable_start_stop_and_purge_the_service(self):
        with ScratchDir() as into:
            scripts = control_files(self.debs["vorsendd"], into)
            for script in ("postinst", "prerm", "postrm"):
                with self.subTest(script, check="sh -n"):
                    self.assertEqual(run(["sh", "-n", os.path.join(into, script)]).returncode, 0)
        wanted = {
            "postinst": ["deb-systemd-helper enable '%s'" % UNIT,
                         "deb-systemd-invoke $_dh_action '%s'" % UNIT, "_dh_action=restart",
                         "_dh_action=start"],
            "prerm": ["deb-systemd-invoke stop '%s'" % UNIT],
            "postrm": ["deb-systemd-helper purge '%s'" % UNIT, "systemctl --system daemon-reload"],
        }
        for script, calls in wanted.items():
            with self.subTest(script):
                for call in calls:
                    self.assertIn(call, scripts[script])
        self.assertNotIn("#DEBHELPER#", scripts["postrm"])

    def test_installation_enables_the_service_and_a_purge_leaves_only_what_clients_stored(self):
        # The package's own scripts, run as dpkg runs them (configure; remove; purge) in a mount
        # namespace whose /etc/systemd, /var/lib, /run/systemd and unit folders are empty tmpfs,
        # with the package's units in them; no systemd is seen there, so nothing is started. The device
        # directory is the one systemd leaves (DynamicUser=: a folder in /var/lib/private and a
        # link to it), or a plain folder (vorsendctl --system before the service's first start).
        if os.geteuid() != 0 or shutil.which("unshare") is None:
            self.skipTest("needs root and unshare for folders of its own")
        root = self.roots["vorsendd"]
        wants = "/etc/systemd/system/multi-user.target.wants/" + UNIT
        with ScratchDir() as into:
            control_files(self.debs["vorsendd"], into)
            cases = [  # (name, linked through /var/lib/private, a stored file, what stays)
                ("linked, with a stored file", True, True,
                 ["private/vorsend/storage/kept.txt", "vorsend"]),
                ("linked, empty storage", True, False, []),
                ("plain folder, with a stored file", False, True, ["vorsend/storage/kept.txt"]),
                ("plain folder, empty storage", False, False, []),
            ]
            for name, linked, stored, stays in cases:
                with self.subTest(name):
                    folder = "/var/lib/private/vorsend" if linked else "/var/lib/vorsend"
                    steps = ["for d in /etc/systemd /var/lib /lib/systemd/system "
                             "/usr/lib/systemd/user; do mount -t tmpfs tmpfs $d || exit 99; done",
                             # Where systemd runs, the scripts would start and stop the real
                             # service: its runtime folder is hidden, as on a machine without it.
                             "[ ! -d /run/systemd ] || mount -t tmpfs tmpfs /run/systemd",
                             "cp %s/lib/systemd/system/%s /lib/systemd/system/" % (root, UNIT),
                             "cp %s/usr/lib/systemd/user/%s /usr/lib/systemd/user/" % (root, UNIT),
                             maintainer_script(into, "postinst", "configure"),
                             "echo enabled: $(readlink %s)" % wants,
                             "ls -A /etc/systemd/user 2>/dev/null | sed 's/^/user: /'",
                             "mkdir -p %s/storage %s/program" % (folder, folder),
                             "echo hive > %s/registry.reg" % folder,
                             "echo old > %s/registry.reg.bad-1" % folder,
                             "echo 1 > %s/lock" % folder,
                             "echo list > %s/program/vorsend.1" % folder,
                             "mkdir -p %s/tls" % folder,
                             "echo key > %s/tls/key.pem" % folder,
                             "echo chain > %s/tls/cert.pem" % folder]
                    if linked:
                        steps.append("ln -s private/vorsend /var/lib/vorsend")
                    if stored:
                        steps.append("echo kept > %s/storage/kept.txt" % folder)
                    steps += [maintainer_script(into, "prerm", "remove"),
                              maintainer_script(into, "postrm", "remove"),
                              "echo after remove: $(readlink %s)" % wants,
                              maintainer_script(into, "postrm", "purge"),
                              "if [ -e %s ] || [ -L %s ]; then echo left: the enable link; fi"
                              % (wants, wants),
                              "cd /var/lib && find . -mindepth 1 \\( -type f -o -type l \\) "
                              "-not -path './systemd/*' | sed 's/^..//; s/^/left: /' | sort"]
                    r = run(["unshare", "--mount", "--propagation", "private", "sh", "-ec",
                             "\n".join(steps)])
                    if r.returncode == 99:
                        self.skipTest("no tmpfs mount here")
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    lines = r.stdout.splitlines()
                    self.assertIn("enabled: /lib/systemd/system/" + UNIT, lines, r.stderr)
                    self.assertIn("after remove: /lib/systemd/system/" + UNIT, lines)
                    self.assertEqual([l for l in lines if l.startswith("user: ")], [])
                    self.assertEqual([l[6:] for l in lines if l.startswith("left: ")], sorted(stays))

    def test_unpacked_server_serves_an_account_once_added_and_nobody_before(self):
        # The packaged programs as the service runs them: a hive from `init --anonymous off`,
        # then an account added with a password while the server runs; it counts at once.
        root = self.roots["vorsendd"]
        harness.VORSENDD = os.path.join(root, "usr/bin/vorsendd")
        with harness.Server(start=False) as server:
            os.remove(os.path.join(server.dir, "registry.reg"))
            r = vorsendctl(root, server.dir, "init", "--anonymous", "off")
            self.assertEqual((r.returncode, r.stderr), (0, ""))
            self.assertIn('"anonym"=dword:00000000', server.hive())
            self.assertEqual(vorsendctl(root, server.dir, "users").stdout, "")
            self.assertEqual(vorsendctl(root, server.dir, "set", "port", str(server.port)).returncode, 0)
            server.port_is_ours = False
            server.start()
            for user, password in (("anonymous", "guest@example.com"), ("bob", "")):
                with self.subTest(refused=user), self.assertRaises(ftplib.error_perm):
                    connect(server.port).login(user, password)
            # Each change reaches the server as a reload after vorsendctl has ended.
            for change, stdin in ((("useradd", "bob"), ""),
                                  (("passwd", "bob"), "a secret of bob's\n")):
                server.log.clear()
                r = vorsendctl(root, server.dir, *change, stdin=stdin)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertTrue(server.wait_log(lambda l: l.startswith("settings reloaded")))
            self.assertNotIn("a secret of bob's", server.hive())
            payload = os.urandom(300000)
            ftp = connect(server.port)
            ftp.login("bob", "a secret of bob's")
            ftp.storbinary("STOR sample.bin", io.BytesIO(payload))
            got = io.BytesIO()
            ftp.retrbinary("RETR sample.bin", got.write)
            self.assertEqual(got.getvalue(), payload)
            ftp.quit()
            with self.assertRaises(ftplib.error_perm):
                connect(server.port).login("bob", "not bob's")
            with open(os.path.join(server.storage, "sample.bin"), "rb") as f:
                self.assertEqual(f.read(), payload)
            self.assertEqual(server.stop(), 0)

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
                program = subprocess.Popen([os.path.join(self.roots["vorsend"], "usr/bin/vorsend")],
                                           env=env, stdout=subprocess.DEVNULL, stderr=f)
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
    skip_without("dpkg-deb", "dpkg-parsechangelog", "readelf")
    unittest.main()
