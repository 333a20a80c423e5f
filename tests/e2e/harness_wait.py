"""Polling for the end-to-end tests: the one wait they share."""
import time


def wait_until(probe, timeout=15.0, what="the condition", interval=0.05):
    """Calls probe() until it gives a true value, which it returns; fails naming `what` and the last value once
    `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        assert time.monotonic() < deadline, f"{what} did not hold within {timeout}s (last: {value!r})"
        time.sleep(interval)
