"""FileZilla, the desktop client, under Xvfb: a site of its Site Manager connects, logs in and
lists the root with MLSD, over [::1] and 127.0.0.1, passive and active. Over IPv6 it always uses
EPSV (or EPRT), which the server must serve."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from client_tree import utf8_server  # noqa: E402
from harness import has_ipv6_loopback  # noqa: E402

# site name -> (host, FileZilla's mode, the data command the log must show)
SITES = {
    "v4-passive": ("127.0.0.1", "MODE_PASSIVE", "PASV"),
    "v4-active": ("127.0.0.1", "MODE_ACTIVE", "PORT "),
    "v6-passive": ("::1", "MODE_PASSIVE", "EPSV"),
    "v6-active": ("::1", "MODE_ACTIVE", "EPRT |2|::1|"),
}
# FileZilla's protocol number of "Only use plain FTP (insecure)".
INSECURE_FTP = 6


def version():
    """FileZilla's version, which its settings name to say that its welcome was seen."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "filezilla"],
                         capture_output=True, text=True).stdout
    return out.split("-")[0]


def settings_files(port):
    """FileZilla's settings: the welcome seen, plain FTP to this server allowed for good (what its
    "Always allow insecure plain FTP for this server" box stores), and the sites."""
    hosts = "".join('<Host Port="%d">%s</Host>' % (port, host) for host in ("127.0.0.1", "::1", "[::1]"))
    return {
        "filezilla.xml": '<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3><Settings>'
                         '<Setting name="Greeting version">%s</Setting></Settings></FileZilla3>\n'
                         % version(),
        "trustedcerts.xml": '<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3><TrustedCerts/>'
                            '<InsecureHosts>%s</InsecureHosts></FileZilla3>\n' % hosts,
        "sitemanager.xml": site_manager(port),
    }


def site_manager(port):
    servers = "".join(
        "<Server><Host>%s</Host><Port>%d</Port><Protocol>%d</Protocol><Type>0</Type>"
        "<User>bob</User><Pass encoding=\"base64\">%s</Pass><Logontype>1</Logontype>"
        "<PasvMode>%s</PasvMode><Name>%s</Name></Server>"
        % (host, port, INSECURE_FTP, base64.b64encode(b"Secret").decode(), mode, name)
        for name, (host, mode, _) in SITES.items())
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3><Servers>%s</Servers></FileZilla3>\n'
            % servers)


class FileZilla(unittest.TestCase):
    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="vorsend-filezilla-")
        os.makedirs(os.path.join(self.scratch, "filezilla"))
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1280x900x24", "-nolisten", "tcp"], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()

    def tearDown(self):
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.scratch, ignore_errors=True)

    def connect(self, server, site):
        """Runs FileZilla on `site` until the server has sent a listing; True when it did."""
        env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=self.scratch)
        client = subprocess.Popen(["filezilla", "-c", "0/" + site], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            return server.wait_log(lambda l: l == "Transfer complete.", timeout=30) is not None
        finally:
            client.terminate()
            client.wait(timeout=10)

    def test_sites_list_over_both_families_passive_and_active(self):
        with utf8_server() as server:
            for name, text in settings_files(server.port).items():
                with open(os.path.join(self.scratch, "filezilla", name), "w") as f:
                    f.write(text)
            with open(os.path.join(server.storage, "seen by filezilla.txt"), "w") as f:
                f.write("x\n")
            for site, (host, _, command) in SITES.items():
                if ":" in host and not has_ipv6_loopback():
                    continue
                with self.subTest(site=site):
                    start = len(server.drain_log(0))
                    self.assertTrue(self.connect(server, site), server.output[start:])
                    lines = [l.split("] ", 1)[1] for l in server.output[start:] if l.startswith("[")]
                    origins = {l.split("]")[0].split(" ")[1] for l in server.output[start:]
                               if l.startswith("[")}
                    self.assertEqual(origins, {host})
                    self.assertIn("MLSD", lines)
                    self.assertTrue(any(l.startswith(command) for l in lines), lines)
                    # The log is read from here on for the next site only.
                    server.log.clear()
                    server.output.clear()


if __name__ == "__main__":
    for tool in ("filezilla", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            print("skipped: no %s" % tool)
            sys.exit(0)
    unittest.main()
