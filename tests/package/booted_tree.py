"""A Debian 12 tree booted with systemd as PID 1 (systemd-nspawn), for the service's tests.

The tree is made with mmdebstrap from this machine's own apt sources, once per machine and package
list, in CACHE (kept between runs; made where missing, under a lock, so that runs side by side
share one). Each boot lays a tmpfs over it (--volatile=overlay): what a test changes ends with its
container, and the cached tree stays as it was made."""

import fcntl
import glob
import hashlib
import os
import shutil
import signal
import subprocess
import tempfile
import time

CACHE = os.environ.get("VORSEND_TREE_CACHE", "/var/cache/vorsend-tests")
SUITE = "bookworm"
# What the tests use inside: systemd, its bus and its PAM module (a user's own systemd), the
# clients, the tools of an administrator.
BASE_PACKAGES = ["systemd", "systemd-sysv", "dbus", "libpam-systemd", "curl", "python3", "ca-certificates", "passwd",
                 "iproute2", "procps"]
INSIDE_PATH = "PATH=/usr/sbin:/usr/bin:/sbin:/bin"


def apt_sources():
    """This machine's apt sources, read now: the files apt itself reads."""
    files = ["/etc/apt/sources.list"] + sorted(glob.glob("/etc/apt/sources.list.d/*.list") +
                                               glob.glob("/etc/apt/sources.list.d/*.sources"))
    return [f for f in files if os.path.isfile(f) and os.path.getsize(f) > 0]


def deb_depends(deb):
    """The package names a .deb depends on (the first of each set of alternatives)."""
    r = subprocess.run(["dpkg-deb", "-f", deb, "Depends"], capture_output=True, text=True,
                       check=True)
    names = []
    for item in r.stdout.split(","):
        name = item.split("|")[0].split("(")[0].strip().split(":")[0]
        if name:
            names.append(name)
    return names


def tree_for(packages):
    """The cached tree holding `packages`, made when missing. Returns (path, seconds it took to
    make, 0 when it was there)."""
    sources = apt_sources()
    key = hashlib.sha256()
    for name in sorted(set(packages)):
        key.update(name.encode() + b"\0")
    for path in sources:
        with open(path, "rb") as f:
            key.update(f.read())
    tree = os.path.join(CACHE, "%s-%s" % (SUITE, key.hexdigest()[:16]))
    os.makedirs(CACHE, exist_ok=True)
    with open(tree + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.isfile(os.path.join(tree, "usr/lib/systemd/systemd")):
            return tree, 0.0
        started = time.monotonic()
        making = tree + ".making"
        shutil.rmtree(making, ignore_errors=True)
        shutil.rmtree(tree, ignore_errors=True)
        # mmdebstrap's hooks run under dash, which fails on descriptors 3, 4 and 9 left open:
        # subprocess closes every descriptor but the three standard ones.
        r = subprocess.run(["mmdebstrap", "--variant=apt", "--quiet",
                            "--include=" + ",".join(sorted(set(packages))), SUITE, making] + sources,
                           stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if r.returncode != 0:
            shutil.rmtree(making, ignore_errors=True)
            raise RuntimeError("mmdebstrap failed:\n" + r.stdout[-4000:] + r.stderr[-4000:])
        os.rename(making, tree)
        return tree, time.monotonic() - started


class BootedTree:
    """systemd booted in `tree`, with `binds` ({host folder: path inside}) read-only."""

    def __init__(self, tree, binds):
        self.name = "vorsend-test-%d" % os.getpid()
        args = ["systemd-nspawn", "--keep-unit", "--register=no", "--private-network",
                "--volatile=overlay", "--link-journal=no", "--console=read-only",
                "--machine=" + self.name, "-D", tree]
        args += ["--bind-ro=%s:%s" % (host, inside) for host, inside in binds.items()]
        # The container's console, kept for the reason when it does not boot.
        self.console = tempfile.TemporaryFile(mode="w+")
        self.leader = None
        self.proc = subprocess.Popen(args + ["-b"], stdin=subprocess.DEVNULL, stdout=self.console,
                                     stderr=subprocess.STDOUT)
        self.leader = self._find_leader()
        # systemd's own socket appears a moment after it starts; until then systemctl cannot ask.
        deadline = time.monotonic() + 120
        while True:
            r = self.run(["systemctl", "is-system-running", "--wait"], timeout=120)
            # "degraded" is a booted system with a failed unit of the tree's own (none of ours).
            if r.stdout.strip() in ("running", "degraded"):
                break
            if "Failed to connect" not in r.stderr or time.monotonic() > deadline:
                self.close()
                raise RuntimeError("the tree did not boot: " + r.stdout + r.stderr)
            time.sleep(0.05)

    def _find_leader(self):
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                self.console.seek(0)
                raise RuntimeError("systemd-nspawn exited with %d:\n%s" % (
                    self.proc.returncode, self.console.read()[-3000:]))
            for path in glob.glob("/proc/%d/task/*/children" % self.proc.pid):
                try:
                    with open(path) as f:
                        children = f.read().split()
                    for child in children:
                        with open("/proc/%s/comm" % child) as f:
                            if f.read().strip() == "systemd":
                                return int(child)
                except OSError:
                    pass
            time.sleep(0.05)
        raise RuntimeError("no systemd inside the container")

    def run(self, command, input=None, timeout=60, user=None):
        """Runs `command` inside, as root (or as `user`, through runuser, with the user's own
        runtime folder); its status and output come back."""
        if user is not None:
            uid = self.run(["id", "-u", user]).stdout.strip()
            command = ["runuser", "-u", user, "--", "env", "XDG_RUNTIME_DIR=/run/user/" + uid,
                       "HOME=/home/" + user] + command
        full = ["nsenter", "-t", str(self.leader), "-m", "-u", "-i", "-n", "-p", "-C", "-r", "-w",
                "--", "env", "-i", INSIDE_PATH, "LANG=C.UTF-8"] + command
        return subprocess.run(full, input=input, capture_output=True, text=True, timeout=timeout)

    def close(self):
        if self.proc.poll() is None and self.leader is not None:
            os.kill(self.leader, signal.SIGRTMIN + 4)  # systemd's "power off"
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.console.close()
        shutil.rmtree("/run/systemd/nspawn/propagate/" + self.name, ignore_errors=True)
