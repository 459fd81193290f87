"""The system unit's sandbox lets vorsendd and the vorsendctl init before it do their work: every
system call they make (busy sessions for vorsendd, in clear and over TLS with the certificate it
makes at its first start) passes the unit's SystemCallFilter lines, and
every socket vorsendd opens is of a family RestrictAddressFamilies allows. (Outside the sandbox,
so that it runs where systemd does not; a call the filter denies would fail with EPERM.)"""

import ftplib
import io
import os
import re
import signal
import subprocess
import sys
import threading
import unittest

from package_support import BUILD_DIR, PACKAGING, SOURCE_DIR, ScratchDir, run, skip_without

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
import harness  # noqa: E402
from tls_client import ResumingFtpTls, client_context  # noqa: E402

UNIT = os.path.join(PACKAGING, "systemd", "vorsendd.system.service.in")
VORSENDD = os.path.join(BUILD_DIR, "vorsendd")


def unit_values(name):
    """The values of each line of a setting, in order."""
    with open(UNIT, encoding="utf-8") as f:
        return [line.split("=", 1)[1].split() for line in f if line.startswith(name + "=")]


def unit_setting(name):
    values = unit_values(name)
    assert len(values) == 1, (name, values)
    return values[0]


def allowed_syscalls():
    """What the unit's SystemCallFilter lines let through: the allow lists, less each "~" list."""
    allowed, denied = set(), set()
    for values in unit_values("SystemCallFilter"):
        if values[0].startswith("~"):
            denied |= syscall_set([values[0][1:]] + values[1:])
        else:
            allowed |= syscall_set(values)
    assert allowed, "the unit has no allow list"
    return allowed - denied


def syscall_set(names, seen=None):
    """The system calls of a list of calls and @groups, groups expanded through systemd-analyze."""
    seen = set() if seen is None else seen
    calls = set()
    for name in names:
        if not name.startswith("@"):
            calls.add(name)
        elif name not in seen:
            seen.add(name)
            r = run(["systemd-analyze", "syscall-filter", name])
            assert r.returncode == 0, r.stderr
            members = [w for w in (l.strip() for l in r.stdout.splitlines()[1:])
                       if w and not w.startswith("#")]
            calls |= syscall_set(members, seen)
    return calls


def traced_calls(text):
    """The system calls of an strace -f log."""
    used = set(re.findall(r"^\d+\s+(?:<\.\.\. )?([a-z0-9_]+)(?:\(| resumed>)", text, re.M))
    used.discard("exit")  # strace's name for a thread's end, not a filtered call
    return used


def busy_session(port):
    """Every kind of work a client asks for: passive and active transfers, listings, renames,
    folders, deletions; protected transfers over TLS."""
    payload = os.urandom(200000)
    ftp = ftplib.FTP(encoding="latin-1")  # listings carry GBK owner names
    ftp.connect("127.0.0.1", port, timeout=harness.TIMEOUT)
    ftp.login()
    for passive in (False, True, False):
        ftp.set_pasv(passive)
        ftp.storbinary("STOR a.bin", io.BytesIO(payload))
        got = io.BytesIO()
        ftp.retrbinary("RETR a.bin", got.write)
        assert got.getvalue() == payload
        ftp.retrlines("LIST", lambda line: None)
    ftp.nlst()
    ftp.size("a.bin")
    ftp.mkd("sub")
    ftp.cwd("sub")
    ftp.cwd("..")
    ftp.rename("a.bin", "sub/b.bin")
    ftp.delete("sub/b.bin")
    ftp.rmd("sub")
    ftp.quit()
    # The same over TLS, with the certificate made at the start: the handshakes of the control and
    # data connections, both TLS versions, passive and active.
    for version in ("1.2", "1.3"):
        ftp = ResumingFtpTls(context=client_context(version), encoding="latin-1")
        ftp.connect("127.0.0.1", port, timeout=harness.TIMEOUT)
        ftp.login()
        ftp.prot_p()
        for passive in (False, True):
            ftp.set_pasv(passive)
            ftp.storbinary("STOR t.bin", io.BytesIO(payload))
            got = io.BytesIO()
            ftp.retrbinary("RETR t.bin", got.write)
            assert got.getvalue() == payload
            ftp.retrlines("LIST", lambda line: None)
        ftp.quit()


class ServiceSandbox(unittest.TestCase):
    def test_vorsendctl_init_stays_inside_the_unit_filter(self):
        # The unit's ExecStartPre: a first start (no hive) and every later one (a hive there).
        vorsendctl = os.path.join(os.path.dirname(VORSENDD), "vorsendctl")
        with ScratchDir() as dir:
            device = os.path.join(dir, "device")
            trace = os.path.join(dir, "trace")
            for start in ("first", "later"):
                with self.subTest(start):
                    r = run(["strace", "-f", "-qq", "-o", trace, vorsendctl, "--device-dir", device,
                             "init", "--anonymous", "off"])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    with open(trace, encoding="utf-8", errors="replace") as f:
                        used = traced_calls(f.read())
                    self.assertIn("openat", used)
                    self.assertEqual(used - allowed_syscalls(), set())
            self.assertTrue(os.path.exists(os.path.join(device, "registry.reg")))

    def test_vorsendd_stays_inside_the_unit_filters(self):
        with ScratchDir() as dir:
            device = os.path.join(dir, "device")
            os.makedirs(os.path.join(device, "storage"))
            port = harness.free_port()
            with open(os.path.join(device, "registry.reg"), "w", encoding="utf-8") as f:
                f.write(harness.hive_text({"port": port, "anonym": 1}))
            trace = os.path.join(dir, "trace")
            proc = subprocess.Popen(
                ["strace", "-f", "-qq", "-o", trace, VORSENDD],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                env=dict(os.environ, VORSEND_DEVICE_DIR=device))
            ready = threading.Event()
            threading.Thread(target=lambda: [ready.set() for l in proc.stdout
                                             if l.rstrip().endswith("已就绪".encode())],
                             daemon=True).start()
            server_pid = None
            try:
                self.assertTrue(ready.wait(20), "no ready line")
                # vorsendd itself is strace's one child; the stop signal goes to it, so that its
                # own stop runs under the trace too.
                with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                    server_pid = int(f.read().split()[0])
                busy_session(port)
                os.kill(server_pid, signal.SIGTERM)
                self.assertEqual(proc.wait(30), 0)
            finally:
                if proc.poll() is None:
                    if server_pid:
                        os.kill(server_pid, signal.SIGKILL)
                    proc.kill()
                    proc.wait()
                proc.stdout.close()
            with open(trace, encoding="utf-8", errors="replace") as f:
                text = f.read()
            self.assertTrue(os.path.exists(os.path.join(device, "tls", "key.pem")))
        used = traced_calls(text)
        self.assertIn("accept4", used)  # the trace saw the session
        self.assertEqual(used - allowed_syscalls(), set())
        families = set(re.findall(r"\bsocket\((AF_[A-Z0-9]+)", text))
        self.assertIn("AF_INET", families)
        self.assertLessEqual(families, set(unit_setting("RestrictAddressFamilies")))


if __name__ == "__main__":
    skip_without("strace", "systemd-analyze")
    if os.environ.get("SANITIZED") == "1":
        print("skipped: a sanitizer's own system calls are not the service's")
        sys.exit(77)
    unittest.main()
