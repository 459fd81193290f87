"""The vorsendd package under a real systemd: a Debian 12 tree booted with systemd-nspawn, the
built package installed there, and an administrator's round through it — the service enabled and
active after the install, anonymous login refused, an account that uploads, lists, downloads byte
for byte, makes and enters a folder, renames and deletes; the journal's `[N a.b.c.d]` lines; a
reload; FTP over TLS with the certificate the service made at its first start (its key the
service user's alone, the same fingerprint in the journal, vorsendctl and a client's handshake),
and an administrator's pair taken at a reload without a restart; a refused hive that makes
`systemctl restart` fail, and the mended hive started at once; both ways of the file confinement
under the unit's sandbox; a stop within its timeout; a purge that keeps storage/. Then the user unit under the user's own systemd, in clear and over TLS with
its own certificate.

Root only (nspawn), and only in the build without sanitizers: it runs the packaged programs, which
a sanitizer build does not make. Every command and its answer goes to the transcript printed at
the end."""

import glob
import json
import os
import re
import sys
import time
import unittest

from booted_tree import BASE_PACKAGES, BootedTree, deb_depends, tree_for
from package_support import SKIP, built_debs, skip_without

HERE = os.path.dirname(os.path.abspath(__file__))
HIVE = "/var/lib/vorsend/registry.reg"
STORAGE = "/var/lib/private/vorsend/storage"  # DynamicUser's state folder behind /var/lib/vorsend
DROP_IN = "/run/systemd/system/vorsendd.service.d"
PASSWORD = "Correct-Horse-7"
ORIGIN_LINE = re.compile(r"^\[\d+ 127\.0\.0\.1\] ")
TLS_FOLDER = "/var/lib/vorsend/tls"
FINGERPRINT_LINE = re.compile(r"^TLS certificate SHA-256 fingerprint ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$")


class ServiceUnderSystemd(unittest.TestCase):
    transcript = []

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        debs = built_debs()
        deb = debs["vorsendd"]
        tree, made_in = tree_for(BASE_PACKAGES + deb_depends(deb))
        cls.made_in = made_in
        booting = time.monotonic()
        cls.box = BootedTree(tree, {os.path.dirname(deb): "/debs", HERE: "/t"})
        cls.boot_seconds = time.monotonic() - booting
        cls.deb = "/debs/" + os.path.basename(deb)

    @classmethod
    def tearDownClass(cls):
        cls.box.close()
        print("\n".join(cls.transcript))
        print("\nsystemd test: tree %s, boot %.1f s, whole test %.1f s" % (
            "made in %.1f s" % cls.made_in if cls.made_in else "cached",
            cls.boot_seconds, time.monotonic() - cls.started))

    # The administrator's shell inside the tree.
    def sh(self, command, input=None, user=None, ok=True):
        r = self.box.run(["sh", "-c", command], input=input, user=user)
        prompt = "%s$ " % user if user else "# "
        self.transcript.append(prompt + command)
        # apt's progress lines of the dpkg database say nothing here.
        text = "\n".join(line for line in (r.stdout + r.stderr).rstrip().splitlines()
                         if not line.startswith("(Reading database ... "))
        if text:
            self.transcript.append(text)
        if r.returncode != 0:
            self.transcript.append("(status %d)" % r.returncode)
        if ok:
            self.assertEqual(r.returncode, 0, command + "\n" + text)
        return r

    def value(self, command, user=None):
        return self.sh(command, user=user, ok=False).stdout.strip()

    def client(self, port, user, password, as_user=None, folder="folder"):
        r = self.sh("python3 /t/service_client.py %d '%s' '%s' '%s'" % (port, user, password,
                                                                       folder), user=as_user)
        return json.loads(r.stdout.splitlines()[-1])

    def assert_round_served(self, result, folder="folder"):
        self.assertNotIn("error", result)
        self.assertTrue(result["login"].startswith("230"), result["login"])
        self.assertTrue(result["stor"].startswith("226"), result)
        self.assertTrue(result["same_bytes"], "the download differs from the upload")
        self.assertIn("upload.bin", result["nlst"])
        self.assertTrue(any(line.endswith(" upload.bin") for line in result["list"]), result["list"])
        self.assertEqual(result["pwd"], "/" + folder)
        self.assertTrue(result["stor_inside"].startswith("226"), result)
        self.assertEqual(result["nlst_inside"], ["inner.txt"])
        self.assertTrue(result["rename"].startswith("250"), result)
        self.assertEqual(result["size"], 300_000)
        self.assertTrue(result["dele"].startswith("250"), result)
        self.assertNotIn("renamed.bin", result["nlst_end"])
        self.assertIn(folder, result["nlst_end"])

    def set_confinement(self, way):
        if way is None:
            self.sh("rm -rf %s && systemctl daemon-reload" % DROP_IN)
        else:
            self.sh("mkdir -p %s && printf '[Service]\\nEnvironment=VORSEND_CONFINEMENT=%s\\n' > "
                    "%s/confinement.conf && systemctl daemon-reload" % (DROP_IN, way, DROP_IN))

    def service_uid(self):
        pid = self.value("systemctl show -p MainPID --value vorsendd")
        return self.value("ps -o uid= -p %s" % pid)

    def journal(self):
        """The service's journal, read without a copy in the transcript."""
        return self.box.run(["journalctl", "-u", "vorsendd", "-o", "cat", "--no-pager"]).stdout \
            .splitlines()

    def logged_fingerprints(self):
        return [m.group(1) for m in map(FINGERPRINT_LINE.match, self.journal()) if m]

    def openssl_fingerprint(self, cert):
        # "sha256 Fingerprint=AB:CD:..."
        return self.value("openssl x509 -noout -fingerprint -sha256 -in %s" % cert).split("=")[1]

    def assert_key_is_the_services_alone(self):
        self.assertEqual(self.value("ls %s" % TLS_FOLDER).split(), ["cert.pem", "key.pem"])
        self.assertEqual(self.value("stat -c '%%a %%u' %s/key.pem" % TLS_FOLDER),
                         "600 " + self.service_uid())

    def assert_shown_everywhere(self, fingerprint):
        """vorsendctl's status and tls, and a client's handshake, show `fingerprint`."""
        self.assertIn("; TLS certificate SHA-256 fingerprint " + fingerprint,
                      self.value("vorsendctl --system status"))
        self.assertIn("SHA-256 fingerprint " + fingerprint,
                      self.value("vorsendctl --system tls").splitlines())

    def tls_round(self, folder, port=21, user="bob", as_user=None):
        """Python's FTP_TLS: AUTH TLS, PROT P, an upload, a listing and a download byte for byte,
        every data connection resuming the control connection's session."""
        r = self.sh("python3 /t/service_tls_client.py %d %s '%s' '%s'" % (port, user, PASSWORD,
                                                                         folder), user=as_user)
        result = json.loads(r.stdout.splitlines()[-1])
        self.assertNotIn("error", result)
        self.assertTrue(result["auth"].startswith("234"), result)
        self.assertTrue(result["login"].startswith("230"), result)
        self.assertTrue(result["prot"].startswith("200"), result)
        self.assertTrue(result["stor"].startswith("226"), result)
        self.assertTrue(any(line.endswith(" secret.bin") for line in result["list"]), result)
        self.assertTrue(result["same_bytes"], "the protected download differs from the upload")
        self.assertEqual(result["resumed"], [True, True, True])
        return result

    def test_1_installed_enabled_active_and_serving_nobody(self):
        self.sh("apt-get install -y -q %s" % self.deb)
        self.assertEqual(self.value("systemctl is-enabled vorsendd"), "enabled")
        self.assertEqual(self.value("systemctl is-active vorsendd"), "active")
        result = self.client(21, "", "")
        self.assertTrue(result["login"].startswith("530"), result)
        self.assertNotIn("stor", result)

    def test_2_an_account_uploads_lists_downloads_and_changes_folders(self):
        self.sh("vorsendctl --system useradd bob")
        self.sh("vorsendctl --system passwd bob", input=PASSWORD + "\n")
        self.sh("vorsendctl --system users")
        self.assert_round_served(self.client(21, "bob", PASSWORD))
        journal = self.value("journalctl -u vorsendd -o cat --no-pager").splitlines()
        self.assertTrue(any(re.search(r" 已就绪$", line) for line in journal), journal)
        sessions = [line for line in journal if ORIGIN_LINE.match(line)]
        self.assertTrue(any(line.endswith("] USER bob") for line in sessions), journal)
        self.assertTrue(any(line.endswith("] Transfer complete.") for line in sessions), journal)

    def test_3_a_reload_keeps_it_serving(self):
        pid = self.value("systemctl show -p MainPID --value vorsendd")
        self.sh("systemctl reload vorsendd")
        self.assertEqual(self.value("systemctl is-active vorsendd"), "active")
        self.assertEqual(self.value("systemctl show -p MainPID --value vorsendd"), pid)
        self.assertTrue(self.client(21, "bob", PASSWORD)["login"].startswith("230"))

    def test_4_tls_with_the_certificate_made_at_the_first_start(self):
        # The first start (test 1) made the pair in the service's own state folder, under the
        # unit's sandbox as it is.
        self.sh("ls -ln %s/" % TLS_FOLDER)
        self.assert_key_is_the_services_alone()
        made = [line for line in self.journal() if line.startswith("made a self-signed TLS")]
        self.assertEqual(len(made), 1, made)
        self.assertTrue(made[0].endswith(" in %s/cert.pem" % TLS_FOLDER), made)
        fingerprint = self.openssl_fingerprint(TLS_FOLDER + "/cert.pem")
        # Logged at every start and reload, always the one certificate.
        self.assertEqual(set(self.logged_fingerprints()), {fingerprint})
        self.assert_shown_everywhere(fingerprint)
        result = self.tls_round("tls")
        self.assertEqual(result["fingerprint"], fingerprint)
        # curl, the other client of the tree, downloads the same file over TLS.
        self.sh("curl --ssl-reqd -k -s -S -o /root/back.bin "
                "'ftp://bob:%s@127.0.0.1/tls/secret.bin' && cmp /root/back.bin %s/tls/secret.bin"
                % (PASSWORD, STORAGE))
        self.sh("journalctl -u vorsendd -o cat --no-pager | grep -e TLS -e 'data connection'")
        sessions = [line.split("] ", 1)[1] for line in self.journal() if ORIGIN_LINE.match(line)]
        self.assertTrue([line for line in sessions if line.startswith("TLS: TLS 1.3, ")], sessions)
        self.assertFalse([line for line in sessions if line.startswith("data connection refused")])
        # All of it under the unit's sandbox as it was before TLS: the one capability (port 21),
        # no new privileges, the system-call filter.
        status = self.value("grep -e ^CapEff -e ^CapBnd -e ^NoNewPrivs -e ^Seccomp: /proc/%s/status"
                            % self.value("systemctl show -p MainPID --value vorsendd"))
        self.assertEqual(status.split(), ["CapEff:", "0000000000000400", "CapBnd:",
                                          "0000000000000400", "NoNewPrivs:", "1", "Seccomp:", "2"])

    def test_5_an_administrators_pair_is_taken_at_the_reload(self):
        self.sh("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 90 "
                "-subj /CN=ftp.example.org -addext subjectAltName=DNS:ftp.example.org "
                "-keyout /root/own-key.pem -out /root/own-cert.pem 2>&1")
        made = self.openssl_fingerprint(TLS_FOLDER + "/cert.pem")
        own = self.openssl_fingerprint("/root/own-cert.pem")
        self.assertNotEqual(own, made)
        pid = self.value("systemctl show -p MainPID --value vorsendd")
        self.sh("vorsendctl --system tls import /root/own-cert.pem /root/own-key.pem")
        self.sh("systemctl reload vorsendd")
        # The reload is a signal: the journal says when it has been taken.
        deadline = time.monotonic() + 20
        while self.logged_fingerprints()[-1] != own and time.monotonic() < deadline:
            time.sleep(0.05)
        self.sh("journalctl -u vorsendd -o cat --no-pager -n 4")
        self.assertEqual(self.logged_fingerprints()[-1], own)
        self.assertFalse([line for line in self.journal() if "not reloaded" in line])
        self.assertEqual(self.value("systemctl show -p MainPID --value vorsendd"), pid)
        self.assertEqual(self.openssl_fingerprint(TLS_FOLDER + "/cert.pem"), own)
        self.assert_key_is_the_services_alone()
        self.assert_shown_everywhere(own)
        self.assertEqual(self.tls_round("imported")["fingerprint"], own)

    def test_6_a_refused_hive_fails_the_restart_and_the_mended_one_starts_at_once(self):
        saved = self.value("cat %s" % HIVE)
        self.sh("echo 'this is no line of a hive' >> %s" % HIVE)
        r = self.sh("systemctl restart vorsendd", ok=False)
        self.assertNotEqual(r.returncode, 0, "systemctl restart succeeded on a refused hive")
        self.assertEqual(self.value("systemctl is-active vorsendd"), "failed")
        self.sh("journalctl -u vorsendd -o cat --no-pager -n 4")
        time.sleep(1)  # long enough for a restart loop to show
        self.assertEqual(self.value("systemctl show -p NRestarts --value vorsendd"), "0")
        self.sh("cat > %s" % HIVE, input=saved + "\n")
        self.sh("systemctl start vorsendd")
        self.assertEqual(self.value("systemctl is-active vorsendd"), "active")

    def test_7_both_confinement_ways_under_the_unit(self):
        # The walk, forced: every file command works under the unit's sandbox.
        self.set_confinement("walk")
        self.sh("systemctl restart vorsendd")
        self.assert_round_served(self.client(21, "bob", PASSWORD, folder="walked"), "walked")
        # openat2, forced: the sandbox refuses it, so the storage cannot be reached at all. This is
        # why the walk is chosen there by itself (the rounds above, without a setting).
        self.set_confinement("openat2")
        self.sh("systemctl restart vorsendd")
        result = self.client(21, "bob", PASSWORD, folder="refused")
        self.assertTrue(result["login"].startswith("230"))
        self.assertIn("550", result.get("error", ""), result)
        self.set_confinement(None)

    def test_8_the_user_unit_under_the_users_own_systemd(self):
        self.sh("useradd -m alice")
        uid = self.value("id -u alice")
        r = self.sh("systemctl start user@%s.service" % uid, ok=False)
        if r.returncode != 0:
            self.skipTest("the user manager does not start in this container: " + r.stderr)
        self.sh("vorsendctl init --anonymous off && vorsendctl set port 2121 && "
                "vorsendctl useradd carol", user="alice")
        self.sh("vorsendctl passwd carol", input=PASSWORD + "\n", user="alice")
        self.sh("systemctl --user start vorsendd", user="alice")
        self.assertEqual(self.value("systemctl --user is-active vorsendd", user="alice"), "active")
        self.assert_round_served(self.client(2121, "carol", PASSWORD, as_user="alice"))
        # Its own certificate, made at its first start in the user's device directory.
        result = self.tls_round("tls", 2121, "carol", as_user="alice")
        self.assertEqual(result["fingerprint"], self.openssl_fingerprint(
            "/home/alice/.local/share/vorsend/tls/cert.pem"))
        hive = "/home/alice/.local/share/vorsend/registry.reg"
        saved = self.value("cat %s" % hive)
        self.sh("echo 'this is no line of a hive' >> %s" % hive, user="alice")
        r = self.sh("systemctl --user restart vorsendd", user="alice", ok=False)
        self.assertNotEqual(r.returncode, 0, "systemctl --user restart succeeded on a refused hive")
        self.sh("cat > %s" % hive, input=saved + "\n", user="alice")
        self.sh("systemctl --user start vorsendd", user="alice")
        self.sh("systemctl --user stop vorsendd", user="alice")
        self.assertEqual(self.value("systemctl --user show -p Result --value vorsendd",
                                    user="alice"), "success")

    def test_9_stop_within_its_timeout_and_purge_keeps_storage(self):
        self.sh("systemctl stop vorsendd")
        self.assertEqual(self.value("systemctl is-active vorsendd"), "inactive")
        # "success": it ended by itself on SIGTERM, not killed when TimeoutStopSec ran out.
        self.assertEqual(self.value("systemctl show -p Result --value vorsendd"), "success")
        self.assertEqual(self.value("systemctl show -p ExecMainStatus --value vorsendd"), "0")
        self.sh("ls -l %s %s/folder" % (STORAGE, STORAGE))
        self.sh("apt-get purge -y -q vorsendd")
        self.sh("ls -la /var/lib/private/vorsend %s/folder" % STORAGE)
        self.assertEqual(self.value("cat %s/folder/inner.txt" % STORAGE), "inner")
        self.assertFalse(self.value("ls /var/lib/private/vorsend/registry.reg 2>/dev/null"))
        self.assertFalse(self.value("ls /var/lib/private/vorsend/tls 2>/dev/null"),
                         "the purge leaves the TLS key")
        self.assertNotEqual(self.sh("systemctl is-enabled vorsendd", ok=False).returncode, 0)
        self.assertFalse(self.value("ls /lib/systemd/system/vorsendd.service 2>/dev/null"))


def main():
    skip_without("systemd-nspawn", "mmdebstrap", "nsenter", "dpkg-deb")
    if os.environ.get("SANITIZED") == "1":
        print("skipped: the packages are built and tested by the run without sanitizers")
        return SKIP
    if os.geteuid() != 0:
        print("skipped: systemd-nspawn needs root")
        return SKIP
    built_debs()  # skips the test when the package build did not run
    result = unittest.main(exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
