"""The desktop entries and the AppStream metainfo pass the freedesktop validators, and say what a
menu and a software centre need."""

import configparser
import os
import unittest

from package_support import PACKAGING, run, skip_without


def desktop_entry(name):
    parser = configparser.RawConfigParser(strict=True)
    parser.optionxform = str  # keys are case-sensitive
    parser.read(os.path.join(PACKAGING, name), encoding="utf-8")
    return parser["Desktop Entry"]


class DesktopFiles(unittest.TestCase):
    def test_entries_are_valid(self):
        for name in ("vorsend.desktop", "vorsend-autostart.desktop"):
            with self.subTest(name):
                r = run(["desktop-file-validate", os.path.join(PACKAGING, name)])
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
                self.assertEqual(r.stdout + r.stderr, "")

    def test_menu_entry_starts_the_window_with_its_icon(self):
        e = desktop_entry("vorsend.desktop")
        self.assertEqual(e["Exec"], "vorsend")
        self.assertEqual(e["Icon"], "vorsend")  # the name the icon theme's files carry
        self.assertTrue(e["Name"] and e["Comment"])
        self.assertEqual(e["Categories"].split(";")[:2], ["Network", "FileTransfer"])
        # A phone's shell (Phosh) lists it too.
        self.assertEqual(e["X-Purism-FormFactor"], "Workstation;Mobile;")

    def test_login_entry_starts_the_window_but_stays_out_of_menus(self):
        e = desktop_entry("vorsend-autostart.desktop")
        self.assertEqual(e["Exec"], "vorsend")
        self.assertEqual(e["NoDisplay"], "true")

    def test_metainfo_is_valid_and_names_the_menu_entry(self):
        path = os.path.join(PACKAGING, "org.vorsend.vorsend.metainfo.xml")
        r = run(["appstreamcli", "validate", "--no-net", "--pedantic", path])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        self.assertIn('<launchable type="desktop-id">vorsend.desktop</launchable>', text)
        # Made for touch as well, on a screen of 360 logical pixels or more.
        self.assertRegex(text, r"<supports>(.|\n)*<control>touch</control>(.|\n)*</supports>")
        self.assertIn('<display_length compare="ge">360</display_length>', text)


if __name__ == "__main__":
    skip_without("desktop-file-validate", "appstreamcli")
    unittest.main()
