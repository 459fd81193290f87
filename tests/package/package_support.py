"""What the package checks share: the build and source folders, installing into a scratch folder,
and the list of files an installation must hold."""

import os
import shutil
import subprocess
import sys
import tempfile

BUILD_DIR = os.environ.get("BUILD_DIR", os.path.join(os.path.dirname(__file__), "../../build"))
SOURCE_DIR = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(__file__), "../.."))
HAS_WINDOW = os.environ.get("HAS_WINDOW", "0") == "1"
PACKAGING = os.path.join(SOURCE_DIR, "packaging")
SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests
# Where build_debs.py leaves the Debian packages that the package tests share.
DEBS_DIR = os.path.join(BUILD_DIR, "debian-packages-test")


def debs_dir(arch=None):
    """The folder of the packages built for the machine (None) or cross-built for `arch`."""
    return DEBS_DIR if arch is None else "%s-%s" % (DEBS_DIR, arch)

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(args, **kw):
    """Runs a command; its output (both streams, text) and status come back."""
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(args, text=True, **kw)


def skip_without(*programs):
    missing = [p for p in programs if shutil.which(p) is None]
    if missing:
        print("skipped: %s not installed" % ", ".join(missing))
        sys.exit(SKIP)


def expected_files(prefix):
    """The files (and only those) an installation under `prefix` holds, relative to the root."""
    p = prefix.strip("/")
    files = ["bin/vorsendd",
             "bin/vorsendctl",
             "lib/systemd/system/vorsendd.service",
             "lib/systemd/user/vorsendd.service",
             "share/applications/vorsend.desktop",
             "share/metainfo/org.vorsend.vorsend.metainfo.xml",
             "share/man/man1/vorsend.1.gz",
             "share/man/man8/vorsendd.8.gz",
             "share/man/man8/vorsendctl.8.gz",
             "share/vorsend/about.bmp",
             "share/vorsend/background.bmp",
             "share/vorsend/vorsend.ico",
             "share/vorsend/vorsend.htm",
             "share/vorsend/vorsend-autostart.desktop",
             "share/doc/vorsendd/README.md",
             "share/doc/vorsend/README.md"]
    files += ["share/doc/vorsend/docs/" + n for n in os.listdir(os.path.join(SOURCE_DIR, "docs"))
              if n.endswith(".png")]
    files += ["share/icons/hicolor/%dx%d/apps/vorsend.png" % (s, s) for s in ICON_SIZES]
    if HAS_WINDOW:
        files.append("bin/vorsend")
    return sorted(os.path.join(p, f) for f in files)


def files_under(root):
    out = []
    for folder, _, names in os.walk(root):
        out += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return sorted(out)


def install(prefix, destdir=None):
    """`cmake --install` of the build into `prefix` (below `destdir` when given)."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    r = run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], env=env)
    assert r.returncode == 0, r.stdout + r.stderr


class ScratchDir:
    def __enter__(self):
        self.path = tempfile.mkdtemp(prefix="vorsend-package-")
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path, ignore_errors=True)


def built_debs(arch=None):
    """The packages build_debs.py made (for `arch` when given), by name ("vorsendd", "vorsend");
    the test is skipped when they were not built (the build skipped itself or its fixture was
    not run)."""
    debs = {}
    folder = debs_dir(arch)
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            package = name.split("_")[0]
            if name.endswith(".deb") and not package.endswith("-dbgsym"):
                debs[package] = os.path.join(folder, name)
    if not debs:
        print("skipped: no packages in %s (build_debs.py builds them)" % folder)
        sys.exit(SKIP)
    return debs


def deb_field(deb, name):
    r = run(["dpkg-deb", "-f", deb, name])
    assert r.returncode == 0, r.stderr
    return r.stdout.strip()


def deb_files(deb):
    """The regular files and links a package holds, relative to the root."""
    r = run(["dpkg-deb", "-c", deb])
    assert r.returncode == 0, r.stderr
    out = []
    for line in r.stdout.splitlines():
        if line.startswith("d"):
            continue
        path = line.split(None, 5)[5].split(" -> ")[0]
        out.append(path[2:] if path.startswith("./") else path)
    return sorted(out)
