"""Runs a real vorsendd on a loopback port with a device directory of its own."""

import atexit
import os
import queue
import random
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

VORSENDD = os.environ.get("VORSENDD", os.path.join(os.path.dirname(__file__), "../../build/vorsendd"))
TIMEOUT = 5


def runnable_by_anyone(path):
    """`path`, or a copy of it that every user may run. A test that runs a program as another user
    needs one: a build inside a home of mode 0700 (/root) is out of everybody else's reach. The
    copies live in one folder of mode 0755, removed at the end of the run."""
    path = os.path.abspath(path)
    folder = os.path.dirname(path)
    reachable = os.stat(path).st_mode & 0o005 == 0o005
    while reachable and folder != "/":
        reachable = os.stat(folder).st_mode & 0o001 != 0
        folder = os.path.dirname(folder)
    if reachable:
        return path
    global _copies
    if _copies is None:
        _copies = tempfile.mkdtemp(prefix="vorsend-programs-")
        os.chmod(_copies, 0o755)
        atexit.register(shutil.rmtree, _copies, True)
    copy = os.path.join(_copies, os.path.basename(path))
    if not os.path.exists(copy):
        shutil.copy2(path, copy)
        os.chmod(copy, 0o755)
    return copy


_copies = None


# The server's one line where no Avahi daemon runs to announce it on the network.
LAN_NOTICE = "no Avahi daemon: the server is not announced on the local network"

def free_port():
    """A free port below the kernel's ephemeral range (32768 and up), so that no client socket of a
    test running in parallel can take it between this check and the server's bind."""
    while True:
        port = random.randrange(10000, 32000)
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                continue
            return port


def hive_text(values, acp=None):
    """A hive with the FTPD key holding `values` (name -> int or str)."""
    lines = ["Windows Registry Editor Version 5.00", ""]
    if acp is not None:
        lines += ["[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Nls\\CodePage]",
                  '"ACP"="%s"' % acp, ""]
    lines.append("[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]")
    for name, value in values.items():
        if isinstance(value, int):
            lines.append('"%s"=dword:%08x' % (name, value))
        else:
            lines.append('"%s"="%s"' % (name, value.replace("\\", "\\\\").replace('"', '\\"')))
    return "\r\n".join(lines) + "\r\n"


def assert_starts(test, text, expected):
    """A program's output as a table of cases expects it: a pattern to match, "" for nothing at
    all, or the text it starts with."""
    if isinstance(expected, re.Pattern):
        test.assertRegex(text, expected)
    elif expected == "":
        test.assertEqual(text, "")
    else:
        test.assertTrue(text.startswith(expected), text)


# The slots that the connections of one client address hold at most before they log in.
ADDRESS_SHARE = 8


def spread_source(i):
    """The loopback source address of the i-th of many connections that stay without a login:
    ADDRESS_SHARE from 127.0.0.11, the next from 127.0.0.12, and so on. Never 127.0.0.1, where
    the connection that found the server ready may still hold its slot for a moment."""
    return "127.0.0.%d" % (11 + i // ADDRESS_SHARE)


# A line a session logs: "[N a.b.c.d] text" (an IPv6 client: "[N 2001:db8::7] text"), N the
# connection's number in the run.
ORIGIN = re.compile(r"^\[(\d+) (\d+\.\d+\.\d+\.\d+|[0-9a-f:]*:[0-9a-f.:]*(?:%[\w.-]+)?)\] ")


def split_origin(line):
    """(connection number, client address, text) of an output line; (None, None, line) for a
    line of the server itself."""
    m = ORIGIN.match(line)
    if not m:
        return None, None, line
    return int(m.group(1)), m.group(2), line[m.end():]


class Server:
    """vorsendd with its own device directory; every stdout line is collected: `output` holds the
    lines as written, `log` their texts without the origin of a session's line."""

    def __init__(self, values=None, acp=None, hive=None, start=True, preexec=None):
        self.preexec = preexec
        self.dir = tempfile.mkdtemp(prefix="vorsend-e2e-")
        self.storage = os.path.join(self.dir, "storage")
        os.makedirs(self.storage)
        self.port = free_port()
        # A port picked here may be taken by another program before the server binds it; start()
        # then moves the server to another one.
        self.port_is_ours = "port" not in (values or {}) and hive is None
        # Where the server is reached: the address it listens on, else IPv4's loopback.
        self.host = (values or {}).get("listen") or "127.0.0.1"
        # vorsendd lets anonymous clients in only where the hive says so; most tests log in so. The
        # tests of plain FTP run without TLS; those of TLS ask for it.
        merged = {"port": self.port, "anonym": 1, "tls": 0}
        merged.update(values or {})
        # The hive holds the password digests: only its owner reads it.
        fd = os.open(os.path.join(self.dir, "registry.reg"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC,
                     0o600)
        with open(fd, "w", encoding="utf-8") as f:
            f.write(hive if hive is not None else hive_text(merged, acp))
        self.lines = queue.Queue()
        self.log = []
        self.output = []
        self.notices = []
        self.proc = None
        if start:
            self.start()

    def start(self):
        for _ in range(5):
            self._launch()
            if not self.port_is_ours or self.proc.poll() is None:
                return
            self.proc.wait()
            if "is in use by another program" not in self.proc.stderr.read().decode("utf-8"):
                return
            self._move_to_another_port()

    def _move_to_another_port(self):
        path = os.path.join(self.dir, "registry.reg")
        with open(path, encoding="utf-8") as f:
            text = f.read()
        old = '"port"=dword:%08x' % self.port
        self.port = free_port()
        with open(path, "w", encoding="utf-8") as f:
            f.write(text.replace(old, '"port"=dword:%08x' % self.port))
        self.lines = queue.Queue()
        self.log = []
        self.output = []

    def _launch(self):
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()
        env = dict(os.environ, VORSEND_DEVICE_DIR=self.dir)
        self.proc = subprocess.Popen([VORSENDD], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env, preexec_fn=self.preexec)
        threading.Thread(target=self._read, args=(self.proc, self.lines), daemon=True).start()
        ready = self.wait_log(lambda l: l.endswith(" 已就绪"))
        assert ready, "no ready line"
        if self.port:
            deadline = time.time() + TIMEOUT
            while time.time() < deadline and self.proc.poll() is None:
                try:
                    socket.create_connection((self.host, self.port), 0.2).close()
                except OSError:
                    time.sleep(0.02)
                    continue
                # The ready line comes after the bind; a first connection shows that the server
                # answers, and this server logs its greeting only when the connection was ours.
                self.wait_log(lambda l: l.startswith("220 ") or ": 421 " in l)
                break

    @staticmethod
    def _read(proc, lines):
        for raw in proc.stdout:
            lines.put(raw.decode("utf-8").rstrip("\n"))

    def wait_log(self, predicate, timeout=TIMEOUT):
        """Waits for a log text (a session's line without its origin) that satisfies `predicate`;
        returns it or None."""
        i = self._wait(lambda n: predicate(self.log[n]), timeout)
        return None if i is None else self.log[i]

    def wait_output(self, predicate, timeout=TIMEOUT):
        """Waits for an output line, as written, that satisfies `predicate`; returns it or None."""
        i = self._wait(lambda n: predicate(self.output[n]), timeout)
        return None if i is None else self.output[i]

    def _wait(self, matches, timeout):
        for n in range(len(self.log)):
            if matches(n):
                return n
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            if self._collect(line) and matches(len(self.log) - 1):
                return len(self.log) - 1
        return None

    def _collect(self, line):
        # Whether a machine runs an Avahi daemon is not the test's to say: the line that says
        # there is none is kept apart (test_lan_announcement.py checks it).
        if line == LAN_NOTICE:
            self.notices.append(line)
            return False
        self.output.append(line)
        self.log.append(split_origin(line)[2])
        return True

    def drain_log(self, settle=0.2):
        time.sleep(settle)
        while True:
            try:
                self._collect(self.lines.get_nowait())
            except queue.Empty:
                return self.log

    def stop(self, sig=signal.SIGTERM):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(sig)
        code = self.proc.wait(timeout=10)
        self.drain_log(0.05)
        return code

    def hive(self):
        with open(os.path.join(self.dir, "registry.reg"), encoding="utf-8") as f:
            return f.read()

    def close(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            self.proc.stdout.close()
            self.proc.stderr.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def received_chunks(sock, size=1 << 20):
    """What `sock` receives, chunk by chunk, until the server closes it."""
    while chunk := sock.recv(size):
        yield chunk


def received_data(sock):
    """Everything `sock` receives until the server closes it."""
    return b"".join(received_chunks(sock))


def pasv_port(reply):
    """The port of a 227 reply."""
    numbers = reply[reply.index("(") + 1:reply.index(")")].split(",")
    return int(numbers[4]) * 256 + int(numbers[5])


def has_ipv6_loopback():
    """Whether this machine has ::1 (CI's machines do; a container without IPv6 has not)."""
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Raw:
    """A control connection spoken byte by byte."""

    def __init__(self, port, host="127.0.0.1", source=None):
        self.host = host
        self.sock = socket.create_connection((host, port), TIMEOUT,
                                             source_address=(source, 0) if source else None)
        self.sock.settimeout(TIMEOUT)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode("latin-1"))

    def reply(self):
        """One reply line (without CR LF), or None when the server closed."""
        while b"\r\n" not in self.buf:
            chunk = self.sock.recv(65536)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\r\n", 1)
        return line.decode("latin-1")

    def cmd(self, line):
        self.send(line + "\r\n")
        return self.reply()

    def closed(self, timeout=TIMEOUT):
        """True when the server closes the connection without sending anything more."""
        self.sock.settimeout(timeout)
        try:
            data = self.sock.recv(65536)
        except (ConnectionResetError, BrokenPipeError):
            return True
        except socket.timeout:
            return False
        return data == b"" and self.buf == b""

    def login(self, user="anonymous", password="e2e@example.com"):
        assert self.reply().startswith("220")
        assert self.cmd("USER " + user).startswith("331")
        assert self.cmd("PASS " + password).startswith("230")

    def pasv_data(self, source=None):
        """Sends PASV and connects the data connection."""
        reply = self.cmd("PASV")
        assert reply.startswith("227 Entering Passive Mode (127,0,0,1,"), reply
        return socket.create_connection(("127.0.0.1", pasv_port(reply)), TIMEOUT,
                                        source_address=(source, 0) if source else None)

    def close(self):
        self.sock.close()

    def __del__(self):
        self.sock.close()
