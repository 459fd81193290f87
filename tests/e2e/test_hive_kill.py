"""SIGKILL vorsendd at random moments while it writes the hive it has just completed (a plain-text
password becomes its digest): every hive left behind is the old one or the new one, whole, and
no temporary file of the write survives the next program run (a kill between its link and its
rename leaves one, whole and mode 0600; the vorsendctl run after each kill removes it)."""

import os
import random
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import VORSENDD, Server, hive_text  # noqa: E402

VORSENDCTL = os.environ.get("VORSENDCTL", os.path.join(os.path.dirname(VORSENDD), "vorsendctl"))

VALUE = re.compile(r'^"[^"\\]*(?:\\.[^"\\]*)*"=(dword:[0-9a-f]{8}|"(?:[^"\\]|\\.)*")$')


def whole_save(text):
    """True when `text` is a complete hive as a save writes it: header, key, 55 values."""
    lines = [l for l in text.split("\r\n") if l]
    if lines[:2] != ["Windows Registry Editor Version 5.00",
                     "[HKEY_LOCAL_MACHINE\\Software\\BRIVOWARE\\FTPD]"]:
        return False
    values = lines[2:]
    return (len(values) == 55 and all(VALUE.match(v) for v in values)
            and any(v.startswith('"user0_passwd"="$argon2id$') for v in values)
            and text.endswith("\r\n"))


class HiveKill(unittest.TestCase):
    def test_kills_during_the_write_leave_the_old_or_the_new_hive(self):
        runs = int(os.environ.get("VORSEND_KILL_RUNS", "60"))
        rng = random.Random(5)
        outcomes = {"old": 0, "new": 0, "left": 0}
        with Server(start=False) as s:
            env = dict(os.environ, VORSEND_DEVICE_DIR=s.dir)
            path = os.path.join(s.dir, "registry.reg")
            for run in range(runs):
                # Without TLS, as the harness runs plain FTP: the kills are aimed at the hive's
                # write, not at the making of a first certificate.
                old = hive_text({"port": s.port, "tls": 0, "user0": 1, "user0_id": "bob",
                                 "user0_passwd": "plain%d" % run, "logsize": 10 + run})
                with open(path, "w", encoding="utf-8", newline="") as f:
                    f.write(old)
                p = subprocess.Popen([VORSENDD], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
                # The hive is written after the load and before the ready line.
                time.sleep(rng.random() * 0.15)
                p.kill()
                p.wait()
                p.stdout.close()
                temporary = [n for n in os.listdir(s.dir) if n.startswith("registry.reg.")]
                self.assertLessEqual(len(temporary), 1, temporary)
                for name in temporary:
                    self.assertTrue(name.startswith("registry.reg.tmp-"), name)
                    self.assertEqual(os.stat(os.path.join(s.dir, name)).st_mode & 0o7777, 0o600)
                    outcomes["left"] += 1
                with open(path, encoding="utf-8", newline="") as f:
                    left = f.read()
                # The next program that touches the directory removes what the kill left.
                ctl = subprocess.run([VORSENDCTL, "get", "logsize"], env=env, capture_output=True,
                                     text=True, timeout=60)
                self.assertEqual((ctl.returncode, ctl.stdout), (0, "logsize=%d\n" % (10 + run)),
                                 ctl.stderr)
                self.assertEqual([n for n in os.listdir(s.dir) if n.startswith("registry.reg.")],
                                 [], "run %d" % run)
                if left == old:
                    outcomes["old"] += 1
                else:
                    self.assertTrue(whole_save(left), "run %d left a torn hive:\n%s" % (run, left))
                    self.assertIn('"logsize"=dword:%08x' % (10 + run), left)
                    outcomes["new"] += 1
            s.start()
            s.stop()
            self.assertEqual([n for n in os.listdir(s.dir) if n.startswith("registry.reg")],
                             ["registry.reg"])
        print("\nhive kill (vorsendd): %d runs, %d left the old hive, %d the new one, 0 torn, %d "
              "left a temporary file until the next program run"
              % (runs, outcomes["old"], outcomes["new"], outcomes["left"]), file=sys.stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
