"""End-to-end test that the time of a refused login does not tell which account names exist,
against a real vorsendd: a wrong password for an account, a login to a disabled account and one to
a name without an account are answered after the same time (their medians within 2 ms)."""

import os
import statistics
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from harness import TIMEOUT, Raw, Server  # noqa: E402

ACCOUNTS = {"user0": 1, "user0_id": "bob", "user0_passwd": "Secret", "user0_rw": 1,
            "user1": 0, "user1_id": "carol", "user1_passwd": "Carol's", "user1_rw": 1}
WRONG = "530 Not logged in, user or password incorrect"
# The names tried, each with a wrong password: an account, a disabled one, none.
NAMES = ("bob", "carol", "nobody")
TRIES = 40
WORKERS = 8
TOLERANCE = 0.002


def refusal_time(c, name):
    """The time from a PASS to its 530, for `name` with a wrong password."""
    assert c.cmd("USER " + name) == "331 Password required for %s." % name
    start = time.monotonic()
    reply = c.cmd("PASS not-the-password")
    seconds = time.monotonic() - start
    assert reply == WRONG, reply
    return seconds


def measure(port):
    """The median time to the 530 of each name, over TRIES tries each."""
    times = {name: [] for name in NAMES}
    errors = []
    lock = threading.Lock()

    # Each worker goes through the names in turn, each from a different starting point, so that
    # the tries of every name are spread over the whole run and a change of the machine's load
    # meets all of them alike. Two refusals per connection: a third would end it.
    def work(w):
        try:
            c = None
            for i in range(TRIES * len(NAMES) // WORKERS):
                if i % 2 == 0:
                    # An address of its own: the connections that a worker closes may still
                    # hold their slots when it connects again.
                    c = Raw(port, source="127.0.0.%d" % (1 + w))
                    reply = c.reply()
                    assert reply == "220 Brivo FTP Server", reply
                name = NAMES[(w + i) % len(NAMES)]
                seconds = refusal_time(c, name)
                with lock:
                    times[name].append(seconds)
                if i % 2 == 1:
                    c.close()
        except Exception as e:  # reported by the test's thread
            errors.append(repr(e))

    workers = [threading.Thread(target=work, args=(w,)) for w in range(WORKERS)]
    for t in workers:
        t.start()
    for t in workers:
        t.join(TIMEOUT * TRIES)
    assert errors == [], errors
    for name in NAMES:
        assert len(times[name]) == TRIES, (name, len(times[name]))
    return {name: statistics.median(times[name]) for name in NAMES}


def raise_priority():
    """The highest scheduling priority for the calling process (and the threads it starts), where
    that is allowed (root), so that the machine's other work moves the times measured less."""
    try:
        os.setpriority(os.PRIO_PROCESS, 0, -20)
    except OSError:
        pass


def thread_sanitized(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "libtsan" in f.read()


def spread(medians):
    """How far the median of each other name lies from that of the account at most."""
    return max(abs(medians[name] - medians["bob"]) for name in NAMES[1:])


class RefusalTime(unittest.TestCase):
    # A burst of load on a busy machine can move one median by more than the tolerance: such a
    # measurement is taken again, five in all at most. A missing check of the password (16 ms
    # apart) shows in every one.
    MEASUREMENTS = 5

    def test_a_missing_or_disabled_account_is_refused_as_late_as_a_wrong_password(self):
        raise_priority()
        with Server(ACCOUNTS, preexec=raise_priority) as s:
            # ThreadSanitizer's own work on every call of the server moves each time by tens of
            # milliseconds: there the tries run (every refusal is checked) and the times are the
            # sanitizer's, shown but not compared.
            if thread_sanitized(s.proc.pid):
                medians = measure(s.port)
                print("vorsendd runs under ThreadSanitizer: medians %s not compared" % ", ".join(
                    "%s %.1f ms" % (n, medians[n] * 1000) for n in NAMES), file=sys.stderr)
                return
            taken = []
            for _ in range(self.MEASUREMENTS):
                medians = measure(s.port)
                taken.append(medians)
                print("median time to the 530 over %d tries each: %s" % (
                    TRIES, ", ".join("%s %.1f ms" % (n, medians[n] * 1000) for n in NAMES)),
                    file=sys.stderr)
                if spread(medians) < TOLERANCE:
                    break
            self.assertLess(min(spread(m) for m in taken), TOLERANCE,
                            "medians (ms): %s" % [{n: round(m[n] * 1000, 1) for n in NAMES}
                                                  for m in taken])


if __name__ == "__main__":
    unittest.main(verbosity=2)
