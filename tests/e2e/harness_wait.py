"""Polling for the end-to-end tests: the one wait they share."""
import time

from selenium.common.exceptions import StaleElementReferenceException


def wait_until(probe, timeout=15.0, what="the condition", interval=0.05):
    """Calls probe() until it gives a true value, which it returns; fails naming `what` and the last value once
    `timeout` seconds have passed. A probe that meets an element the page has just replaced or removed (the
    driver can report that even from a plain lookup) is asked again."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except StaleElementReferenceException as stale:
            value = None
            last_stale = stale
        else:
            last_stale = None
        if value:
            return value
        assert time.monotonic() < deadline, (
            f"{what} did not hold within {timeout}s (last: {value!r}"
            + (f", {last_stale.msg}" if last_stale else "")
            + ")"
        )
        time.sleep(interval)
