"""The Debian packages pass Debian's own checks: lintian finds no error and no warning in either,
hardening-check passes every program in them, and the packaged system unit's exposure, as
systemd-analyze scores it, is 2.0 or less."""

import os
import re
import unittest

from package_support import ScratchDir, built_debs, run, skip_without

UNIT = "lib/systemd/system/vorsendd.service"
MOST_EXPOSURE = 2.0


class DebianChecks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.debs = built_debs()

    def test_lintian_finds_no_error_or_warning(self):
        r = run(["lintian", "--fail-on", "error,warning", "--info"] + sorted(self.debs.values()))
        problems = [l for l in r.stdout.splitlines() if re.match(r"[EW]: ", l)]
        self.assertEqual((problems, r.returncode), ([], 0), r.stdout + r.stderr)

    def test_every_program_passes_hardening_check(self):
        # Control-flow protection is not asked: Debian 12's C start files carry no IBT/SHSTK
        # property, so the linker marks no program of this system for it (debian/rules).
        with ScratchDir() as root:
            programs = []
            for deb in self.debs.values():
                self.assertEqual(run(["dpkg-deb", "-x", deb, root]).returncode, 0)
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, "rb") as f:
                        if f.read(4) == b"\x7fELF":
                            programs.append(path)
            self.assertEqual(sorted(os.path.basename(p) for p in programs),
                             ["vorsend", "vorsendctl", "vorsendd"])
            for program in programs:
                with self.subTest(os.path.basename(program)):
                    r = run(["hardening-check", "--nocfprotection", program])
                    self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                    for line in ("Position Independent Executable: yes", "Stack protected: yes",
                                 "Fortify Source functions: yes", "Read-only relocations: yes",
                                 "Immediate binding: yes"):
                        self.assertIn(line, r.stdout)

    def test_system_unit_exposure_is_at_most_two(self):
        with ScratchDir() as root:
            self.assertEqual(run(["dpkg-deb", "-x", self.debs["vorsendd"], root]).returncode, 0)
            r = run(["systemd-analyze", "security", "--offline=yes", os.path.join(root, UNIT)])
        self.assertEqual(r.returncode, 0, r.stderr)
        score = float(re.search(r"Overall exposure level for vorsendd\.service: ([0-9.]+)",
                                r.stdout).group(1))
        print("exposure of the system unit: %.1f" % score)
        self.assertLessEqual(score, MOST_EXPOSURE, r.stdout)


if __name__ == "__main__":
    skip_without("dpkg-deb", "lintian", "hardening-check", "systemd-analyze")
    unittest.main()
