"""Builds the Debian packages once for the package tests (a CTest fixture): a clone of the
source tree's committed state, built there with dpkg-buildpackage as a packager would, the
packages kept in DEBS_DIR and the clone removed."""

import glob
import os
import shutil
import sys
import tempfile

from package_support import BUILD_DIR, DEBS_DIR, SKIP, SOURCE_DIR, run, skip_without


def main():
    skip_without("git", "dpkg-buildpackage", "dh")
    if os.environ.get("SANITIZED") == "1":
        # The Debian build takes its own flags; a sanitizer build would only build it again.
        print("skipped: the packages are built by the run without sanitizers")
        return SKIP
    shutil.rmtree(DEBS_DIR, ignore_errors=True)
    work = tempfile.mkdtemp(prefix="vorsend-debs-", dir=BUILD_DIR)
    try:
        source = os.path.join(work, "vorsend")
        r = run(["git", "clone", "--quiet", "--no-hardlinks", SOURCE_DIR, source])
        assert r.returncode == 0, r.stderr
        r = run(["dpkg-buildpackage", "-b", "-us", "-uc", "-J4"], cwd=source)
        if r.returncode != 0:
            print(r.stdout[-20000:] + r.stderr[-20000:])
            return 1
        os.makedirs(DEBS_DIR)
        for path in glob.glob(os.path.join(work, "*.deb")) + glob.glob(os.path.join(work, "*.changes")):
            shutil.move(path, DEBS_DIR)
        print("\n".join(sorted(os.listdir(DEBS_DIR))))
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
