"""vorsendd stopped by a signal while transfers run: they are aborted, nothing is left behind."""

import ftplib
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Server, received_chunks  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1}
ABORTED = "426 Connection closed; transfer aborted."
OLD = b"old content\r\n"


class StopDuringTransfers(unittest.TestCase):
    def setUp(self):
        self.s = Server(ACCOUNTS)
        self.hive_at_start = self.s.hive()  # completed at the start: the password as its digest
        self.ftp = self.login()
        self.idle = self.login()

    def tearDown(self):
        self.ftp.close()
        self.idle.close()
        self.s.close()

    def login(self):
        f = ftplib.FTP()
        f.connect("127.0.0.1", self.s.port, timeout=TIMEOUT)
        f.login("bob", "Secret")
        return f

    def storage(self, name=""):
        return os.path.join(self.s.storage, name)

    def stop(self):
        self.s.proc.send_signal(signal.SIGTERM)
        self.signalled = time.monotonic()

    def final_reply(self):
        """The reply that ends the transfer, as ftplib reports it."""
        try:
            return self.ftp.getresp()
        except ftplib.Error as e:
            return str(e)

    def check_stopped(self):
        """Exit status 0 and the hive as the start left it (the plain password became its digest
        then; nothing is written at the end); the idle session was closed without a reply."""
        self.assertEqual(self.s.stop(), 0)
        print("exit %.2f s after SIGTERM" % (time.monotonic() - self.signalled), file=sys.stderr)
        self.assertIn('"user0_passwd"="$argon2id$', self.hive_at_start)
        self.assertEqual(self.s.hive(), self.hive_at_start)
        self.assertEqual(self.idle.sock.recv(100), b"")
        self.assertEqual(os.listdir(os.path.join(self.s.dir, "program")), [], "no listing file")

    def upload_until_stopped(self, name):
        data = self.ftp.transfercmd("STOR " + name)  # the 150 has arrived: the upload runs
        chunk = os.urandom(65536)
        for _ in range(16):
            data.sendall(chunk)
        self.stop()
        # The client learns at once that the server has dropped the upload.
        with self.assertRaises(ConnectionError):
            while True:
                data.sendall(chunk)
        data.close()
        self.assertEqual(self.final_reply(), ABORTED)
        self.check_stopped()

    def test_upload_of_a_new_file(self):
        self.upload_until_stopped("new.bin")
        self.assertEqual(os.listdir(self.storage()), [], "no temporary file, no new file")

    def test_upload_over_an_existing_file(self):
        with open(self.storage("old.txt"), "wb") as f:
            f.write(OLD)
        self.upload_until_stopped("old.txt")
        self.assertEqual(os.listdir(self.storage()), ["old.txt"])
        with open(self.storage("old.txt"), "rb") as f:
            self.assertEqual(f.read(), OLD)

    def test_download_to_a_client_that_stopped_reading(self):
        size = 1024 * 1024 * 1024
        with open(self.storage("big.bin"), "wb") as f:
            f.truncate(size)
        data = self.ftp.transfercmd("RETR big.bin")
        got = len(data.recv(65536))
        self.stop()
        time.sleep(0.5)  # the server is stuck in a send to a full connection
        got += sum(len(chunk) for chunk in received_chunks(data))
        data.close()
        self.assertLess(got, size)
        self.assertEqual(self.final_reply(), ABORTED)
        self.check_stopped()
        self.assertEqual(os.path.getsize(self.storage("big.bin")), size)

    def test_download_waiting_for_its_data_connection(self):
        with open(self.storage("small.txt"), "wb") as f:
            f.write(OLD)
        self.assertTrue(self.ftp.sendcmd("PASV").startswith("227 "))
        self.ftp.putcmd("RETR small.txt")  # the client never connects: the server waits 10 s
        time.sleep(0.3)
        self.stop()
        self.assertEqual(self.final_reply(), ABORTED)
        self.check_stopped()

    def test_listing_waiting_for_its_data_connection(self):
        for i in range(50):
            with open(self.storage("file %02d.txt" % i), "wb") as f:
                f.write(OLD)
        self.assertTrue(self.ftp.sendcmd("PASV").startswith("227 "))
        self.ftp.putcmd("LIST")  # the listing file is written, then the server waits
        time.sleep(0.3)
        self.stop()
        self.assertEqual(self.final_reply(), ABORTED)
        self.check_stopped()

    def test_upload_waiting_for_its_data_connection(self):
        self.assertTrue(self.ftp.sendcmd("PASV").startswith("227 "))
        self.ftp.putcmd("STOR new.bin")
        time.sleep(0.3)
        self.stop()
        self.assertEqual(self.final_reply(), ABORTED)
        self.check_stopped()
        self.assertEqual(os.listdir(self.storage()), [])


if __name__ == "__main__":
    unittest.main()
