"""FileZilla resuming a download and an upload and keeping their times: a test case's mixin.

The download's first part is already in the local folder and the upload's first part already on
the server, as an interrupted transfer leaves them; FileZilla's queue holds both, its "file
exists" action for both directions is resume and it preserves timestamps. It must continue each
file where it stopped (REST then RETR / STOR, or APPE), end with the source's bytes, set the
upload's time with MFMT and give the download the server's time."""

import os
import time

from filezilla_profile import RESUME, STEP_SECONDS
from harness import split_origin

DOWNLOAD = "donn\u00e9es \u6587\u4ef6 down.bin"
UPLOAD = "up \u6587\u4ef6.bin"
# Neither size a multiple of a buffer or block, the parts cut in the middle of one.
SIZE = (3 << 20) + 12345
PART = (1 << 20) + 777
# The server's time of the download, the local time of the upload (UTC, whole seconds as MLSD
# and MFMT carry them).
SERVER_TIME = 1600000000
LOCAL_TIME = 1500000000
MFMT_LOCAL_TIME = "20170714024000"

SETTINGS = {"File exists action download": RESUME, "File exists action upload": RESUME,
            "Preserve timestamps": 1}


def sessions(server):
    """{connection number: [its log texts in order]} of the server's output so far."""
    out = {}
    for line in server.output:
        number, _, text = split_origin(line)
        if number is not None:
            out.setdefault(number, []).append(text)
    return out


def followed(texts, first, then):
    """Whether a session sent `then` right after `first` (and the one line of its reply)."""
    return any(a == first and b == then for a, b in zip(texts, texts[2:]))


class ResumeBothWays:
    """Mixin of a TestCase: self.resume_both_ways(server, profile, ...) runs the case."""

    def prepare(self, server, local):
        self.down_data = os.urandom(SIZE)
        self.up_data = os.urandom(SIZE)
        files = ((os.path.join(server.storage, DOWNLOAD), self.down_data, SERVER_TIME),
                 (os.path.join(local, DOWNLOAD), self.down_data[:PART], None),
                 (os.path.join(local, UPLOAD), self.up_data, LOCAL_TIME),
                 (os.path.join(server.storage, UPLOAD), self.up_data[:PART], None))
        for path, data, mtime in files:
            with open(path, "wb") as f:
                f.write(data)
            if mtime is not None:
                os.utime(path, (mtime, mtime))

    def finished(self, server, local):
        """Both targets whole and with their source's time (FileZilla sets the time last)."""
        for path, mtime in ((os.path.join(local, DOWNLOAD), SERVER_TIME),
                            (os.path.join(server.storage, UPLOAD), LOCAL_TIME)):
            try:
                st = os.stat(path)
            except FileNotFoundError:
                return False
            if st.st_size != SIZE or int(st.st_mtime) != mtime:
                return False
        return True

    def resume_both_ways(self, server, profile, host, protocol, passive, args=(), env=None):
        """Queues both transfers to host, starts FileZilla with `args`, turns the queue on and
        checks the outcome; returns the server's sessions for the caller's own checks."""
        local = os.path.join(profile.home, "local")
        os.makedirs(local, exist_ok=True)
        self.prepare(server, local)
        profile.queue(host, server.port, protocol, passive,
                      [(True, local, DOWNLOAD, SIZE), (False, local, UPLOAD, SIZE)])
        window = profile.start(args, env)
        self.assertIsNotNone(window, "FileZilla showed no main window")
        if args:
            # The site of the command line connects and lists first.
            self.assertIsNotNone(server.wait_log(lambda l: l == "MLSD", timeout=STEP_SECONDS),
                                 profile.log())
        # The queue logs in on connections of its own.
        logins = server.drain_log().count("USER bob")
        started = lambda: server.drain_log().count("USER bob") > logins
        self.assertTrue(profile.process_queue(window, started), profile.log())
        deadline = time.time() + STEP_SECONDS
        while time.time() < deadline and not self.finished(server, local):
            time.sleep(0.2)
        self.assertTrue(self.finished(server, local), profile.log())
        # The download's time comes last on the client, the upload's MFMT reply last on the server.
        server.wait_log(lambda l: l.startswith("Modify=" + MFMT_LOCAL_TIME), timeout=STEP_SECONDS)
        server.drain_log()

        with open(os.path.join(local, DOWNLOAD), "rb") as f:
            self.assertEqual(f.read(), self.down_data)
        with open(os.path.join(server.storage, UPLOAD), "rb") as f:
            self.assertEqual(f.read(), self.up_data)
        by_session = sessions(server)
        texts = [t for s in by_session.values() for t in s]
        self.assertTrue(any(followed(s, "REST %d" % PART, "RETR " + DOWNLOAD)
                            for s in by_session.values()), texts)
        self.assertTrue(any(followed(s, "REST %d" % PART, "STOR " + UPLOAD) or
                            ("APPE " + UPLOAD) in s for s in by_session.values()), texts)
        self.assertIn("MFMT %s %s" % (MFMT_LOCAL_TIME, UPLOAD), texts)
        # No dialog asked anything: a certificate, plain FTP or the file that exists.
        names = profile.windows().values()
        self.assertTrue(all(n.endswith("FileZilla") for n in names), names)
        return by_session
