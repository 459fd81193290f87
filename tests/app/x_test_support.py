"""What the tests on a real X server share: a free port for the server and a wait for a condition."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import free_port  # noqa: E402,F401  a port below the ephemeral range


def wait_for(predicate, timeout, step=0.1):
    """The predicate's first true value within `timeout` seconds, else its last value."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()
