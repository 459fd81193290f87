"""Builds the Debian packages once for the package tests (a CTest fixture): a clone of the
source tree's committed state, built there with dpkg-buildpackage as a packager would, the
packages kept in out and the clone removed. With an architecture as its argument (arm64) it
cross-builds them for it as `make package ARCH=...` does, into debs_dir(arch)."""

import glob
import os
import shutil
import sys
import tempfile

from package_support import BUILD_DIR, SKIP, SOURCE_DIR, debs_dir, run, skip_without


def main(arch=None):
    skip_without("git", "dpkg-buildpackage", "dh")
    out = debs_dir(arch)
    if os.environ.get("SANITIZED") == "1":
        # The Debian build takes its own flags; a sanitizer build would only build it again.
        print("skipped: the packages are built by the run without sanitizers")
        return SKIP
    command = ["dpkg-buildpackage", "-b", "-us", "-uc", "-J4"]
    if arch:
        if not cross_build_ready(arch):
            return SKIP
        command += ["-a" + arch, "--build-profiles=cross,nocheck"]
    shutil.rmtree(out, ignore_errors=True)
    work = tempfile.mkdtemp(prefix="vorsend-debs-", dir=BUILD_DIR)
    try:
        source = os.path.join(work, "vorsend")
        r = run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE_DIR, source])
        assert r.returncode == 0, r.stderr
        r = run(command, cwd=source)
        if r.returncode != 0:
            print(r.stdout[-20000:] + r.stderr[-20000:])
            return 1
        os.makedirs(out)
        for path in glob.glob(os.path.join(work, "*.deb")) + glob.glob(os.path.join(work, "*.changes")):
            shutil.move(path, out)
        print("\n".join(sorted(os.listdir(out))))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


def cross_build_ready(arch):
    """Whether dpkg knows the architecture and its build dependencies are installed (what
    install-deps.sh test brings); says what is missing otherwise."""
    foreign = run(["dpkg", "--print-foreign-architectures"]).stdout.split()
    if arch not in foreign:
        print("skipped: dpkg has no architecture %s (scripts/install-deps.sh test adds it)" % arch)
        return False
    r = run(["dpkg-checkbuilddeps", "-a", arch, "-P", "cross,nocheck"], cwd=SOURCE_DIR)
    if r.returncode != 0:
        print("skipped: " + r.stderr.strip())
        return False
    return True


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:2]))
