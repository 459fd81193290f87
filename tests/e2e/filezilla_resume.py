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

    def prepare(self, server, local, hole):
        """The four files; each begins with `hole` bytes of zeros left unwritten (a sparse file),
        so that a case beyond 4 GiB costs what a small one does."""
        self.down_data = os.urandom(SIZE)
        self.up_data = os.urandom(SIZE)
        files = ((os.path.join(server.storage, DOWNLOAD), self.down_data, SERVER_TIME),
                 (os.path.join(local, DOWNLOAD), self.down_data[:PART], None),
                 (os.path.join(local, UPLOAD), self.up_data, LOCAL_TIME),
                 (os.path.join(server.storage, UPLOAD), self.up_data[:PART], None))
        for path, data, mtime in files:
            with open(path, "wb") as f:
                f.truncate(hole)
                f.seek(hole)
                f.write(data)
            if mtime is not None:
                os.utime(path, (mtime, mtime))

    def finished(self, server, local, size):
        """Both targets whole and with their source's time (FileZilla sets the time last)."""
        for path, mtime in ((os.path.join(local, DOWNLOAD), SERVER_TIME),
                            (os.path.join(server.storage, UPLOAD), LOCAL_TIME)):
            try:
                st = os.stat(path)
            except FileNotFoundError:
                return False
            if st.st_size != size or int(st.st_mtime) != mtime:
                return False
        return True

    def assert_content(self, path, hole, data):
        """The file is the hole's zeros and then `data`. Of the hole only what the file system
        holds as data is read (the rest reads as zeros by definition)."""
        with open(path, "rb") as f:
            position = 0
            while position < hole:
                try:
                    start = os.lseek(f.fileno(), position, os.SEEK_DATA)
                except OSError:  # no data after position
                    break
                end = min(os.lseek(f.fileno(), start, os.SEEK_HOLE), hole)
                f.seek(start)
                while start < end:
                    chunk = f.read(min(end - start, 64 << 20))
                    self.assertTrue(chunk and not chunk.strip(b"\0"), path)
                    start += len(chunk)
                position = max(end, position + 1)
            f.seek(hole)
            self.assertEqual(f.read(), data, path)

    def resume_both_ways(self, server, profile, host, protocol, passive, args=(), env=None,
                         hole=0):
        """Queues both transfers to host, starts FileZilla with `args`, turns the queue on and
        checks the outcome; returns the server's sessions for the caller's own checks."""
        local = os.path.join(profile.home, "local")
        os.makedirs(local, exist_ok=True)
        self.prepare(server, local, hole)
        size, part = hole + SIZE, hole + PART
        profile.queue(host, server.port, protocol, passive,
                      [(True, local, DOWNLOAD, size), (False, local, UPLOAD, size)])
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
        while time.time() < deadline and not self.finished(server, local, size):
            time.sleep(0.2)
        self.assertTrue(self.finished(server, local, size), profile.log())
        # The download's time comes last on the client, the upload's MFMT reply last on the server.
        server.wait_log(lambda l: l.startswith("Modify=" + MFMT_LOCAL_TIME), timeout=STEP_SECONDS)
        server.drain_log()

        self.assert_content(os.path.join(local, DOWNLOAD), hole, self.down_data)
        self.assert_content(os.path.join(server.storage, UPLOAD), hole, self.up_data)
        by_session = sessions(server)
        texts = [t for s in by_session.values() for t in s]
        self.assertTrue(any(followed(s, "REST %d" % part, "RETR " + DOWNLOAD)
                            for s in by_session.values()), texts)
        if size > 4 << 30:
            # Before it resumes a download beyond 4 GiB FileZilla checks that the server gets
            # the offset right: one byte from size - 1.
            self.assertTrue(any(followed(s, "REST %d" % (size - 1), "RETR " + DOWNLOAD)
                                for s in by_session.values()), texts)
        self.assertTrue(any(followed(s, "REST %d" % part, "STOR " + UPLOAD) or
                            ("APPE " + UPLOAD) in s for s in by_session.values()), texts)
        self.assertIn("MFMT %s %s" % (MFMT_LOCAL_TIME, UPLOAD), texts)
        # No dialog asked anything: a certificate, plain FTP or the file that exists.
        names = profile.windows().values()
        self.assertTrue(all(n.endswith("FileZilla") for n in names), names)
        return by_session
