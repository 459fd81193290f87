"""vorsend as an operator, a desktop or a phone starts and ends it, without a display of its own
(Qt's offscreen platform chosen with Qt's own -platform option):

- --help and --version answer without any display and start nothing; an argument that is neither
  ours nor Qt's is refused in one line on standard error, the way to the help and status 2;
- Qt's options still reach Qt: -platform offscreen beats QT_QPA_PLATFORM=xcb; -style is no refusal;
- SIGTERM, SIGINT and SIGHUP end vorsend as its Exit does: exit status 0, and the settings are
  saved, so a plain-text password in the hive has become its digest and every setting is written."""

import ftplib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from harness import assert_starts, free_port, hive_text  # noqa: E402

VORSEND = os.environ.get("VORSEND", os.path.join(HERE, "../../build/vorsend"))
USAGE_START = "usage: vorsend [--help | --version] [Qt options]\n"
TRY = 'try "vorsend --help"\n'
TIMEOUT = 30


class ProgramEnding(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorsend-program-")
        self.device = os.path.join(self.root, "device")
        runtime = os.path.join(self.root, "runtime")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, VORSEND_DEVICE_DIR=self.device, XDG_RUNTIME_DIR=runtime)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_help_version_and_refused_arguments_need_no_display_and_start_nothing(self):
        # (arguments, exit status, what standard output starts with, standard error's start)
        cases = [
            (["--help"], 0, USAGE_START, ""),
            (["-h"], 0, USAGE_START, ""),
            (["--version"], 0, re.compile(r"^vorsend \d+\.\d+\.\d+\n$"), ""),
            (["--bogus"], 2, "", 'vorsend: unknown argument "--bogus"\n' + TRY),
            (["serve"], 2, "", 'vorsend: unknown argument "serve"\n' + TRY),
            ([""], 2, "", 'vorsend: unknown argument ""\n' + TRY),
            (["--help", "extra"], 2, "", 'vorsend: --help takes no other argument: "extra"\n' + TRY),
            (["-platform", "offscreen", "--version"], 2, "",
             'vorsend: unknown argument "--version"\n' + TRY),
            (["-platform"], 2, "", 'vorsend: unknown argument "-platform"\n' + TRY),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                p = subprocess.run([VORSEND] + args, env=self.env, capture_output=True, text=True,
                                   timeout=TIMEOUT)
                self.assertEqual(p.returncode, status, p.stderr)
                assert_starts(self, p.stdout, out)
                if status == 2:
                    self.assertEqual(p.stderr, err)
                else:
                    assert_starts(self, p.stderr, err)
                self.assertFalse(os.path.exists(self.device))
        usage = subprocess.run([VORSEND, "--help"], env=self.env, capture_output=True,
                               text=True).stdout
        for mentioned in ("VORSEND_DEVICE_DIR", "~/.local/share/vorsend", "vorsend.htm",
                          "man 1 vorsend", "second vorsend", "SIGTERM"):
            self.assertIn(mentioned, usage)

    def test_each_stop_signal_ends_as_the_exit_does_and_saves_the_settings(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                os.makedirs(os.path.join(self.device, "storage"), exist_ok=True)
                port = free_port()
                hive = os.path.join(self.device, "registry.reg")
                with open(hive, "w", encoding="utf-8", newline="") as f:
                    f.write(hive_text({"port": port, "autolisten": 1, "anonym": 1, "user0": 1,
                                       "user0_id": "bob", "user0_passwd": "plain-secret"}))
                # Qt's own options: the platform named on the command line beats the one in the
                # environment (xcb, with no X display, could not start).
                p = subprocess.Popen([VORSEND, "-platform", "offscreen", "-style", "Fusion"],
                                     env=dict(self.env, QT_QPA_PLATFORM="xcb"),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                try:
                    self.assertTrue(self.serves(port, p), "vorsend does not serve")
                    p.send_signal(number)
                    self.assertEqual(p.wait(TIMEOUT), 0, p.stderr.read())
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    p.stderr.close()
                with open(hive, encoding="utf-8", newline="") as f:
                    saved = f.read()
                self.assertNotIn("plain-secret", saved)
                self.assertIn('"user0_passwd"="$argon2id$', saved)
                self.assertIn('"logsize"=dword:', saved)  # written although the hive had none

    def serves(self, port, program):
        import time
        deadline = time.time() + TIMEOUT
        while time.time() < deadline and program.poll() is None:
            try:
                with ftplib.FTP() as client:
                    client.connect("127.0.0.1", port, timeout=5)
                    client.login()
                return True
            except (OSError, ftplib.Error):
                time.sleep(0.2)
        return False


if __name__ == "__main__":
    unittest.main()
