"""vorsendd as an operator types it: --help, --version, refused arguments, and the hint that
names the real cause when the server cannot start; and the rule that all three programs share:
--help and --version alone, a refusal in one line with the way to the help (status 2), an
argument's control characters escaped, an empty VORSEND_DEVICE_DIR refused."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORSENDD, assert_starts, free_port, hive_text, runnable_by_anyone  # noqa: E402

USAGE_START = "usage: vorsendd [--help | --version]\n"
TRY = 'try "vorsendd --help"\n'
VORSENDCTL = os.environ.get("VORSENDCTL", os.path.join(os.path.dirname(VORSENDD), "vorsendctl"))
VORSEND = os.environ.get("VORSEND", os.path.join(os.path.dirname(VORSENDD), "vorsend"))
PROGRAMS = [VORSENDD, VORSENDCTL] + ([VORSEND] if os.path.exists(VORSEND) else [])


def run(args, device_dir, prefix=(), timeout=10, as_other_user=False):
    env = dict(os.environ, VORSEND_DEVICE_DIR=device_dir)
    program = runnable_by_anyone(VORSENDD) if as_other_user else VORSENDD
    return subprocess.run(list(prefix) + [program] + args, env=env, capture_output=True,
                          timeout=timeout, text=True)


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vorsend-cmdline-")
        self.device = os.path.join(self.root, "device")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def test_help_version_and_refused_arguments_start_and_write_nothing(self):
        # (arguments, exit status, what standard output holds, what standard error holds)
        cases = [
            (["--help"], 0, USAGE_START, ""),
            (["-h"], 0, USAGE_START, ""),
            (["--version"], 0, re.compile(r"^vorsendd \d+\.\d+\.\d+\n$"), ""),
            (["--bogus"], 2, "", 'vorsendd: unknown argument "--bogus"\n' + TRY),
            (["-v"], 2, "", 'vorsendd: unknown argument "-v"\n' + TRY),
            (["serve"], 2, "", 'vorsendd: unknown argument "serve"\n' + TRY),
            ([""], 2, "", 'vorsendd: unknown argument ""\n' + TRY),
            (["--help", "extra"], 2, "", 'vorsendd: --help takes no other argument: "extra"\n' + TRY),
            (["--version", "--help"], 2, "",
             'vorsendd: --version takes no other argument: "--help"\n' + TRY),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                p = run(args, self.device)
                self.assertEqual(p.returncode, status, p.stderr)
                assert_starts(self, p.stdout, out)
                if status == 2:
                    self.assertEqual(p.stderr, err)
                else:
                    assert_starts(self, p.stderr, err)
                # Nothing was started or written: not even the device directory exists.
                self.assertFalse(os.path.exists(self.device))

    def test_usage_names_the_device_directory_signals_and_documents(self):
        usage = run(["--help"], self.device).stdout
        for word in ("VORSEND_DEVICE_DIR", "registry.reg", "storage/", "SIGINT", "SIGTERM",
                     "README", "manual"):
            with self.subTest(word=word):
                self.assertIn(word, usage)

    def test_a_server_that_cannot_start_names_the_cause_the_port_and_where_it_is_set(self):
        root = os.geteuid() == 0
        with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
            unprivileged_from = int(f.read())
        taken = socket.socket()
        taken.bind(("0.0.0.0", 0))
        taken.listen(1)
        # (name, port, command prefix, the cause the hint gives, why the case cannot run here,
        # the user id that runs the server when it is not this one)
        cases = [("in use", taken.getsockname()[1], (), "is in use by another program", None,
                  None)]
        low = self._free_low_port(unprivileged_from) if root else 1023
        privilege = "needs privilege: ports below 1024 need root or CAP_NET_BIND_SERVICE"
        skip = None
        if unprivileged_from <= 1 or low is None:
            skip = "every port is unprivileged on this machine"
        if root:
            skip = skip or (None if shutil.which("setpriv") else "setpriv is missing")
            # Root keeps its user id but loses the capability that binds low ports; and an
            # ordinary user, as an operator would start it.
            cases.append(("needs privilege, root without the capability", low,
                          ("setpriv", "--bounding-set=-net_bind_service", "--inh-caps=-all"),
                          privilege, skip, None))
            cases.append(("needs privilege, an ordinary user", low,
                          ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"),
                          privilege, skip, 65534))
        else:
            cases.append(("needs privilege, an ordinary user", low, (), privilege, skip, None))
        try:
            for name, port, prefix, cause, skip, user in cases:
                with self.subTest(name):
                    if skip:
                        self.skipTest(skip)
                    os.makedirs(self.device, exist_ok=True)
                    hive = os.path.join(self.device, "registry.reg")
                    with open(hive, "w", encoding="utf-8") as f:
                        f.write(hive_text({"port": port}))
                    if user is not None:
                        os.chmod(self.root, 0o755)
                        for folder, dirs, files in os.walk(self.device):
                            for entry in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                                os.chown(entry, user, user)
                    p = run([], self.device, prefix, as_other_user=user is not None)
                    self.assertEqual(p.returncode, 1, p.stderr)
                    self.assertIn("Cannot bind to port", p.stdout)
                    self.assertIn("port %d %s" % (port, cause), p.stderr)
                    self.assertIn('the "port" value', p.stderr)
                    self.assertIn(hive, p.stderr)
        finally:
            taken.close()

    def program_env(self):
        """An environment in which no program finds a display or a default device directory of
        the machine's: HOME and XDG_DATA_HOME point into the test's folder."""
        env = dict(os.environ, HOME=os.path.join(self.root, "home"),
                   XDG_DATA_HOME=os.path.join(self.root, "data"), QT_QPA_PLATFORM="offscreen",
                   XDG_RUNTIME_DIR=self.root)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        return env

    def test_all_three_programs_answer_a_command_line_by_one_rule(self):
        # (arguments, the refusal after "NAME: ", where vorsendctl's differs); each refusal is
        # that one line and the way to the help, status 2, nothing on standard output and
        # nothing made.
        attack = "\x1b[2J\x1b[31mred\t\x7f\u009b\xff"
        cases = [
            (["--help", "extra"], '--help takes no other argument: "extra"', None),
            (["-h", "-h"], '-h takes no other argument: "-h"', None),
            (["--version", "now"], '--version takes no other argument: "now"', None),
            (["--bogus"], 'unknown argument "--bogus"', 'unknown option "--bogus"'),
            ([attack], 'unknown argument "\\x1b[2J\\x1b[31mred\\x09\\x7f\\u009b\\xff"',
             'unknown command "\\x1b[2J\\x1b[31mred\\x09\\x7f\\u009b\\xff"'),
        ]
        env = self.program_env()
        for program in PROGRAMS:
            name = os.path.basename(program)
            for args, refusal, ctl_refusal in cases:
                with self.subTest(program=name, args=args):
                    if name == "vorsendctl" and ctl_refusal:
                        refusal = ctl_refusal
                    arguments = [a.encode("utf-8", "surrogateescape") if a != attack
                                 else a.encode("utf-8")[:-2] + b"\xff" for a in args]
                    p = subprocess.run([program] + arguments, env=env, capture_output=True,
                                       timeout=30)
                    self.assertEqual(p.returncode, 2, p.stderr)
                    self.assertEqual(p.stdout, b"")
                    self.assertEqual(p.stderr.decode("utf-8"),
                                     '%s: %s\ntry "%s --help"\n' % (name, refusal, name))
                    self.assertEqual(os.listdir(self.root), [])
            for args in (["--help"], ["-h"], ["--version"]):
                with self.subTest(program=name, args=args):
                    p = subprocess.run([program] + args, env=env, capture_output=True, timeout=30)
                    self.assertEqual((p.returncode, p.stderr), (0, b""))
                    self.assertTrue(p.stdout.startswith(b"usage: " + name.encode() + b" ")
                                    if args != ["--version"] else
                                    re.match(rb"^%s \d+\.\d+\.\d+\n$" % name.encode(), p.stdout),
                                    p.stdout)

    def test_an_empty_device_directory_variable_is_refused_by_every_program(self):
        env = dict(self.program_env(), VORSEND_DEVICE_DIR="")
        runs = [[VORSENDD], [VORSENDCTL, "init"], [VORSENDCTL, "users"], [VORSENDCTL, "status"]]
        if os.path.exists(VORSEND):
            runs.append([VORSEND, "-platform", "offscreen"])
        for command in runs:
            name = os.path.basename(command[0])
            with self.subTest(command=command[1:] or name):
                p = subprocess.run(command, env=env, capture_output=True, text=True, timeout=30)
                self.assertEqual(p.returncode, 1, p.stderr)
                self.assertEqual(p.stdout, "")
                self.assertEqual(
                    p.stderr, "%s: VORSEND_DEVICE_DIR is set but empty: set it to the device "
                    "directory, or unset it for the default %s/vorsend\n"
                    % (name, os.path.join(self.root, "data")))
                # Nothing made: not the default directory, nothing in the working directory.
                self.assertEqual(os.listdir(self.root), [])
        # The command line's choice still counts over the empty variable.
        p = subprocess.run([VORSENDCTL, "--device-dir", self.device, "init"], env=env,
                           capture_output=True, text=True, timeout=30)
        self.assertEqual((p.returncode, p.stderr), (0, ""))

    @staticmethod
    def _free_low_port(unprivileged_from):
        """A privileged port that nothing holds, or None."""
        for port in range(min(unprivileged_from, 1024) - 1, 0, -1):
            with socket.socket() as s:
                try:
                    s.bind(("0.0.0.0", port))
                    return port
                except OSError:
                    continue
        return None


if __name__ == "__main__":
    unittest.main(verbosity=2)
