"""FTP over TLS against a real vorsendd: AUTH TLS, PBSZ, PROT and CCC with their replies, the
setting "tls" 0/1/2, protected data connections bound to their own control connection's session
(TLS 1.2 and 1.3, passive and active), and the certificate made at the first start."""

import ftplib
import io
import itertools
import os
import re
import shutil
import signal
import socket
import ssl
import stat
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORSENDD, Server  # noqa: E402
from tls_client import (PlainDataFtpTls, RawTls, ResumingFtpTls, client_context,  # noqa: E402
                        ftp_tls)

DATA = bytes(range(256)) * 1000  # 256000 bytes: several TLS records and transfer chunks
FINGERPRINT = re.compile(r"^TLS certificate SHA-256 fingerprint ((?:[0-9A-F]{2}:){31}[0-9A-F]{2})$")
NOT_RESUMED = "425 Unable to build data connection: TLS session of data connection not resumed."


def openssl_fingerprint(cert):
    out = subprocess.run(["openssl", "x509", "-noout", "-fingerprint", "-sha256", "-in", cert],
                         capture_output=True, text=True, check=True).stdout.strip()
    return out.split("=", 1)[1]


def tls_server(**values):
    server = Server(dict({"tls": 1}, **values))
    with open(os.path.join(server.storage, "data.bin"), "wb") as f:
        f.write(DATA)
    return server


class Commands(unittest.TestCase):
    def test_the_replies_of_auth_pbsz_prot_and_ccc(self):
        with tls_server() as server:
            c = RawTls(server.port)
            self.assertTrue(c.reply().startswith("220 "))
            feat = [c.cmd("FEAT")]
            while not feat[-1].startswith("211 "):
                feat.append(c.reply())
            for feature in (" AUTH TLS", " PBSZ", " PROT"):
                self.assertIn(feature, feat)
            before = [("PBSZ 0", "503 "), ("PROT P", "503 "), ("CCC", "534 "),
                      ("AUTH KERBEROS_V4", "504 "), ("AUTH", "530 ")]
            for line, code in before:
                with self.subTest(line=line):
                    self.assertTrue(c.cmd(line).startswith(code), line)
            self.assertEqual(c.auth("tls-c"), "234 AUTH TLS successful")
            after = [("PROT P", "503 "), ("PBSZ x", "501 "), ("PBSZ 0", "200 PBSZ=0"),
                     ("PROT S", "536 "), ("PROT E", "536 "), ("PROT Q", "504 "), ("PROT C", "200 "),
                     ("PROT P", "200 "), ("CCC", "534 "), ("AUTH TLS", "503 "),
                     ("USER anonymous", "331 "), ("PASS x@example.com", "230 ")]
            for line, code in after:
                with self.subTest(line=line):
                    self.assertTrue(c.cmd(line).startswith(code), line)
            self.assertEqual(c.cmd("QUIT"), "221 Goodbye")
            c.close()
            log = server.drain_log()
            self.assertIn("TLS: TLS 1.3, TLS_AES_128_GCM_SHA256", log)

    def test_every_mechanism_name_in_any_case_starts_tls(self):
        with tls_server() as server:
            for mechanism in ("TLS", "SSL", "TLS-C", "ssl", "Tls"):
                with self.subTest(mechanism=mechanism):
                    c = RawTls(server.port, "1.2")
                    c.reply()
                    c.auth(mechanism)
                    self.assertEqual(c.sock.version(), "TLSv1.2")
                    self.assertEqual(c.cmd("NOOP"), "200 OK")
                    c.close()

    def test_without_tls_or_a_certificate_auth_is_an_unknown_command(self):
        with Server({"tls": 0}) as server:
            c = RawTls(server.port)
            c.login()
            feat = [c.cmd("FEAT")]
            while not feat[-1].startswith("211 "):
                feat.append(c.reply())
            self.assertFalse(any("AUTH" in line or "PROT" in line for line in feat), feat)
            for line in ("AUTH TLS", "PBSZ 0", "PROT P", "CCC"):
                with self.subTest(line=line):
                    self.assertEqual(c.cmd(line),
                                     "500 '%s': I can not understand this command" % line)
            self.assertFalse(os.path.exists(os.path.join(server.dir, "tls")))

    def test_tls_2_refuses_logins_and_transfers_in_clear(self):
        with tls_server(tls=2) as server:
            c = RawTls(server.port)
            c.reply()
            self.assertTrue(c.cmd("USER anonymous").startswith("530 "))
            self.assertTrue(c.cmd("PASS x@example.com").startswith("530 "))
            c.auth()
            self.assertTrue(c.cmd("USER anonymous").startswith("331 "))
            self.assertTrue(c.cmd("PASS x@example.com").startswith("230 "))
            data = c.protected_data()
            self.assertTrue(c.cmd("RETR data.bin").startswith("521 "))
            data.close()
            self.assertTrue(c.cmd("PBSZ 0").startswith("200 "))
            self.assertTrue(c.cmd("PROT P").startswith("200 "))
            data = c.protected_data()
            self.assertTrue(c.cmd("RETR data.bin").startswith("150 "))
            with c.wrap(data) as tls:
                got = b"".join(iter(lambda: tls.recv(65536), b""))
            self.assertEqual(got, DATA)
            self.assertEqual(c.reply(), "226 Transfer complete.")

    def test_commands_sent_in_clear_behind_auth_end_that_session_alone(self):
        with tls_server() as server:
            other = RawTls(server.port)
            other.reply()
            other.auth()
            c = RawTls(server.port)
            c.reply()
            c.send("AUTH TLS\r\nUSER anonymous\r\n")
            self.assertTrue(c.closed())
            c = RawTls(server.port)
            c.reply()
            self.assertEqual(c.cmd("AUTH TLS"), "234 AUTH TLS successful")
            c.send(b"USER anonymous\r\n")
            self.assertTrue(c.closed())
            self.assertTrue(server.wait_log(lambda l: l.startswith("TLS handshake failed: ")))
            self.assertEqual(other.cmd("NOOP"), "200 OK")
            self.assertIsNone(server.proc.poll())


class DataConnections(unittest.TestCase):
    def transfers(self, ftp):
        ftp.storbinary("STOR up.bin", io.BytesIO(DATA))
        got = io.BytesIO()
        ftp.retrbinary("RETR up.bin", got.write)
        self.assertEqual(got.getvalue(), DATA)
        self.assertEqual(ftp.nlst(), ["data.bin", "up.bin"])

    def test_a_client_resuming_its_session_transfers_both_ways_in_both_modes(self):
        with tls_server() as server:
            for version in ("1.2", "1.3"):
                for passive in (True, False):
                    with self.subTest(version=version, passive=passive):
                        ftp = ftp_tls(server.port, version, passive=passive)
                        self.transfers(ftp)
                        ftp.quit()
            log = server.drain_log()
            self.assertIn("TLS: TLS 1.2, ECDHE-ECDSA-AES128-GCM-SHA256", log)
            self.assertNotIn("upload ended without TLS close_notify", log)

    def test_a_client_that_never_resumes_gets_425_unless_tlsreuse_is_0(self):
        for reuse in (1, 0):
            with tls_server(tlsreuse=reuse) as server:
                for version, passive in itertools.product(("1.2", "1.3"), (True, False)):
                    with self.subTest(tlsreuse=reuse, version=version, passive=passive):
                        ftp = ftp_tls(server.port, version, cls=ftplib.FTP_TLS, passive=passive)
                        if reuse:
                            with self.assertRaises(ftplib.error_temp) as refused:
                                ftp.retrbinary("RETR data.bin", lambda b: self.fail("got bytes"))
                            self.assertEqual(str(refused.exception), NOT_RESUMED)
                            # The client may fail its own send before it reads the refusal.
                            with self.assertRaises(ftplib.error_temp) as refused:
                                try:
                                    ftp.storbinary("STOR never.bin", io.BytesIO(DATA))
                                except (ssl.SSLError, OSError):
                                    ftp.getresp()
                            self.assertEqual(str(refused.exception), NOT_RESUMED)
                            self.assertFalse(os.path.exists(os.path.join(server.storage,
                                                                         "never.bin")))
                            self.assertEqual(ftp.voidcmd("NOOP"), "200 OK")
                        else:
                            self.transfers(ftp)
                        ftp.quit()
                warned = any("tlsreuse is 0" in line for line in server.drain_log())
                self.assertEqual(warned, reuse == 0)

    @staticmethod
    def data_connection(c, command, passive):
        """The protected data connection of `command` (answered 150), not yet wrapped."""
        data = c.protected_data(active=not passive)
        reply = c.cmd(command)
        assert reply.startswith("150"), reply
        if passive:
            return data
        with data:
            return data.accept()[0]

    def test_a_session_of_another_control_connection_is_refused(self):
        with tls_server() as server:
            for version, passive in itertools.product(("1.2", "1.3"), (True, False)):
                with self.subTest(version=version, passive=passive):
                    a = RawTls(server.port, version)
                    a.reply()
                    a.auth()
                    a.cmd("NOOP")  # a TLS 1.3 ticket arrives after the handshake
                    b = RawTls(server.port, version)
                    b.context = a.context  # one client's cache for both connections
                    b.reply()
                    b.auth()
                    b.cmd("NOOP")
                    for c in (a, b):
                        self.assertTrue(c.cmd("USER anonymous").startswith("331"))
                        self.assertTrue(c.cmd("PASS x@example.com").startswith("230"))
                        self.assertTrue(c.cmd("PBSZ 0").startswith("200"))
                        self.assertTrue(c.cmd("PROT P").startswith("200"))
                    # a's data connection resumes b's session: refused, no byte of the file.
                    data = self.data_connection(a, "RETR data.bin", passive)
                    with a.wrap(data, session=b.sock.session) as tls:
                        self.assertTrue(tls.session_reused)
                        got = b"".join(iter(lambda: tls.recv(65536), b""))
                    self.assertEqual(got, b"")
                    self.assertEqual(a.reply(), NOT_RESUMED)
                    # Its own session is taken on the same control connection.
                    data = self.data_connection(a, "RETR data.bin", passive)
                    with a.wrap(data) as tls:
                        got = b"".join(iter(lambda: tls.recv(65536), b""))
                    self.assertEqual(got, DATA)
                    self.assertEqual(a.reply(), "226 Transfer complete.")
                    for c in (a, b):
                        c.close()

    def test_a_data_connection_ended_after_its_client_hello_stores_nothing(self):
        # What Node's basic-ftp does with an empty upload when its first flight wins the race
        # with the server's: the ClientHello resuming its own session, then a bare FIN. The
        # handshake cannot end; the session must go on (vsftpd ends it with "500 OOPS").
        with tls_server() as server:
            for version in ("1.2", "1.3"):
                with self.subTest(version=version):
                    c = RawTls(server.port, version)
                    c.reply()
                    c.auth()
                    for command in ("USER anonymous", "PASS x@example.com", "PBSZ 0", "PROT P"):
                        self.assertTrue(c.cmd(command)[0] in "23", command)
                    data = self.data_connection(c, "STOR empty.bin", passive=True)
                    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
                    tls = c.context.wrap_bio(incoming, outgoing, session=c.sock.session)
                    with self.assertRaises(ssl.SSLWantReadError):
                        tls.do_handshake()
                    data.sendall(outgoing.read())
                    data.shutdown(socket.SHUT_WR)
                    self.assertEqual(c.reply(),
                                     "425 Unable to build data connection: TLS handshake failed.")
                    data.close()
                    self.assertEqual(os.listdir(server.storage), ["data.bin"])
                    self.assertEqual(c.cmd("NOOP"), "200 OK")
                    data = self.data_connection(c, "RETR data.bin", passive=True)
                    with c.wrap(data) as tls:
                        got = b"".join(iter(lambda: tls.recv(65536), b""))
                    self.assertEqual(got, DATA)
                    self.assertEqual(c.reply(), "226 Transfer complete.")
                    c.close()

    def test_an_upload_in_clear_after_prot_p_stores_nothing(self):
        with tls_server() as server:
            ftp = ftp_tls(server.port, "1.3", cls=PlainDataFtpTls)
            with self.assertRaises(ftplib.error_temp) as refused:
                try:
                    ftp.storbinary("STOR clear.bin", io.BytesIO(DATA))
                except OSError:
                    ftp.getresp()
            self.assertEqual(str(refused.exception),
                             "425 Unable to build data connection: TLS handshake failed.")
            self.assertEqual(os.listdir(server.storage), ["data.bin"])

    def test_a_long_session_stays_resumable_after_its_ticket_has_expired(self):
        # Sessions live 4 seconds here: the control connection gets a fresh ticket before its
        # next transfer once half of that has passed.
        server = Server({"tls": 1}, start=False)
        try:
            with open(os.path.join(server.storage, "data.bin"), "wb") as f:
                f.write(DATA)
            os.environ["VORSEND_TLS_SESSION_SECONDS"] = "4"
            server.start()
        finally:
            del os.environ["VORSEND_TLS_SESSION_SECONDS"]
        with server:
            ftp = ftp_tls(server.port, "1.3")
            for _ in range(3):
                got = io.BytesIO()
                ftp.retrbinary("RETR data.bin", got.write)
                self.assertEqual(got.getvalue(), DATA)
                time.sleep(5)
            ftp.quit()


class Certificate(unittest.TestCase):
    def test_the_first_start_makes_a_pair_and_logs_its_fingerprint_at_every_start(self):
        with tls_server() as server:
            cert = os.path.join(server.dir, "tls", "cert.pem")
            key = os.path.join(server.dir, "tls", "key.pem")
            self.assertEqual(stat.S_IMODE(os.stat(key).st_mode), 0o600)
            text = subprocess.run(["openssl", "x509", "-noout", "-text", "-in", cert],
                                  capture_output=True, text=True, check=True).stdout
            self.assertIn("ASN1 OID: prime256v1", text)
            self.assertIn("Signature Algorithm: ecdsa-with-SHA256", text)
            host = socket.gethostname()
            self.assertIn("Subject: CN = %s" % host, text)
            self.assertRegex(text, r"DNS:%s, IP Address:\d+\.\d+\.\d+\.\d+" % re.escape(host))
            dates = subprocess.run(["openssl", "x509", "-noout", "-startdate", "-enddate", "-in",
                                    cert], capture_output=True, text=True, check=True).stdout
            years = [int(y) for y in re.findall(r" (\d{4}) GMT", dates)]
            self.assertEqual(years[1] - years[0], 10)
            expected = openssl_fingerprint(cert)
            logged = [FINGERPRINT.match(l).group(1) for l in server.drain_log()
                      if FINGERPRINT.match(l)]
            self.assertEqual(logged, [expected])
            self.assertEqual(server.stop(), 0)
            first_run = len(server.log)
            server.start()
            # The start waits for the greeting of a probe connection, which follows the fingerprint.
            again = [FINGERPRINT.match(l).group(1) for l in server.drain_log()[first_run:]
                     if FINGERPRINT.match(l)]
            self.assertEqual(again, [expected])
            self.assertFalse(any(l.startswith("made a self-signed")
                                 for l in server.log[first_run:]))
            # The client sees that certificate.
            c = RawTls(server.port)
            c.reply()
            c.auth()
            der = c.sock.getpeercert(binary_form=True)
            pem = ssl.DER_cert_to_PEM_cert(der)
            with open(os.path.join(server.dir, "seen.pem"), "w") as f:
                f.write(pem)
            self.assertEqual(openssl_fingerprint(os.path.join(server.dir, "seen.pem")), expected)

    def test_a_half_pair_or_a_foreign_key_is_refused(self):
        reasons = {"only cert": r"tls/cert\.pem has no key beside it: .*tls/key\.pem is missing$",
                   "only key": r"tls/key\.pem has no certificate beside it",
                   "foreign key": r"tls/key\.pem is not the key of .*tls/cert\.pem$",
                   "not pem": r"tls/cert\.pem: cannot be read as a PEM certificate chain"}
        for case, reason in reasons.items():
            with self.subTest(case=case):
                with tls_server() as made:
                    made.stop()
                    server = Server({"tls": 1}, start=False)
                    tls = os.path.join(server.dir, "tls")
                    os.makedirs(tls)
                    source = os.path.join(made.dir, "tls")
                    if case != "only key":
                        with open(os.path.join(source, "cert.pem")) as f, \
                                open(os.path.join(tls, "cert.pem"), "w") as g:
                            g.write(f.read() if case != "not pem" else "not a certificate\n")
                    if case == "only key" or case == "not pem":
                        os.rename(os.path.join(source, "key.pem"), os.path.join(tls, "key.pem"))
                    if case == "foreign key":
                        key = os.path.join(tls, "key.pem")
                        subprocess.run(["openssl", "genpkey", "-algorithm", "EC", "-pkeyopt",
                                        "ec_paramgen_curve:P-256", "-out", key], check=True,
                                       capture_output=True)
                    with server:
                        run = subprocess.run([VORSENDD], capture_output=True, text=True,
                                             timeout=10,
                                             env=dict(os.environ, VORSEND_DEVICE_DIR=server.dir))
                        self.assertEqual(run.returncode, 1)
                        self.assertRegex(run.stderr, re.compile(r"^vorsendd: /.*" + reason, re.M))
                        self.assertNotIn(" \u5df2\u5c31\u7eea", run.stdout)
                        self.assertFalse(os.path.exists(os.path.join(tls, "key.pem.new")))

    def test_sighup_takes_a_renewed_pair_without_a_restart(self):
        with tls_server() as server:
            tls = os.path.join(server.dir, "tls")
            first = openssl_fingerprint(os.path.join(tls, "cert.pem"))
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:P-256", "-nodes", "-days", "30", "-subj",
                            "/CN=renewed.example", "-keyout", os.path.join(tls, "key.pem"),
                            "-out", os.path.join(tls, "cert.pem")], check=True,
                           capture_output=True)
            second = openssl_fingerprint(os.path.join(tls, "cert.pem"))
            self.assertNotEqual(first, second)
            c = RawTls(server.port)
            c.reply()
            c.auth()
            server.proc.send_signal(signal.SIGHUP)
            logged = server.wait_log(lambda l: FINGERPRINT.match(l) is not None and
                                     FINGERPRINT.match(l).group(1) == second)
            self.assertIsNotNone(logged)
            fresh = RawTls(server.port)
            fresh.reply()
            fresh.auth()
            pem = ssl.DER_cert_to_PEM_cert(fresh.sock.getpeercert(binary_form=True))
            with open(os.path.join(server.dir, "seen.pem"), "w") as f:
                f.write(pem)
            self.assertEqual(openssl_fingerprint(os.path.join(server.dir, "seen.pem")), second)
            # The connection that began before goes on with its own.
            self.assertEqual(c.cmd("NOOP"), "200 OK")


VORSENDCTL = os.path.join(os.path.dirname(VORSENDD), "vorsendctl")


def ctl(server, *args):
    return subprocess.run([VORSENDCTL, "--device-dir", server.dir, *args], capture_output=True,
                          text=True, timeout=30)


class Ctl(unittest.TestCase):
    def seen_fingerprint(self, server):
        c = RawTls(server.port)
        c.reply()
        c.auth()
        path = os.path.join(server.dir, "seen.pem")
        with open(path, "w") as f:
            f.write(ssl.DER_cert_to_PEM_cert(c.sock.getpeercert(binary_form=True)))
        c.close()
        return openssl_fingerprint(path)

    def test_status_and_show_give_the_fingerprint_that_new_and_import_replace(self):
        with tls_server() as server:
            tls = os.path.join(server.dir, "tls")
            first = openssl_fingerprint(os.path.join(tls, "cert.pem"))
            status = ctl(server, "status")
            self.assertEqual(status.returncode, 0, status.stderr)
            self.assertIn("FTP over TLS is offered; TLS certificate SHA-256 fingerprint " + first,
                          status.stdout)
            show = ctl(server, "tls")
            self.assertEqual(show.returncode, 0, show.stderr)
            self.assertIn("SHA-256 fingerprint " + first, show.stdout)
            self.assertIn("subject CN = " + socket.gethostname(), show.stdout)
            made = ctl(server, "tls", "new")
            self.assertEqual(made.returncode, 0, made.stderr)
            second = openssl_fingerprint(os.path.join(tls, "cert.pem"))
            self.assertNotEqual(second, first)
            self.assertTrue(server.wait_log(lambda l: l.endswith(second)))
            self.assertEqual(self.seen_fingerprint(server), second)
            # An administrator's pair: a key that does not match is refused and changes nothing.
            own = os.path.join(server.dir, "own")
            os.makedirs(own)
            subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                            "90", "-subj", "/CN=ftp.example", "-keyout",
                            os.path.join(own, "key.pem"), "-out", os.path.join(own, "cert.pem")],
                           check=True, capture_output=True)
            wrong = ctl(server, "tls", "import", os.path.join(own, "cert.pem"),
                        os.path.join(tls, "key.pem"))
            self.assertEqual(wrong.returncode, 1)
            self.assertIn("is not the key of", wrong.stderr)
            self.assertEqual(openssl_fingerprint(os.path.join(tls, "cert.pem")), second)
            os.chmod(os.path.join(own, "key.pem"), 0o644)
            good = ctl(server, "tls", "import", os.path.join(own, "cert.pem"),
                       os.path.join(own, "key.pem"))
            self.assertEqual(good.returncode, 0, good.stderr)
            third = openssl_fingerprint(os.path.join(own, "cert.pem"))
            self.assertIn(third, good.stdout)
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(tls, "key.pem")).st_mode), 0o600)
            self.assertTrue(server.wait_log(lambda l: l.endswith(third)))
            self.assertEqual(self.seen_fingerprint(server), third)
            for args in (["frob"], ["import", "one"], ["new", "more"]):
                with self.subTest(args=args):
                    self.assertEqual(ctl(server, "tls", *args).returncode, 1)

    @unittest.skipUnless(os.geteuid() == 0, "only root writes into another user's folder")
    def test_root_makes_and_imports_the_pair_for_the_user_that_owns_the_device_directory(self):
        # vorsendctl --system run by root, for a service that runs as a user of its own: the pair
        # must be that user's, or the service cannot read its key.
        device = tempfile.mkdtemp(prefix="vorsend-owned-")
        try:
            os.chown(device, 65534, 65534)
            tls = os.path.join(device, "tls")
            own = tempfile.mkdtemp(prefix="vorsend-own-pair-")
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                            "ec_paramgen_curve:P-256", "-nodes", "-days", "90", "-subj",
                            "/CN=ftp.example", "-keyout", os.path.join(own, "key.pem"), "-out",
                            os.path.join(own, "cert.pem")], check=True, capture_output=True)
            for args in (["tls", "new"], ["tls", "import", os.path.join(own, "cert.pem"),
                                          os.path.join(own, "key.pem")]):
                with self.subTest(args=args):
                    r = subprocess.run([VORSENDCTL, "--device-dir", device, *args],
                                       capture_output=True, text=True, timeout=30)
                    self.assertEqual(r.returncode, 0, r.stderr)
                    for name, mode in (("", 0o700), ("key.pem", 0o600)):
                        st = os.stat(os.path.join(tls, name))
                        self.assertEqual((st.st_uid, st.st_gid), (65534, 65534), name)
                        self.assertEqual(stat.S_IMODE(st.st_mode), mode, name)
                    self.assertEqual(os.stat(os.path.join(tls, "cert.pem")).st_uid, 65534)
                    self.assertEqual(sorted(os.listdir(tls)), ["cert.pem", "key.pem"])
            shutil.rmtree(own)
        finally:
            shutil.rmtree(device)

    def test_status_names_no_certificate_while_tls_is_off(self):
        with tls_server() as server:
            self.assertEqual(ctl(server, "set", "tls", "0").returncode, 0)
            self.assertNotIn("TLS", ctl(server, "status").stdout)
            self.assertEqual(ctl(server, "set", "tls", "2").returncode, 0)
            self.assertIn("FTP over TLS is required", ctl(server, "status").stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
