"""The structure check itself: on a copy of the sources it passes, and each include that the
layout forbids, planted into the copy, fails it and is named."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_structure.py")
SOURCE = os.environ["VORSEND_SOURCE_DIR"]
LIBRARIES = sys.argv[1:]
FOLDERS = ["platform", "eventlog", "session", "fileservice", "server", "resources", "settingsui",
           "vorsendd", "vorsendctl", "app"]


class PlantedIncludes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="vorsend-structure-")
        for folder in FOLDERS:
            shutil.copytree(os.path.join(SOURCE, folder), os.path.join(cls.root, folder),
                            ignore=shutil.ignore_patterns("*.png", "*.bmp", "*.ico"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root, ignore_errors=True)

    def check(self):
        p = subprocess.run([sys.executable, CHECK, self.root] + LIBRARIES, capture_output=True,
                           text=True, timeout=120)
        return p.returncode, p.stdout

    def test_the_copy_passes_and_each_planted_include_fails_it(self):
        status, out = self.check()
        self.assertEqual(status, 0, out)
        # (the file planted, the include it holds, the fault the check must name)
        cases = [
            ("vorsendd/planted.cc", "platform/ui/application.h",
             "vorsendd/planted.cc includes platform/ui/application.h: vorsendd/ may not use "
             "platform/ui/"),
            ("vorsendctl/planted.cc", "platform/ui/message_box.h",
             "vorsendctl/planted.cc includes platform/ui/message_box.h: vorsendctl/ may not use "
             "platform/ui/"),
            ("vorsendd/planted.h", "settingsui/users_page.h",
             "vorsendd/planted.h includes settingsui/users_page.h: vorsendd/ may not use "
             "settingsui/"),
            ("vorsendctl/planted.h", "vorsendd/settings.h",
             "vorsendctl/planted.h includes vorsendd/settings.h: vorsendctl/ may not use "
             "vorsendd/"),
            ("server/planted.cc", "vorsendctl/hive.h",
             "server/planted.cc includes vorsendctl/hive.h: server/ may not use vorsendctl/"),
            ("platform/planted.cc", "platform/ui/screen.h",
             "platform/planted.cc includes platform/ui/screen.h: platform/ may not use "
             "platform/ui/"),
        ]
        for planted, target, fault in cases:
            with self.subTest(planted=planted, target=target):
                self.assertTrue(os.path.exists(os.path.join(self.root, target)), target)
                path = os.path.join(self.root, planted)
                with open(path, "w", encoding="utf-8") as f:
                    f.write('#include "%s"\n' % target)
                try:
                    status, out = self.check()
                finally:
                    os.remove(path)
                self.assertEqual(status, 1, out)
                self.assertIn(fault + "\n", out)
                self.assertIn(" 1 faults\n", out)
        # The include planted into vorsendd's own main file, as a slip in a real edit would be.
        main = os.path.join(self.root, "vorsendd", "main.cc")
        with open(main, encoding="utf-8") as f:
            text = f.read()
        with open(main, "w", encoding="utf-8") as f:
            f.write('#include "platform/ui/application.h"\n' + text)
        status, out = self.check()
        self.assertEqual(status, 1, out)
        self.assertIn("vorsendd/main.cc includes platform/ui/application.h", out)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
