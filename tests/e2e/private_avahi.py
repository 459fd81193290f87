"""A real avahi-daemon for a test, on the test's own D-Bus bus (named as the system bus by
DBUS_SYSTEM_BUS_ADDRESS) and in a network and mount namespace of its own: its one interface is
a veth pair (192.0.2.2, TEST-NET-1), so nothing it announces reaches a real network, and its pid
file lies on a tmpfs of its own. avahi-browse asks it over the same bus. Needs root and unshare.
"""

import os
import shutil
import subprocess
import tempfile
import time

HOST_NAME = "vorsend-test"
CONFIG = """[server]
host-name=%s
use-ipv4=yes
use-ipv6=no
allow-interfaces=avahitest0
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
""" % HOST_NAME

SETUP = """set -e
mount -t tmpfs tmpfs /run/avahi-daemon
ip link set lo up
ip link add avahitest0 type veth peer name avahitest1
ip addr add 192.0.2.2/24 dev avahitest0
ip link set avahitest0 up
ip link set avahitest1 up
exec avahi-daemon -f "$1" --no-drop-root --no-chroot --no-rlimits --no-proc-title
"""


def missing():
    """Why the daemon cannot run here (None when it can)."""
    for program in ("avahi-daemon", "avahi-browse", "unshare", "ip", "dbus-daemon"):
        if shutil.which(program) is None:
            return "%s is not installed" % program
    if os.geteuid() != 0:
        return "needs root for a network namespace of its own"
    if not os.path.isdir("/run/avahi-daemon"):
        return "no /run/avahi-daemon to mount its pid folder on"
    return None


def start_bus(runtime):
    """A dbus-daemon of the session kind (anyone may own any name), its address returned with it."""
    read_end, write_end = os.pipe()
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=%d" % write_end],
                           pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, env=dict(os.environ, XDG_RUNTIME_DIR=runtime))
    os.close(write_end)
    with os.fdopen(read_end) as f:
        address = f.readline().strip()
    return bus, address


class PrivateAvahi:
    def __init__(self, bus_address):
        self.bus_address = bus_address

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="vorsend-avahi-")
        config = os.path.join(self.dir, "avahi-daemon.conf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(CONFIG)
        self.log = open(os.path.join(self.dir, "log"), "w+")
        self.proc = subprocess.Popen(
            ["unshare", "--mount", "--net", "--propagation", "private", "sh", "-c", SETUP, "sh",
             config], env=self.env(), stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while "Server startup complete" not in self.output():
            if self.proc.poll() is not None or time.time() > deadline:
                raise AssertionError("avahi-daemon did not start: " + self.output())
            time.sleep(0.1)
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(10)
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def env(self):
        return dict(os.environ, DBUS_SYSTEM_BUS_ADDRESS=self.bus_address)

    def output(self):
        self.log.flush()
        with open(self.log.name, encoding="utf-8", errors="replace") as f:
            return f.read()

    def browse(self):
        """What `avahi-browse -rtp _ftp._tcp` resolves: (name, port, TXT) of each service."""
        r = subprocess.run(["avahi-browse", "-rtp", "_ftp._tcp"], env=self.env(),
                           capture_output=True, text=True, timeout=30)
        self.last_browse = r.stdout
        found = []
        for line in r.stdout.splitlines():
            fields = line.split(";")
            if fields[0] == "=" and len(fields) >= 10:
                found.append((unescape(fields[3]), int(fields[8]), fields[9]))
        return sorted(set(found))


def unescape(name):
    """avahi-browse -p writes a name's blanks and punctuation as \\DDD."""
    out, i = "", 0
    while i < len(name):
        if name[i] == "\\" and name[i + 1:i + 4].isdigit():
            out += chr(int(name[i + 1:i + 4]))
            i += 4
        else:
            out += name[i]
            i += 1
    return out
