"""A device on a network of IPv6 only, or of both families: vorsendd's ready line names an address
that a client reaches (IPv4 first where the network has it, a global or unique-local IPv6 address
before a link-local one, the `listen` setting's own address when it names one), its certificate
names it, and curl and ftplib reach the server there, passive and active; an active data connection
leaves from the address the client reached. The test runs in a
network namespace of its own (a user namespace's, so no root is needed), on a veth pair whose
one end holds each case's addresses and no address the system would make."""

import ftplib
import io
import os
import re
import shutil
import socket
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import utf8_server  # noqa: E402
from harness import TIMEOUT, Raw  # noqa: E402

IN_NAMESPACE = os.environ.get("VORSEND_OWN_NETWORK_NAMESPACE") == "1"
CONTENT = b"reached over the address shown\n"
READY = " \u5df2\u5c31\u7eea"
VORSENDCTL = os.path.join(os.path.dirname(os.environ.get("VORSENDD", "")) or ".", "vorsendctl")

# The addresses of the interface (the prefix length with each), the `listen` setting, the
# address the ready line must name, and one the server must refuse (None: nothing to refuse).
CASES = [
    ("IPv6 only", ["fe80::5/64", "2001:db8::5/64"], "", "2001:db8::5", None),
    ("IPv6 only, unique-local", ["fe80::5/64", "fd00::5/64"], "", "fd00::5", None),
    ("IPv6 only, link-local", ["fe80::5/64"], "", "fe80::5", None),
    ("both families", ["2001:db8::5/64", "192.0.2.5/24"], "", "192.0.2.5", None),
    ("both, listening on an IPv6 address", ["2001:db8::5/64", "fd00::5/64", "192.0.2.5/24"],
     "fd00::5", "fd00::5", "192.0.2.5"),
]


def ip(*args):
    subprocess.run(["ip"] + list(args), check=True, capture_output=True, timeout=30)


def alternative_names(certificate):
    return subprocess.run(["openssl", "x509", "-in", certificate, "-noout", "-ext",
                           "subjectAltName"], check=True, capture_output=True, text=True,
                          timeout=30).stdout


def set_addresses(addresses):
    ip("addr", "flush", "dev", "v0")
    for address in addresses:
        ip("addr", "add", address, "dev", "v0", *(["nodad"] if ":" in address else []))


def reached(shown):
    """`shown` as a client on the link names it: a link-local address with the interface."""
    return shown + "%v0" if shown.startswith("fe80:") else shown


def url(shown, port, name):
    host = reached(shown).replace("%", "%25")
    return "ftp://bob:Secret@%s:%d/%s" % ("[%s]" % host if ":" in host else host, port, name)


def curl(shown, port, name, *mode):
    return subprocess.run(["curl", "-sS", "--max-time", "30", *mode, url(shown, port, name)],
                          check=True, capture_output=True, timeout=60).stdout


def ftplib_download(shown, port, name, passive):
    f = ftplib.FTP()
    f.connect(reached(shown), port, timeout=TIMEOUT)
    f.login("bob", "Secret")
    f.set_pasv(passive)
    out = io.BytesIO()
    f.retrbinary("RETR " + name, out.write)
    f.quit()
    return out.getvalue()


def ftplib_size(shown, port, name):
    f = ftplib.FTP()
    f.connect(reached(shown), port, timeout=TIMEOUT)
    f.login("bob", "Secret")
    size = f.size(name)
    f.quit()
    return size


def clients(shown, port):
    """The clients that ask for here.txt at `shown`, each with what it must get. Over a link-local
    address only the control connection is tried: curl 7.88 binds its active listener, and ftplib
    3.11 connects to an EPSV port, at the address without its interface, which the system
    refuses."""
    if shown.startswith("fe80:"):
        return [("ftplib's SIZE", lambda: ftplib_size(shown, port, "here.txt"), len(CONTENT))]
    return [("curl passive", lambda: curl(shown, port, "here.txt"), CONTENT),
            ("curl active", lambda: curl(shown, port, "here.txt", "-P", "-"), CONTENT),
            ("ftplib passive", lambda: ftplib_download(shown, port, "here.txt", True), CONTENT),
            ("ftplib active", lambda: ftplib_download(shown, port, "here.txt", False), CONTENT)]


def setUpModule():
    if not IN_NAMESPACE:
        raise unittest.SkipTest("no network namespace of its own (unshare -rn)")
    ip("link", "set", "lo", "up")
    ip("link", "add", "v0", "type", "veth", "peer", "name", "v1")
    for link in ("v0", "v1"):
        ip("link", "set", link, "addrgenmode", "none")
        ip("link", "set", link, "up")


class ShownAddress(unittest.TestCase):
    def test_the_ready_line_names_an_address_clients_reach(self):
        for name, addresses, listen, shown, refused in CASES:
            with self.subTest(name):
                set_addresses(addresses)
                values = {"listen": listen} if listen else {}
                with utf8_server(values) as server:
                    with open(os.path.join(server.storage, "here.txt"), "wb") as f:
                        f.write(CONTENT)
                    ready = [line for line in server.log if line.endswith(READY)]
                    self.assertEqual(ready, [shown + READY])
                    for client, run, expected in clients(shown, server.port):
                        with self.subTest(name, client=client):
                            self.assertEqual(run(), expected)
                    if refused:
                        with self.assertRaises(ConnectionRefusedError):
                            socket.create_connection((refused, server.port), TIMEOUT)

    def test_active_data_connections_leave_from_the_address_the_client_reached(self):
        # The client's address is one of the machine's too: left to the system, the data
        # connection would leave from it, the best match for the destination.
        cases = [
            ("IPv4", ["192.0.2.5/24", "198.51.100.6/24"], "192.0.2.5", "198.51.100.6",
             lambda port: "PORT 198,51,100,6,%d,%d" % (port // 256, port % 256)),
            ("IPv6", ["2001:db8::5/64", "2001:db8::6/64"], "2001:db8::5", "2001:db8::6",
             lambda port: "EPRT |2|2001:db8::6|%d|" % port),
        ]
        for name, addresses, server_address, client_address, port_command in cases:
            with self.subTest(name):
                set_addresses(addresses)
                with utf8_server() as server:
                    with open(os.path.join(server.storage, "here.txt"), "wb") as f:
                        f.write(CONTENT)
                    c = Raw(server.port, server_address, client_address)
                    c.login("bob", "Secret")
                    family = socket.AF_INET6 if ":" in client_address else socket.AF_INET
                    with socket.socket(family) as listener:
                        listener.bind((client_address, 0))
                        listener.listen(1)
                        listener.settimeout(TIMEOUT)
                        self.assertTrue(c.cmd(port_command(listener.getsockname()[1]))
                                        .startswith("200 "))
                        c.send("RETR here.txt\r\n")
                        data, peer = listener.accept()
                        with data:
                            self.assertEqual(peer[0], server_address)
                            received = b""
                            while chunk := data.recv(65536):
                                received += chunk
                    self.assertEqual(received, CONTENT)
                    self.assertTrue(c.reply().startswith("150 "))
                    self.assertEqual(c.reply(), "226 Transfer complete.")
                    c.close()

    @unittest.skipUnless(shutil.which("openssl"), "openssl is not installed")
    def test_a_certificate_made_names_the_address_shown(self):
        set_addresses(["fe80::5/64", "2001:db8::5/64"])
        with utf8_server({"tls": 1}) as server:
            made = [line for line in server.log if line.startswith("made a self-signed TLS")]
            self.assertEqual(len(made), 1, server.log)
            self.assertIn("(2001:db8::5)", made[0])
            path = re.search(r" in (\S+)$", made[0]).group(1)
            self.assertIn("IP Address:2001:DB8:0:0:0:0:0:5", alternative_names(path))
            # vorsendctl's new one names the address `listen` names.
            env = dict(os.environ, VORSEND_DEVICE_DIR=server.dir)
            for args in (["set", "listen", "fd00::9"], ["tls", "new"]):
                subprocess.run([VORSENDCTL] + args, check=True, capture_output=True, env=env,
                               timeout=30)
            self.assertIn("IP Address:FD00:0:0:0:0:0:0:9", alternative_names(path))

if __name__ == "__main__":
    if not IN_NAMESPACE and shutil.which("unshare") and subprocess.run(
            ["unshare", "-rn", "true"], capture_output=True).returncode == 0:
        os.execvpe("unshare", ["unshare", "-rn", sys.executable, os.path.abspath(__file__)] +
                   sys.argv[1:], dict(os.environ, VORSEND_OWN_NETWORK_NAMESPACE="1"))
    unittest.main()
