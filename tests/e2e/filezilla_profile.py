"""FileZilla 3.63, the desktop client, driven under an Xvfb of its own through the files of its
settings folder: its settings (filezilla.xml), its sites (sitemanager.xml), the certificates it
trusts and the hosts it may reach in plain FTP (trustedcerts.xml), and its transfer queue
(queue.sqlite3), which it loads at start and works through once its Transfer > Process Queue is
on (Ctrl+P, the one key the tests press). No dialog is answered and no place is clicked."""

import base64
import os
import shutil
import sqlite3
import ssl
import subprocess
import tempfile
import time
from xml.sax.saxutils import escape

# FileZilla's protocol numbers: "Require explicit FTP over TLS", "Only use plain FTP (insecure)".
EXPLICIT_TLS = 4
INSECURE_FTP = 6
# Its "file exists" action that resumes a shorter target (from its own enumeration).
RESUME = 5
# The transfer flag of a download in its queue.
DOWNLOAD_FLAG = 0x10
# Generous: the tests run beside three ctest passes on a loaded machine.
WINDOW_SECONDS = 90
STEP_SECONDS = 120

# The tables of FileZilla 3.63's queue.sqlite3 (its schema version 7), as it makes them.
QUEUE_SCHEMA = """
PRAGMA encoding = "UTF-16le";
CREATE TABLE servers (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, host TEXT NOT NULL,
  port INTEGER, user TEXT, password TEXT, account TEXT, keyfile TEXT, protocol INTEGER,
  type INTEGER, logontype INTEGER, timezone_offset INTEGER, transfer_mode TEXT,
  max_connections INTEGER, encoding TEXT, bypass_proxy INTEGER, post_login_commands TEXT,
  name TEXT, parameters TEXT, site_path TEXT DEFAULT NULL);
CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, server INTEGER NOT NULL,
  source_file TEXT, target_file TEXT, local_path INTEGER, remote_path INTEGER, size INTEGER,
  error_count INTEGER, priority INTEGER, flags INTEGER, default_exists_action INTEGER,
  extra_flags TEXT);
CREATE INDEX server_index ON files (server);
CREATE TABLE local_paths (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, path TEXT NOT NULL);
CREATE TABLE remote_paths (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, path TEXT NOT NULL);
PRAGMA user_version = 7;
"""
# The root folder of a Unix-like server in the queue's own notation of a server path.
REMOTE_ROOT = "1 0"
NORMAL_PRIORITY = 2


def missing_tool():
    """The first of the programs these tests need that is not installed, or None."""
    for tool in ("filezilla", "Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            return tool
    return None


def version():
    """FileZilla's version, which its settings name to say that its welcome was seen."""
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Version}", "filezilla"],
                         capture_output=True, text=True).stdout
    return out.split("-")[0]


def _xml(body):
    return '<?xml version="1.0" encoding="UTF-8"?>\n<FileZilla3>%s</FileZilla3>\n' % body


def certificate_entry(cert_path, host, port):
    """A <Certificate> of trustedcerts.xml: the certificate (DER in hex) FileZilla trusts for
    host:port, as its "Always trust this certificate" stores it."""
    with open(cert_path) as f:
        der = ssl.PEM_cert_to_DER_cert(f.read())
    # "notBefore=Jan  4 05:19:57 2027 GMT" and "notAfter=…"
    dates = subprocess.run(["openssl", "x509", "-noout", "-startdate", "-enddate", "-in",
                            cert_path], capture_output=True, text=True, check=True).stdout
    start, end = (ssl.cert_time_to_seconds(line.split("=", 1)[1])
                  for line in dates.splitlines())
    return ("<Certificate><Data>%s</Data><ActivationTime>%d</ActivationTime>"
            "<ExpirationTime>%d</ExpirationTime><Host>%s</Host><Port>%d</Port>"
            "<TrustSANs>0</TrustSANs></Certificate>"
            % (der.hex(), start, end, escape(host), port))


class Profile:
    """A settings folder of FileZilla's own ($XDG_CONFIG_HOME/filezilla), the Xvfb it shows on."""

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix="vorsend-filezilla-")
        self.folder = os.path.join(self.home, "filezilla")
        os.makedirs(self.folder)
        self.log_path = os.path.join(self.home, "filezilla.log")
        self.settings({})
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "1280x900x24", "-nolisten", "tcp"], pass_fds=[write],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.client = None

    def close(self):
        self.stop()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.home, ignore_errors=True)

    def _write(self, name, text):
        with open(os.path.join(self.folder, name), "w", encoding="utf-8") as f:
            f.write(text)

    def settings(self, values):
        """filezilla.xml: the welcome seen, FileZilla's own log in a file (read when a test
        fails), and `values` (setting name -> value)."""
        merged = {"Greeting version": version(), "Logging file": self.log_path}
        merged.update(values)
        self._write("filezilla.xml", _xml("<Settings>%s</Settings>" % "".join(
            '<Setting name="%s">%s</Setting>' % (escape(k), escape(str(v)))
            for k, v in merged.items())))

    def trust(self, certificates=(), insecure_hosts=()):
        """trustedcerts.xml: the certificates (entries of certificate_entry) trusted for good,
        and the (host, port) pairs reached in plain FTP without asking, which is what the box
        "Always allow insecure plain FTP for this server" stores."""
        hosts = "".join('<Host Port="%d">%s</Host>' % (port, escape(host))
                        for host, port in insecure_hosts)
        self._write("trustedcerts.xml", _xml("<TrustedCerts>%s</TrustedCerts>"
                                             "<InsecureHosts>%s</InsecureHosts>"
                                             % ("".join(certificates), hosts)))

    def sites(self, sites):
        """sitemanager.xml: `sites` is a list of (name, host, port, protocol, passive mode)
        for the account bob/Secret."""
        servers = "".join(
            "<Server><Host>%s</Host><Port>%d</Port><Protocol>%d</Protocol><Type>0</Type>"
            "<User>bob</User><Pass encoding=\"base64\">%s</Pass><Logontype>1</Logontype>"
            "<PasvMode>%s</PasvMode><Name>%s</Name></Server>"
            % (escape(host), port, protocol, base64.b64encode(b"Secret").decode(), mode,
               escape(name))
            for name, host, port, protocol, mode in sites)
        self._write("sitemanager.xml", _xml("<Servers>%s</Servers>" % servers))

    def queue(self, host, port, protocol, passive, transfers):
        """queue.sqlite3: one server (bob/Secret) and `transfers`, each (download, local folder,
        file name, size): a download of /name into the folder, or an upload of folder/name to
        /name. Each waits in the queue until Process Queue is on."""
        path = os.path.join(self.folder, "queue.sqlite3")
        if os.path.exists(path):
            os.remove(path)
        db = sqlite3.connect(path)
        try:
            db.executescript(QUEUE_SCHEMA)
            server = db.execute(
                "INSERT INTO servers (host, port, user, password, protocol, type, logontype,"
                " timezone_offset, transfer_mode, max_connections, encoding, bypass_proxy, name)"
                " VALUES (?, ?, 'bob', 'Secret', ?, 0, 1, 0, ?, 0, 'Auto', 0, '')",
                (host, port, protocol, "passive" if passive else "active")).lastrowid
            remote = db.execute("INSERT INTO remote_paths (path) VALUES (?)",
                                (REMOTE_ROOT,)).lastrowid
            folders = {}
            for download, folder, name, size in transfers:
                if folder not in folders:
                    folders[folder] = db.execute("INSERT INTO local_paths (path) VALUES (?)",
                                                 (os.path.join(folder, ""),)).lastrowid
                db.execute("INSERT INTO files (server, source_file, local_path, remote_path, size,"
                           " priority, flags) VALUES (?, ?, ?, ?, ?, ?, ?)",
                           (server, name, folders[folder], remote, size, NORMAL_PRIORITY,
                            DOWNLOAD_FLAG if download else 0))
            db.commit()
        finally:
            db.close()

    def env(self, extra=None):
        env = dict(os.environ, DISPLAY=self.display, XDG_CONFIG_HOME=self.home)
        env.update(extra or {})
        return env

    def start(self, args=(), env=None):
        """Starts FileZilla (`args`: e.g. -c 0/site) and waits for its main window; its id."""
        self.client = subprocess.Popen(["filezilla", *args], env=self.env(env),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.wait_window(lambda name: name.endswith("FileZilla"), WINDOW_SECONDS)

    def stop(self):
        if self.client is not None and self.client.poll() is None:
            self.client.terminate()
            try:
                self.client.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.client.kill()
                self.client.wait()
        self.client = None

    def windows(self):
        """{window id: name} of every visible window with a name: the main window and any dialog."""
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."], env=self.env(),
                           capture_output=True, text=True)
        names = {}
        for wid in r.stdout.split():
            name = subprocess.run(["xdotool", "getwindowname", wid], env=self.env(),
                                  capture_output=True, text=True)
            if name.returncode == 0:
                names[wid] = name.stdout.strip()
        return names

    def wait_window(self, predicate, timeout):
        """The id of a visible window whose name satisfies `predicate`, or None after `timeout`."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            for wid, name in self.windows().items():
                if predicate(name):
                    return wid
            time.sleep(0.2)
        return None

    def process_queue(self, window, started, attempts=3, timeout=WINDOW_SECONDS):
        """Turns Process Queue on with Ctrl+P in the main window and waits for `started()`. The
        key toggles, so it is pressed again only when nothing came of it in `timeout` seconds
        (a key lost while the window had no focus yet); True once `started()` holds."""
        for _ in range(attempts):
            try:
                subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "ctrl+p"],
                               env=self.env(), capture_output=True, timeout=timeout)
            except subprocess.TimeoutExpired:
                continue
            deadline = time.time() + timeout
            while time.time() < deadline:
                if started():
                    return True
                time.sleep(0.2)
        return False

    def log(self):
        """FileZilla's own log so far (for a failing test's message)."""
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()[-6000:]
        except FileNotFoundError:
            return "(FileZilla wrote no log)"
