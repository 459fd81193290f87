"""IPv4 and IPv6 on one listener, EPSV and EPRT, and the settings for real networks: curl, lftp and
Python's ftplib over [::1] and 127.0.0.1, passive and active; EPSV ALL; EPRT's checks; the passive
port range, the address a 227 announces and the address the server listens on."""

import ftplib
import io
import os
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import utf8_server  # noqa: E402
from harness import TIMEOUT, Raw, free_port, has_ipv6_loopback, pasv_port  # noqa: E402

VORSENDCTL = os.path.join(os.path.dirname(os.environ.get("VORSENDD", "")) or ".", "vorsendctl")
CONTENT = bytes(range(256)) * 1000 + b"end"
FAMILIES = ["127.0.0.1", "::1"] if has_ipv6_loopback() else ["127.0.0.1"]
USE_IPV4 = "522 Network protocol not supported, use (1)"
USE_IPV6 = "522 Network protocol not supported, use (2)"
AFTER_EPSV_ALL = "503 Only EPSV may set up a data connection after EPSV ALL."


def url_host(host):
    return "[%s]" % host if ":" in host else host


def curl(server, host, mode_args, name):
    """Uploads CONTENT as `name` and downloads it again with curl; the bytes it got back."""
    base = "ftp://bob:Secret@%s:%d/%s" % (url_host(host), server.port, name)
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "up")
        with open(source, "wb") as f:
            f.write(CONTENT)
        common = ["curl", "-sS", "--max-time", "30"] + mode_args
        subprocess.run(common + ["-T", source, base], check=True, timeout=60)
        return subprocess.run(common + [base], check=True, capture_output=True, timeout=60).stdout


def lftp(server, host, mode_settings, name):
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, name)
        with open(source, "wb") as f:
            f.write(CONTENT)
        script = "set ftp:ssl-allow no; set net:max-retries 1; %s; put %s; get %s -o %s/back" % (
            mode_settings, source, name, scratch)
        subprocess.run(["lftp", "-u", "bob,Secret", "-e", script + "; bye",
                        "ftp://%s:%d" % (url_host(host), server.port)],
                       check=True, timeout=60, stdin=subprocess.DEVNULL)
        with open(os.path.join(scratch, "back"), "rb") as f:
            return f.read()


def python_ftplib(server, host, passive, name):
    f = ftplib.FTP()
    f.connect(host, server.port, timeout=TIMEOUT)
    f.login("bob", "Secret")
    f.set_pasv(passive)
    f.storbinary("STOR " + name, io.BytesIO(CONTENT))
    out = io.BytesIO()
    f.retrbinary("RETR " + name, out.write)
    f.quit()
    return out.getvalue()


# client, how it is run, and the data command it sends over IPv4 and over IPv6 (curl keeps to EPSV
# and EPRT over IPv6 even when told not to use them).
CLIENTS = [
    ("curl passive", lambda s, h, n: curl(s, h, [], n), "EPSV", "EPSV"),
    ("curl passive without EPSV", lambda s, h, n: curl(s, h, ["--disable-epsv"], n), "PASV",
     "EPSV"),
    ("curl active", lambda s, h, n: curl(s, h, ["-P", "-"], n), "EPRT |1|", "EPRT |2|"),
    ("curl active without EPRT", lambda s, h, n: curl(s, h, ["-P", "-", "--disable-eprt"], n),
     "PORT ", "EPRT |2|"),
    ("lftp passive", lambda s, h, n: lftp(s, h, "set ftp:passive-mode yes", n), "PASV", "EPSV"),
    ("lftp passive with EPSV",
     lambda s, h, n: lftp(s, h, "set ftp:passive-mode yes; set ftp:prefer-epsv yes", n), "EPSV",
     "EPSV"),
    ("lftp active", lambda s, h, n: lftp(s, h, "set ftp:passive-mode no", n), "PORT ", "EPRT |2|"),
    ("ftplib passive", lambda s, h, n: python_ftplib(s, h, True, n), "PASV", "EPSV"),
    ("ftplib active", lambda s, h, n: python_ftplib(s, h, False, n), "PORT ", "EPRT |2|"),
]


class Clients(unittest.TestCase):
    def test_every_client_both_families_passive_and_active(self):
        with utf8_server() as server:
            for number, (client, run, over_ipv4, over_ipv6) in enumerate(CLIENTS):
                for host in FAMILIES:
                    command = over_ipv4 if host == "127.0.0.1" else over_ipv6
                    with self.subTest(client=client, host=host):
                        name = "c%d-%s.bin" % (number, "v6" if ":" in host else "v4")
                        start = len(server.drain_log(0))
                        self.assertEqual(run(server, host, name), CONTENT)
                        server.drain_log()
                        with open(os.path.join(server.storage, name), "rb") as f:
                            self.assertEqual(f.read(), CONTENT)
                        lines = server.output[start:]
                        # Every line of the sessions names the client's address as it is.
                        origins = {line.split("]")[0].split(" ")[1] for line in lines
                                   if line.startswith("[")}
                        self.assertEqual(origins, {host})
                        self.assertTrue(any(line.split("] ", 1)[1].startswith(command)
                                            for line in lines if line.startswith("[")),
                                        "no %r among %s" % (command, lines))


class Commands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = utf8_server()

    @classmethod
    def tearDownClass(cls):
        cls.server.close()

    def session(self, host="127.0.0.1", source=None):
        c = Raw(self.server.port, host, source)
        c.login("bob", "Secret")
        return c

    def test_replies_over_each_family(self):
        cases = {
            "127.0.0.1": [
                ("EPSV 2", USE_IPV4), ("EPSV 9", USE_IPV4), ("EPSV x",
                                                            "501 Syntax error in parameters or arguments."),
                ("EPRT |2|::1|2000|", USE_IPV4), ("EPRT |7|127.0.0.1|2000|", USE_IPV4),
                ("EPRT |1|127.0.0.2|2000|", "500 illegal client IP"),
                ("EPRT |1|127.0.0.1|2000|", "200 EPRT command successful."),
                ("EPRT |1|127.0.0.1|", "501 Syntax error in parameters or arguments."),
            ],
            "::1": [
                ("PASV", USE_IPV6), ("PORT 127,0,0,1,7,208", USE_IPV6), ("EPSV 1", USE_IPV6),
                ("EPRT |1|127.0.0.1|2000|", USE_IPV6),
                ("EPRT |2|::2|2000|", "500 illegal client IP"),
                ("EPRT |2|::1|2000|", "200 EPRT command successful."),
            ],
        }
        for host in FAMILIES:
            c = self.session(host)
            for line, reply in cases[host]:
                with self.subTest(host=host, line=line):
                    self.assertEqual(c.cmd(line), reply)
            c.close()

    def test_epsv_serves_and_its_data_connection_must_come_from_the_client(self):
        with open(os.path.join(self.server.storage, "epsv.bin"), "wb") as f:
            f.write(CONTENT)
        for host in FAMILIES:
            with self.subTest(host=host):
                c = self.session(host)
                reply = c.cmd("EPSV")
                self.assertRegex(reply, r"^229 Entering Extended Passive Mode \(\|\|\|\d+\|\)$")
                port = int(reply.split("|")[3])
                data = socket.create_connection((host, port), TIMEOUT)
                self.assertTrue(c.cmd("RETR epsv.bin").startswith("150 "))
                got = b"".join(iter(lambda: data.recv(65536), b""))
                data.close()
                self.assertEqual(got, CONTENT)
                self.assertEqual(c.reply(), "226 Transfer complete.")
                c.close()
        # From another address of the machine: refused as a PASV's would be.
        c = self.session()
        port = int(c.cmd("EPSV").split("|")[3])
        data = socket.create_connection(("127.0.0.1", port), TIMEOUT, source_address=("127.0.0.2", 0))
        self.assertEqual(c.cmd("RETR epsv.bin"), "500 illegal client IP")
        data.close()
        c.close()

    def test_after_epsv_all_only_epsv(self):
        for host in FAMILIES:
            with self.subTest(host=host):
                c = self.session(host)
                self.assertEqual(c.cmd("EPSV ALL"), "200 EPSV ALL ok.")
                for line in ("PASV", "PORT 127,0,0,1,7,208", "EPRT |1|127.0.0.1|2000|"):
                    self.assertEqual(c.cmd(line), AFTER_EPSV_ALL)
                self.assertTrue(c.cmd("EPSV").startswith("229 "))
                c.close()

    def test_feat_lists_both(self):
        c = self.session()
        c.send("FEAT\r\n")
        lines = [c.reply()]
        while not lines[-1].startswith("211 "):
            lines.append(c.reply())
        self.assertIn(" EPRT", lines)
        self.assertIn(" EPSV", lines)
        c.close()


def hold(port):
    """A listener of this test on `port` of every IPv4 address, or None when it is taken."""
    s = socket.socket()
    try:
        s.bind(("0.0.0.0", port))
        s.listen(1)
        return s
    except OSError:
        s.close()
        return None


def two_free_ports():
    """Two neighbouring free ports below the ephemeral range."""
    while True:
        low = free_port()
        a, b = hold(low), hold(low + 1)
        for s in (a, b):
            if s:
                s.close()
        if a and b:
            return low, low + 1


class Settings(unittest.TestCase):
    def test_the_passive_range_is_honoured_and_a_full_one_answers_421(self):
        low, high = two_free_ports()
        with utf8_server({"pasvmin": low, "pasvmax": high}) as server:
            url = "ftp://bob:Secret@127.0.0.1:%d/" % server.port
            r = subprocess.run(["curl", "-sS", "--max-time", "30", "-v", url], capture_output=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertRegex(r.stderr.decode(),
                             r"229 Entering Extended Passive Mode \(\|\|\|(%d|%d)\|\)" % (low, high))
            if "::1" in FAMILIES:
                c = Raw(server.port, "::1")
                c.login("bob", "Secret")
                self.assertIn(int(c.cmd("EPSV").split("|")[3]), (low, high))
                c.close()
            # Two sessions hold both ports: a third finds none.
            holders = []
            for _ in range(2):
                c = Raw(server.port)
                c.login("bob", "Secret")
                holders.append((c, pasv_port(c.cmd("PASV"))))
            self.assertEqual({port for _, port in holders}, {low, high})
            third = Raw(server.port)
            third.login("bob", "Secret")
            self.assertEqual(third.cmd("PASV"), "421 Failed to create socket.")
            self.assertEqual(third.cmd("EPSV"), "421 Failed to create socket.")
            # The port a session gives up is the next one's.
            holders[0][0].cmd("QUIT")
            deadline = time.time() + TIMEOUT
            reply = third.cmd("EPSV")
            while reply.startswith("421 ") and time.time() < deadline:
                time.sleep(0.05)
                reply = third.cmd("EPSV")
            self.assertEqual(reply, "229 Entering Extended Passive Mode (|||%d|)" % holders[0][1])
            third.close()
            holders[1][0].close()

    def test_pasvaddr_is_announced_by_227(self):
        with utf8_server({"pasvaddr": "192.0.2.10"}) as server:
            c = Raw(server.port)
            c.login("bob", "Secret")
            self.assertTrue(c.cmd("PASV").startswith("227 Entering Passive Mode (192,0,2,10,"))
            c.close()
            # curl connects to the control connection's address whatever 227 says.
            with open(os.path.join(server.storage, "nat.txt"), "wb") as f:
                f.write(b"behind NAT\n")
            r = subprocess.run(["curl", "-sS", "--max-time", "30", "--disable-epsv",
                                "ftp://bob:Secret@127.0.0.1:%d/nat.txt" % server.port],
                               capture_output=True, timeout=60)
            self.assertEqual(r.stdout, b"behind NAT\n")

    def test_listen_on_one_address_serves_it_alone(self):
        cases = [("127.0.0.2", "127.0.0.2", "127.0.0.1")]
        if "::1" in FAMILIES:
            cases += [("::1", "::1", "127.0.0.1"), ("127.0.0.1", "127.0.0.1", "::1")]
        for listen, served, refused in cases:
            with self.subTest(listen=listen):
                with utf8_server({"listen": listen}) as server:
                    c = Raw(server.port, served)
                    c.login("bob", "Secret")
                    c.close()
                    with self.assertRaises(ConnectionRefusedError):
                        socket.create_connection((refused, server.port), TIMEOUT)

    def test_vorsendctl_checks_them_and_a_reload_counts_them_where_they_are_read(self):
        low, high = two_free_ports()
        with utf8_server() as server:
            env = dict(os.environ, VORSEND_DEVICE_DIR=server.dir)

            def ctl(*args):
                r = subprocess.run([VORSENDCTL] + list(args), capture_output=True, text=True,
                                   env=env, timeout=30)
                return r.returncode, r.stdout, r.stderr

            refused = [
                (["set", "listen", name],
                 'vorsendctl: listen takes empty (every address) or an IPv4 or IPv6 address, not '
                 '"%s"\n' % name)
                for name in ["localhost", "[::1]", "fe80::1%eth0", "2001:db8::5/64", "1.2.3"]
            ] + [
                (["set", "pasvaddr", name],
                 'vorsendctl: pasvaddr takes empty (the address the client reached) or an IPv4 '
                 'address, not "%s"\n' % name)
                for name in ["::1", "2001:db8::5", "0.0.0.0", "::"]
            ] + [
                (["set", "pasvmin", "1023"], "vorsendctl: pasvmin takes 0 or 1024 to 65535, not 1023\n"),
                (["set", "pasvmax", "65536"],
                 "vorsendctl: pasvmax takes 0 or 1024 to 65535, not 65536\n"),
            ]
            for args, err in refused:
                with self.subTest(args=args):
                    self.assertEqual(ctl(*args), (1, "", err))
            self.assertEqual(ctl("set", "pasvmax", str(high))[0], 0)
            self.assertEqual(ctl("set", "pasvmin", str(high + 1)),
                             (1, "", "vorsendctl: pasvmin (%d) is above pasvmax (%d); set pasvmax "
                                     "first\n" % (high + 1, high)))
            status, out, err = ctl("set", "pasvmin", str(low))
            self.assertEqual((status, out.split("\n")[0], err), (0, "set pasvmin=%d" % low, ""))
            deadline = time.time() + TIMEOUT
            while (sum(l.startswith("settings reloaded from") for l in server.drain_log(0.02)) < 2
                   and time.time() < deadline):
                pass
            # The range counts from the next PASV, without a restart.
            c = Raw(server.port)
            c.login("bob", "Secret")
            self.assertIn(pasv_port(c.cmd("PASV")), (low, high))
            c.close()
            status, out, err = ctl("set", "listen", "127.0.0.2")
            self.assertEqual((status, err), (0, ""))
            self.assertEqual(out.split("\n")[0], "set listen=127.0.0.2; the running vorsendd keeps "
                                                 "its listening address until it is started again")
            self.assertTrue(server.wait_log(
                lambda l: l == 'listen "127.0.0.2" takes effect at the next start; listening on '
                              '"" until then'))
            self.assertEqual(ctl("get", "listen"), (0, "listen=127.0.0.2\n", ""))
            # Still every address until the next start.
            Raw(server.port).close()
            # Addresses of either family are taken as written.
            for name, value in [("pasvaddr", "192.0.2.10"), ("pasvaddr", ""),
                                ("listen", "2001:db8::5"), ("listen", "::"), ("listen", "")]:
                with self.subTest(name=name, value=value):
                    self.assertEqual(ctl("set", name, value)[0], 0)
                    self.assertEqual(ctl("get", name), (0, "%s=%s\n" % (name, value), ""))


if __name__ == "__main__":
    unittest.main()
