"""What the tests on a real X server share: a free port for the server, a wait for a condition
and the end of the processes they started."""

import os
import subprocess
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


def stop_processes(processes):
    """Ends what a test started, the last started first: asked to end, then killed after 5 s."""
    for p in reversed(processes):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for pipe in (p.stdout, p.stderr):
            if pipe:
                pipe.close()
