"""Real clients over FTP over TLS against a real vorsendd, each under TLS 1.2 and TLS 1.3: curl
with --ssl-reqd (and -C - both ways), lftp with ftp:ssl-force (passive and active), rclone with explicit TLS, Node's
basic-ftp with secure: true. Each moves the small tree up and down over protected data connections
that resume their control connection's session (the server refuses any other).

Passive only where the client has no other way: rclone and basic-ftp have no active mode, and
Debian 12's curl 7.88.1 fails an active protected transfer in its own code before its handshake
("sa_addr inet_ntop() failed with errno 97" after it accepts the data connection; active in clear
works)."""

import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import TREE, Scratch, make_tree, read_tree, utf8_server  # noqa: E402
from test_client_basic_ftp import NODE_PROJECT, NODE_SOURCE, install_basic_ftp  # noqa: E402

STEP_SECONDS = 60
VERSIONS = ("1.2", "1.3")


def tls_server():
    return utf8_server({"tls": 1})


class TlsClient(unittest.TestCase):
    def setUp(self):
        self.server = tls_server()
        self.local = Scratch()

    def tearDown(self):
        self.server.close()
        self.local.close()

    def run_step(self, command, env=None):
        r = subprocess.run(command, capture_output=True, text=True, timeout=STEP_SECONDS, env=env)
        self.assertEqual(r.returncode, 0, "%s\n%s" % (" ".join(command), r.stderr[-3000:]))
        return r.stdout

    def assert_all_protected(self, version, passive=True):
        """Every session of the run spoke TLS at `version`, every data connection resumed, and
        each was opened the way `passive` says."""
        log = self.server.drain_log()
        # Commands, not FEAT's indented lines.
        commands = {line.split()[0] for line in log if line[:1] not in ("", " ")}
        used = {"PASV", "EPSV"} if passive else {"PORT", "EPRT"}
        unused = {"PORT", "EPRT"} if passive else {"PASV", "EPSV"}
        self.assertTrue(commands & used, commands)
        self.assertFalse(commands & unused, commands)
        sessions = [l for l in log if l.startswith("TLS: ")]
        self.assertTrue(sessions)
        self.assertTrue(all(l.startswith("TLS: TLS %s, " % version) for l in sessions), sessions)
        self.assertFalse([l for l in log if l.startswith("data connection refused")])
        self.assertNotIn("PROT C", log)


@unittest.skipUnless(shutil.which("curl"), "curl is not installed")
class Curl(TlsClient):
    def test_upload_download_listing_and_resume(self):
        url = "ftp://bob:Secret@127.0.0.1:%d/" % self.server.port
        data = TREE["donn\u00e9es \u6587\u4ef6/blob 64k.bin"]
        with open(self.local.path("blob.bin"), "wb") as f:
            f.write(data)
        for version in VERSIONS:
            with self.subTest(version=version):
                tls = ["--ssl-reqd", "-k", "-s", "-S", "--tlsv" + version, "--tls-max", version]
                self.run_step(["curl", *tls, "-T", self.local.path("blob.bin"),
                               url + "up-%s.bin" % version])
                self.run_step(["curl", *tls, "-o", self.local.path("back.bin"),
                               url + "up-%s.bin" % version])
                with open(self.local.path("back.bin"), "rb") as f:
                    self.assertEqual(f.read(), data)
                listing = self.run_step(["curl", *tls, url])
                self.assertIn("up-%s.bin" % version, listing)
                self.assertEqual(sorted(self.run_step(["curl", *tls, "-l", url]).split()),
                                 sorted(os.listdir(self.server.storage)))
                # -C -: a download and an upload cut short go on from where they stopped.
                half = len(data) // 2 + 1
                with open(self.local.path("back.bin"), "wb") as f:
                    f.write(data[:half])
                self.run_step(["curl", *tls, "-C", "-", "-o", self.local.path("back.bin"),
                               url + "up-%s.bin" % version])
                with open(self.local.path("back.bin"), "rb") as f:
                    self.assertEqual(f.read(), data)
                served = os.path.join(self.server.storage, "up-%s.bin" % version)
                os.truncate(served, half)
                self.run_step(["curl", *tls, "-C", "-", "-T", self.local.path("blob.bin"),
                               url + "up-%s.bin" % version])
                with open(served, "rb") as f:
                    self.assertEqual(f.read(), data)
                for command in ("REST %d" % half, "APPE up-%s.bin" % version):
                    self.assertTrue(self.server.wait_log(lambda line: line == command), command)
                self.assert_all_protected(version)
                self.server.log.clear()


@unittest.skipUnless(shutil.which("lftp"), "lftp is not installed")
class Lftp(TlsClient):
    def test_mirror_up_and_down_passive_and_active(self):
        make_tree(self.local.path("up"))
        for version in VERSIONS:
            for passive in (True, False):
                with self.subTest(version=version, passive=passive):
                    name = "%s-%s" % (version, "passive" if passive else "active")
                    script = ("set ftp:ssl-force true; set ftp:ssl-protect-data true; "
                              "set ssl:verify-certificate no; "
                              "set ssl:priority NORMAL:-VERS-ALL:+VERS-TLS%s; "
                              "set net:max-retries 1; set ftp:passive-mode %s; "
                              "open -u bob,Secret -p %d 127.0.0.1; "
                              "mirror -R %s tree-%s; mirror tree-%s %s" %
                              (version, "on" if passive else "off", self.server.port,
                               self.local.path("up"), name, name, self.local.path("down-" + name)))
                    self.run_step(["lftp", "-c", script])
                    self.assertEqual(read_tree(os.path.join(self.server.storage, "tree-" + name)),
                                     TREE)
                    self.assertEqual(read_tree(self.local.path("down-" + name)), TREE)
                    self.assert_all_protected(version, passive)
                    self.server.log.clear()


@unittest.skipUnless(shutil.which("rclone"), "rclone is not installed")
class Rclone(TlsClient):
    def test_copy_and_check_with_one_connection(self):
        make_tree(self.local.path("up"))
        obscured = subprocess.run(["rclone", "obscure", "Secret"], capture_output=True, text=True,
                                  check=True).stdout.strip()
        open(self.local.path("rclone.conf"), "w").close()
        env = dict(os.environ, RCLONE_CONFIG=self.local.path("rclone.conf"),
                   XDG_CACHE_HOME=self.local.path("cache"), HOME=self.local.dir,
                   RCLONE_CONFIG_VS_TYPE="ftp", RCLONE_CONFIG_VS_HOST="127.0.0.1",
                   RCLONE_CONFIG_VS_PORT=str(self.server.port), RCLONE_CONFIG_VS_USER="bob",
                   RCLONE_CONFIG_VS_PASS=obscured, RCLONE_CONFIG_VS_EXPLICIT_TLS="true",
                   RCLONE_CONFIG_VS_NO_CHECK_CERTIFICATE="true")
        for version in VERSIONS:
            with self.subTest(version=version):
                # rclone shares one TLS session cache among its connections: with one connection
                # each data connection resumes its own control connection's session.
                flags = ["--retries", "1", "--low-level-retries", "1", "--ftp-concurrency", "1"]
                if version == "1.2":
                    flags.append("--ftp-disable-tls13")
                remote = "vs:tree-" + version
                self.run_step(["rclone", *flags, "copy", self.local.path("up"), remote], env)
                self.run_step(["rclone", *flags, "check", self.local.path("up"), remote], env)
                self.run_step(["rclone", *flags, "copy", remote, self.local.path("down-" + version)],
                              env)
                self.assertEqual(read_tree(self.local.path("down-" + version)), TREE)
                self.assert_all_protected(version)
                self.server.log.clear()


@unittest.skipUnless(shutil.which("node") and shutil.which("npm"), "node and npm are not installed")
class BasicFtp(TlsClient):
    @classmethod
    def setUpClass(cls):
        install_basic_ftp()
        shutil.copy(os.path.join(NODE_SOURCE, "walk_tree.js"), NODE_PROJECT)

    def test_upload_and_download_with_secure_true(self):
        # Without the empty file: basic-ftp half-closes the data connection of an empty upload
        # right after its handshake messages, and the server's handshake then often meets the end
        # of the connection (the note of this work says more).
        tree = {name: data for name, data in TREE.items() if data}
        make_tree(self.local.path("up"), tree)
        for version in VERSIONS:
            with self.subTest(version=version):
                for step, local in (("upload", "up"), ("download", "down-" + version)):
                    out = self.run_step(["node", os.path.join(NODE_PROJECT, "walk_tree.js"),
                                         str(self.server.port), step, self.local.path(local),
                                         "/tree-" + version, "TLSv" + version])
                    self.assertEqual(out.strip(), "/")
                self.assertEqual(read_tree(self.local.path("down-" + version)), tree)
                self.assert_all_protected(version)
                self.server.log.clear()


if __name__ == "__main__":
    unittest.main(verbosity=2)
