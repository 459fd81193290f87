"""vorsendd announces itself on the local network through a real avahi-daemon (on a private bus,
in a network namespace of its own: private_avahi.py), as `avahi-browse -rtp _ftp._tcp` sees it:
the host's name, the served port and path=/ while serving, nothing once the server has stopped,
the new port after a start on another; a second server on the same host takes Avahi's next name;
without a daemon the server logs one line and serves as ever."""

import ftplib
import os
import shutil
import sys
import tempfile
import time
import unittest

import harness
import private_avahi
from private_avahi import HOST_NAME

PATH_RECORD = '"path=/"'


def wait_for(predicate, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.2)
    return predicate()


class LanAnnouncement(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        why = private_avahi.missing()
        if why:
            raise unittest.SkipTest(why)
        cls.runtime = tempfile.mkdtemp(prefix="vorsend-bus-")
        cls.bus, address = private_avahi.start_bus(cls.runtime)
        cls.avahi = private_avahi.PrivateAvahi(address).__enter__()
        cls.saved = os.environ.get("DBUS_SYSTEM_BUS_ADDRESS")
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address

    @classmethod
    def tearDownClass(cls):
        cls.avahi.__exit__(None, None, None)
        cls.bus.terminate()
        cls.bus.wait(10)
        shutil.rmtree(cls.runtime, ignore_errors=True)
        if cls.saved is None:
            os.environ.pop("DBUS_SYSTEM_BUS_ADDRESS", None)
        else:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = cls.saved

    def seen(self, wanted):
        found = wait_for(lambda: self.avahi.browse() == wanted)
        self.assertTrue(found, "avahi-browse sees %s:\n%s" % (self.avahi.browse(),
                                                               self.avahi.last_browse))

    def test_announced_while_serving_withdrawn_at_the_stop_and_on_the_new_port(self):
        with harness.Server({"anonym": 1}) as server:
            self.seen([(HOST_NAME, server.port, PATH_RECORD)])
            ftp = ftplib.FTP()
            ftp.connect("127.0.0.1", server.port, timeout=harness.TIMEOUT)
            ftp.login()
            ftp.quit()
            self.assertEqual(server.stop(), 0)
            self.seen([])
            self.assertEqual(server.notices, [])
        # The next start, on another port, announces that one.
        with harness.Server({"anonym": 1}) as server:
            self.seen([(HOST_NAME, server.port, PATH_RECORD)])
            self.assertEqual(server.stop(), 0)
            self.seen([])

    def test_a_second_server_on_the_host_takes_avahis_next_name(self):
        with harness.Server({"anonym": 1}) as first:
            self.seen([(HOST_NAME, first.port, PATH_RECORD)])
            with harness.Server({"anonym": 1}) as second:
                self.seen(sorted([(HOST_NAME, first.port, PATH_RECORD),
                                  (HOST_NAME + " #2", second.port, PATH_RECORD)]))
                self.assertEqual(second.stop(), 0)
            self.seen([(HOST_NAME, first.port, PATH_RECORD)])
            self.assertEqual(first.stop(), 0)
        self.seen([])

    def test_without_a_daemon_one_line_and_the_server_serves(self):
        runtime = tempfile.mkdtemp(prefix="vorsend-bus-")
        bus, address = private_avahi.start_bus(runtime)
        os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = address
        try:
            with harness.Server({"anonym": 1}) as server:
                ftp = ftplib.FTP()
                ftp.connect("127.0.0.1", server.port, timeout=harness.TIMEOUT)
                ftp.login()
                self.assertEqual(ftp.nlst(), [])
                ftp.quit()
                self.assertEqual(server.stop(), 0)
                self.assertEqual(server.notices, [harness.LAN_NOTICE])
                self.assertEqual([l for l in server.output if "Avahi" in l], [])
        finally:
            os.environ["DBUS_SYSTEM_BUS_ADDRESS"] = self.avahi.bus_address
            bus.terminate()
            bus.wait(10)
            shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
