"""The manual pages format without a single warning, have the sections a reader looks for, and
name every value the server keeps in its hive."""

import os
import re
import sys
import unittest

from package_support import BUILD_DIR, PACKAGING, SOURCE_DIR, run, skip_without

sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
os.environ.setdefault("VORSENDD", os.path.join(BUILD_DIR, "vorsendd"))
VORSENDCTL = os.path.join(os.path.dirname(os.environ["VORSENDD"]), "vorsendctl")
VORSEND = os.path.join(os.path.dirname(os.environ["VORSENDD"]), "vorsend")
import harness  # noqa: E402

PAGES = {
    "vorsend.1": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE TRAY ICON", "SETTINGS",
                  "START AT LOGIN", "ENVIRONMENT", "FILES", "SIGNALS", "EXIT STATUS", "EXAMPLES",
                  "SEE ALSO"],
    "vorsendd.8": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE DEVICE DIRECTORY", "SETTINGS",
                   "THE CODE PAGE", "SIGNALS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES",
                   "SEE ALSO"],
    "vorsendctl.8": ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "COMMANDS", "SETTINGS",
                     "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"],
}
UTF8 = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")


def page_source(name):
    with open(os.path.join(PACKAGING, "man", name), encoding="utf-8") as f:
        return f.read()


class ManPages(unittest.TestCase):
    def test_pages_format_without_warnings(self):
        for name in PAGES:
            path = os.path.join(PACKAGING, "man", name)
            with self.subTest(name, by="groff"):
                r = run(["groff", "-man", "-ww", "-z", "-K", "utf8", "-T", "utf8", path], env=UTF8)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
            with self.subTest(name, by="man"):
                r = run(["man", "--warnings", "-l", path], env=UTF8)
                self.assertEqual((r.returncode, r.stderr), (0, ""))
                self.assertIn(name.split(".")[0], r.stdout)
                # No word is broken across lines (a program's name would read "vors- endd").
                broken = [line for line in r.stdout.splitlines() if line.endswith("\u2010")]
                self.assertEqual(broken, [])

    def test_pages_have_their_sections(self):
        for name, sections in PAGES.items():
            with self.subTest(name):
                found = re.findall(r'^\.SH "?([^"\n]*)"?$', page_source(name), re.M)
                self.assertEqual(found, sections)

    def test_server_page_names_every_value_the_hive_holds(self):
        # The values a started server writes into its hive are the ones it knows; the page must name each
        # (the ten account slots by their first one).
        with harness.Server() as server:
            self.assertEqual(server.stop(), 0)
            names = set(re.findall(r'^"([^"]+)"=', server.hive(), re.M))
        page = page_source("vorsendd.8")
        self.assertGreaterEqual(len(names), 49)
        for name in sorted({re.sub(r"^user[0-9]", "user0", n) for n in names}):
            with self.subTest(name):
                self.assertIn("\\(dq%s\\(dq" % name, page)

    def test_control_page_names_every_command_option_and_setting(self):
        # The commands and options as the program's usage lists them, the settings as it prints
        # them: the page describes each.
        usage = run([VORSENDCTL, "--help"]).stdout
        commands = re.findall(r"^  ([a-z]+)\b", usage.split("Commands:")[1].split("Settings:")[0],
                              re.M)
        options = set(re.findall(r"(--[a-z-]+)", usage))
        with harness.Server(start=False) as server:
            got = run([VORSENDCTL, "--device-dir", server.dir, "get"])
        settings = [line.split("=")[0] for line in got.stdout.splitlines()]
        self.assertEqual(len(commands), 9)
        self.assertEqual(len(settings), 15)
        page = page_source("vorsendctl.8")
        for word in commands + settings:
            with self.subTest(word):
                self.assertRegex(page, re.compile(r"^\.B[IR]? [^\n]*\b%s\b" % word, re.M))
        for option in sorted(options):
            with self.subTest(option):
                self.assertIn(option.replace("-", "\\-"), page)

    def test_window_page_names_every_option_and_stop_signal_of_the_usage(self):
        usage = run([VORSEND, "--help"]).stdout
        options = set(re.findall(r"(--?[a-z][a-z-]*)", usage.split("usage:")[1].split("\n")[0]))
        options |= set(re.findall(r"^  (-[a-z]), (--[a-z-]+)", usage, re.M)[0])
        signals = set(re.findall(r"\bSIG[A-Z]+\b", usage))
        self.assertEqual(signals, {"SIGINT", "SIGTERM", "SIGHUP"})
        self.assertGreaterEqual(options, {"-h", "--help", "--version"})
        page = page_source("vorsend.1")
        options_part = page.split(".SH OPTIONS")[1].split(".SH ")[0]
        signals_part = page.split(".SH SIGNALS")[1].split(".SH ")[0]
        for option in sorted(options):
            with self.subTest(option):
                self.assertIn(option.replace("-", "\\-"), options_part)
        for signal in sorted(signals):
            with self.subTest(signal):
                self.assertIn(signal, signals_part)


if __name__ == "__main__":
    skip_without("groff", "man")
    unittest.main()
