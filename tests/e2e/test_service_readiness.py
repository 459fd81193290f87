"""What vorsendd tells a service manager (systemd's notification socket, here a socket of the
test's own): READY=1 only once the port is bound, RELOADING=1 and READY=1 around a reload,
STOPPING=1 at the end, and no READY=1 from a start that cannot serve."""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, VORSENDD, Server  # noqa: E402


class NotifySocket:
    """An AF_UNIX datagram socket in the role of systemd's NOTIFY_SOCKET."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="vorsend-notify-")
        self.path = os.path.join(self.folder, "notify")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)
        self.sock.settimeout(TIMEOUT)

    def next(self):
        """The next message's fields, in their order, as a list of "NAME=VALUE"."""
        return self.sock.recv(4096).decode().split("\n")

    def pending(self):
        self.sock.setblocking(False)
        try:
            return [self.sock.recv(4096).decode()]
        except BlockingIOError:
            return []
        finally:
            self.sock.settimeout(TIMEOUT)

    def close(self):
        self.sock.close()
        os.unlink(self.path)
        os.rmdir(self.folder)


class Readiness(unittest.TestCase):
    def setUp(self):
        self.notify = NotifySocket()
        self.saved = os.environ.get("NOTIFY_SOCKET")
        os.environ["NOTIFY_SOCKET"] = self.notify.path

    def tearDown(self):
        if self.saved is None:
            os.environ.pop("NOTIFY_SOCKET", None)
        else:
            os.environ["NOTIFY_SOCKET"] = self.saved
        self.notify.close()

    def test_ready_after_the_bind_reloading_around_a_reload_stopping_at_the_end(self):
        with Server() as s:
            self.assertEqual(self.notify.next(), ["READY=1"])
            # Ready means serving: the port answered before the harness went on, and the ready
            # line is the server's first.
            self.assertRegex(s.output[0], r" 已就绪$")
            s.proc.send_signal(signal.SIGHUP)
            reloading = self.notify.next()
            self.assertEqual(reloading[0], "RELOADING=1")
            self.assertRegex(reloading[1], r"^MONOTONIC_USEC=\d+$")
            self.assertEqual(self.notify.next(), ["READY=1"])
            self.assertEqual(s.stop(signal.SIGTERM), 0)
            self.assertEqual(self.notify.next(), ["STOPPING=1"])
            self.assertEqual(self.notify.pending(), [])

    def test_a_start_that_cannot_bind_is_never_ready(self):
        blocker = socket.socket()
        blocker.bind(("0.0.0.0", 0))
        blocker.listen(1)
        try:
            with Server({"port": blocker.getsockname()[1]}, start=False) as s:
                env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
                r = subprocess.run([VORSENDD], capture_output=True, env=env, timeout=TIMEOUT * 2)
                self.assertEqual(r.returncode, 1)
                self.assertNotIn("已就绪", r.stdout.decode("utf-8"))
                self.assertEqual(self.notify.pending(), [])
        finally:
            blocker.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
