"""FileZilla over FTP over TLS, under TLS 1.3 and TLS 1.2, passive and active, over 127.0.0.1
and [::1]: a site set to "Require explicit FTP over TLS" whose certificate FileZilla was told to
trust connects and lists with no dialog, and its queue resumes a download and an upload with
their times kept. Every control connection must have spoken TLS at the version asked for before
its login, every data connection must have been protected and none refused; the same holds with
TLS required (`tls` 2). Without the trusted certificate FileZilla stops at its certificate dialog
and nothing logs in."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import utf8_server  # noqa: E402
from filezilla_profile import (EXPLICIT_TLS, WINDOW_SECONDS, Profile,  # noqa: E402
                               certificate_entry, missing_tool)
from filezilla_resume import SETTINGS, ResumeBothWays  # noqa: E402
from harness import has_ipv6_loopback  # noqa: E402

# TLS 1.3 is FileZilla's (GnuTLS's) first choice against this server. GnuTLS reads the system's
# priority overrides from the file this variable names: the one written for 1.2 disables 1.3
# for FileZilla alone.
PRIORITY_VARIABLE = "GNUTLS_SYSTEM_PRIORITY_FILE"
ONLY_TLS12 = "[overrides]\ndisabled-version = tls1.3\n"
# (TLS version, host, passive, the data command the log must show, the files' sparse hole: 4 GiB
# makes them larger than 4 GiB, with FileZilla's one-byte check of the offset first)
CASES = (("1.3", "127.0.0.1", True, "PASV", 0), ("1.3", "127.0.0.1", False, "PORT ", 0),
         ("1.3", "::1", True, "EPSV", 0), ("1.3", "127.0.0.1", True, "PASV", 4 << 30),
         ("1.2", "127.0.0.1", True, "PASV", 0), ("1.2", "127.0.0.1", False, "PORT ", 0),
         ("1.2", "::1", False, "EPRT |2|::1|", 0))


@unittest.skipIf(missing_tool(), "%s is not installed" % missing_tool())
class FileZillaTls(ResumeBothWays, unittest.TestCase):
    def setUp(self):
        self.server = utf8_server({"tls": 1})
        self.profile = Profile()

    def tearDown(self):
        self.profile.close()
        self.server.close()

    def certificate(self):
        return os.path.join(self.server.dir, "tls", "cert.pem")

    def version_env(self, version):
        if version == "1.3":
            return {}
        path = os.path.join(self.profile.home, "gnutls-priorities.conf")
        with open(path, "w") as f:
            f.write(ONLY_TLS12)
        return {PRIORITY_VARIABLE: path}

    def assert_protected(self, by_session, version, data_command):
        """Each session that logged in did so inside TLS at `version` and protected its data."""
        logins = {n: s for n, s in by_session.items() if "USER bob" in s}
        # The site's connection and at least one of the queue's.
        self.assertGreaterEqual(len(logins), 2, by_session)
        for texts in logins.values():
            tls = [t for t in texts if t.startswith("TLS: ")]
            self.assertEqual(len(tls), 1, texts)
            self.assertTrue(tls[0].startswith("TLS: TLS %s, " % version), tls)
            self.assertLess(texts.index(tls[0]), texts.index("USER bob"), texts)
            self.assertIn("PROT P", texts)
            self.assertNotIn("PROT C", texts)
            self.assertTrue(any(t.startswith(data_command) for t in texts), texts)
        every = [t for s in by_session.values() for t in s]
        self.assertFalse([t for t in every if t.startswith("data connection refused")], every)
        self.assertFalse([t for t in every if t.startswith("TLS handshake failed")], every)

    def run_case(self, version, host, passive, data_command, hole):
        self.profile.stop()
        self.server.drain_log()
        self.server.log.clear()
        self.server.output.clear()
        self.profile.settings(SETTINGS)
        self.profile.trust([certificate_entry(self.certificate(), host, self.server.port)])
        self.profile.sites([("tls", host, self.server.port, EXPLICIT_TLS,
                             "MODE_PASSIVE" if passive else "MODE_ACTIVE")])
        by_session = self.resume_both_ways(self.server, self.profile, host, EXPLICIT_TLS, passive,
                                           ["-c", "0/tls"], self.version_env(version), hole)
        self.assert_protected(by_session, version, data_command)
        self.assertTrue([s for s in by_session.values() if "MLSD" in s])

    def test_lists_and_resumes_both_ways_keeping_times(self):
        for case in CASES:
            if ":" in case[1] and not has_ipv6_loopback():
                continue
            with self.subTest(case=case):
                self.run_case(*case)

    def test_required_tls_is_met(self):
        # With tls 2 nothing logs in or transfers in clear: FileZilla's site does neither.
        self.server.close()
        self.server = utf8_server({"tls": 2})
        self.run_case(*CASES[0])

    def test_untrusted_certificate_stops_at_its_dialog(self):
        self.profile.trust([])
        self.profile.sites([("tls", "127.0.0.1", self.server.port, EXPLICIT_TLS,
                             "MODE_PASSIVE")])
        self.assertIsNotNone(self.profile.start(["-c", "0/tls"]))
        dialog = self.profile.wait_window(lambda n: n == "Unknown certificate", WINDOW_SECONDS)
        self.assertIsNotNone(dialog, self.profile.windows())
        self.server.drain_log()
        self.assertIn("AUTH TLS", self.server.log)
        self.assertNotIn("USER bob", self.server.log)


if __name__ == "__main__":
    unittest.main()
