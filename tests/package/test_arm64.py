"""The arm64 packages, cross-built on this machine (build_debs.py arm64), as a phone takes them:
both are arm64 packages of arm64 programs; their dependencies resolve from the arm64 archive in an
arm64 tree that holds nothing yet (apt's own resolver, simulated)."""

import os
import re
import unittest

from package_support import ScratchDir, built_debs, deb_field, run, skip_without

ARCH = "arm64"


def apt_in_empty_tree(tree, *args):
    """apt-get of an arm64 system where nothing is installed yet, over the machine's package
    lists of that architecture; its own state and cache in `tree`."""
    status = os.path.join(tree, "status")
    open(status, "a").close()
    options = ["-o", "APT::Architecture=" + ARCH, "-o", "APT::Architectures::=" + ARCH,
               "-o", "Dir::State::status=" + status, "-o", "Dir::Cache=" + tree,
               "-o", "Debug::NoLocking=1"]
    return run(["apt-get", "-s", "--no-install-recommends"] + options + list(args))


class Arm64Packages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = built_debs(ARCH)
        cls.scratch = ScratchDir()
        cls.dir = cls.scratch.__enter__()
        cls.roots = {}
        for name, deb in cls.debs.items():
            cls.roots[name] = os.path.join(cls.dir, name)
            assert run(["dpkg-deb", "-x", deb, cls.roots[name]]).returncode == 0

    @classmethod
    def tearDownClass(cls):
        cls.scratch.__exit__(None, None, None)

    def program(self, package, name):
        return os.path.join(self.roots[package], "usr/bin", name)

    def test_both_packages_are_arm64_packages_of_arm64_programs(self):
        self.assertEqual(sorted(self.debs), ["vorsend", "vorsendd"])
        for package, programs in (("vorsendd", ("vorsendd", "vorsendctl")), ("vorsend", ("vorsend",))):
            with self.subTest(package):
                self.assertTrue(self.debs[package].endswith("_%s.deb" % ARCH))
                info = run(["dpkg-deb", "-I", self.debs[package]]).stdout
                self.assertIn(" Architecture: %s\n" % ARCH, info)
                self.assertEqual(deb_field(self.debs[package], "Architecture"), ARCH)
            for name in programs:
                with self.subTest(package, program=name):
                    header = run(["readelf", "-h", self.program(package, name)]).stdout
                    self.assertRegex(header, r"Machine:\s+AArch64")

    def test_dependencies_resolve_in_an_empty_arm64_tree(self):
        with ScratchDir() as tree:
            r = apt_in_empty_tree(tree, "install", self.debs["vorsendd"], self.debs["vorsend"])
            self.assertEqual(r.returncode, 0, r.stdout[-4000:] + r.stderr)
            installs = [l.split()[1] for l in r.stdout.splitlines() if l.startswith("Inst ")]
            for package in ("vorsendd", "vorsend", "libc6", "libqt6widgets6", "libargon2-1"):
                with self.subTest(package):
                    self.assertIn(package, installs)
            # Every package apt would install is an arm64 one or one of every architecture.
            # ("Inst NAME (VERSION ORIGIN [ARCH])", with apt's list of what it breaks after it.)
            foreign = [l for l in r.stdout.splitlines() if l.startswith("Inst ")
                       and not re.search(r"\[(%s|all)\]\)" % ARCH, l)]
            self.assertEqual(foreign, [])


if __name__ == "__main__":
    skip_without("dpkg-deb", "readelf", "apt-get")
    unittest.main()
