"""One program per device directory: a second vorsendd on a device directory that a running one
holds exits 1 with a message naming the holder and leaves the hive alone; on another directory, or
once the first has ended, it runs."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORSENDD, Server  # noqa: E402


def run_vorsendd(device_dir, timeout=10):
    env = dict(os.environ, VORSEND_DEVICE_DIR=device_dir)
    return subprocess.run([VORSENDD], env=env, capture_output=True, timeout=timeout)


class SingleInstance(unittest.TestCase):
    def test_second_vorsendd_on_a_held_directory_exits_1_and_names_the_holder(self):
        with Server() as first:
            hive_before = first.hive()
            second = run_vorsendd(first.dir)
            self.assertEqual(second.returncode, 1)
            message = second.stderr.decode("utf-8")
            self.assertIn("vorsendd: the device directory %s is in use by vorsendd (process %d)."
                          % (first.dir, first.proc.pid), message)
            # It started nothing: no ready line, no save over the first one's hive.
            self.assertEqual(second.stdout, b"")
            self.assertEqual(first.hive(), hive_before)
            self.assertIsNone(first.proc.poll())
            self.assertEqual(first.stop(), 0)

    def test_the_directory_is_free_again_after_the_holder_ends(self):
        with Server() as first:
            first.proc.kill()  # no orderly end: the lock goes with the process
            first.proc.wait()
            first.start()
            self.assertIsNone(first.proc.poll())
            self.assertEqual(first.stop(), 0)

    def test_another_device_directory_is_another_instance(self):
        with Server() as first, Server() as second:
            self.assertIsNone(first.proc.poll())
            self.assertIsNone(second.proc.poll())
            self.assertEqual(first.stop(), 0)
            self.assertEqual(second.stop(), 0)


if __name__ == "__main__":
    unittest.main()
