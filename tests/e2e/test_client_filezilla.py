"""FileZilla, the desktop client, under Xvfb in plain FTP: a site of its Site Manager connects,
logs in and lists the root with MLSD, over [::1] and 127.0.0.1, passive and active (over IPv6 it
always uses EPSV or EPRT, which the server must serve); and its queue resumes a download and an
upload of files with non-ASCII names and keeps their times, over both families, also for files
beyond 4 GiB (where FileZilla first checks the server's offsets with a one-byte download)."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import utf8_server  # noqa: E402
from filezilla_profile import INSECURE_FTP, STEP_SECONDS, Profile, missing_tool  # noqa: E402
from filezilla_resume import SETTINGS, ResumeBothWays  # noqa: E402
from harness import has_ipv6_loopback  # noqa: E402

# site name -> (host, FileZilla's mode, the data command the log must show)
SITES = {
    "v4-passive": ("127.0.0.1", "MODE_PASSIVE", "PASV"),
    "v4-active": ("127.0.0.1", "MODE_ACTIVE", "PORT "),
    "v6-passive": ("::1", "MODE_PASSIVE", "EPSV"),
    "v6-active": ("::1", "MODE_ACTIVE", "EPRT |2|::1|"),
}
# The sites whose queue resumes both ways: one of each family, one of each mode, and files
# beyond 4 GiB (sparse: zeros up to 4 GiB, then the same data as the small ones).
TRANSFERS = (("v6-passive", 0), ("v4-active", 0), ("v4-passive", 4 << 30))


def plain_ftp_allowed(port):
    """The hosts FileZilla may reach in plain FTP without its "Insecure FTP connection" dialog."""
    return [(host, port) for host in ("127.0.0.1", "::1", "[::1]")]


@unittest.skipIf(missing_tool(), "%s is not installed" % missing_tool())
class FileZilla(ResumeBothWays, unittest.TestCase):
    def setUp(self):
        self.server = utf8_server()
        self.profile = Profile()
        self.profile.trust(insecure_hosts=plain_ftp_allowed(self.server.port))

    def tearDown(self):
        self.profile.close()
        self.server.close()

    def fresh_log(self):
        """The server's log is read from here on for the next case only."""
        self.server.drain_log()
        self.server.log.clear()
        self.server.output.clear()

    def test_sites_list_over_both_families_passive_and_active(self):
        self.profile.sites([(name, host, self.server.port, INSECURE_FTP, mode)
                            for name, (host, mode, _) in SITES.items()])
        with open(os.path.join(self.server.storage, "seen by filezilla.txt"), "w") as f:
            f.write("x\n")
        for site, (host, _, command) in SITES.items():
            if ":" in host and not has_ipv6_loopback():
                continue
            with self.subTest(site=site):
                self.fresh_log()
                self.assertIsNotNone(self.profile.start(["-c", "0/" + site]))
                listed = self.server.wait_log(lambda l: l == "Transfer complete.",
                                              timeout=STEP_SECONDS)
                self.assertIsNotNone(listed, self.server.output)
                self.profile.stop()
                lines = [l.split("] ", 1)[1] for l in self.server.output if l.startswith("[")]
                origins = {l.split("]")[0].split(" ")[1] for l in self.server.output
                           if l.startswith("[")}
                self.assertEqual(origins, {host})
                self.assertIn("MLSD", lines)
                self.assertTrue(any(l.startswith(command) for l in lines), lines)

    def test_queue_resumes_both_ways_and_keeps_times(self):
        self.profile.settings(SETTINGS)
        for site, hole in TRANSFERS:
            host, mode, command = SITES[site]
            if ":" in host and not has_ipv6_loopback():
                continue
            with self.subTest(site=site, hole=hole):
                self.profile.stop()
                self.fresh_log()
                by_session = self.resume_both_ways(self.server, self.profile, host, INSECURE_FTP,
                                                   mode == "MODE_PASSIVE", hole=hole)
                transfers = [s for s in by_session.values() if "USER bob" in s]
                self.assertGreaterEqual(len(transfers), 2, by_session)
                for texts in transfers:
                    self.assertTrue(any(t.startswith(command) for t in texts), texts)
                origins = {l.split("]")[0].split(" ")[1] for l in self.server.output
                           if l.startswith("[")}
                self.assertEqual(origins, {host})


if __name__ == "__main__":
    unittest.main()
