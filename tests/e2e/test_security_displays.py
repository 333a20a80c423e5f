"""The page's display check in the real program, on a desktop with real RandR outputs (desktop-run --xorg-dummy
--monitors 1): a second monitor added while monitoring runs is reported by the next system run on fresh display
data (the display information is kept for 5 s), first as a change, then as multiple monitors."""
import os
import subprocess
import time
from pathlib import Path

import pytest

from harness_pages import call_hook
from harness_wait import wait_until
from test_security_monitoring import page  # noqa: F401 (a fixture)

XRANDR_MONITORS = Path(__file__).resolve().parents[1] / "harness" / "xrandr-monitors"

pytestmark = pytest.mark.skipif(os.environ.get("HARNESS_XSERVER") != "xorg-dummy",
                                reason="needs a desktop started with desktop-run --xorg-dummy")


def display_events(app):
    return [e["detail"] for e in call_hook(app.driver, "security", "events")
            if e["detail"]["type"] in ("display_change_detected", "multiple_monitors_detected")]


def test_a_second_monitor_is_reported_as_a_change_then_as_multiple_monitors(page):
    page.start_monitoring()
    call_hook(page.driver, "scheduler", "runCycleNow", "system")
    assert display_events(page) == []

    subprocess.run([str(XRANDR_MONITORS), "2"], check=True, timeout=30)
    added = time.monotonic()
    # Within the display task's 5 s interval a run skips it.
    call_hook(page.driver, "scheduler", "runCycleNow", "system")
    assert display_events(page) == []

    time.sleep(max(0.0, 5.2 - (time.monotonic() - added)))
    call_hook(page.driver, "scheduler", "runCycleNow", "system")
    change, multiple = wait_until(lambda: display_events(page), timeout=5, what="the display events")
    assert change["type"] == "display_change_detected", change
    assert change["description"] == "Display configuration changed: 1 → 2 monitors"
    assert {k: change["evidence"][k] for k in ("previousCount", "currentCount", "becameCompliant",
                                                "becameNonCompliant")} == {
        "previousCount": 1, "currentCount": 2, "becameCompliant": False, "becameNonCompliant": True}
    assert len(change["evidence"]["allDisplays"]) == 2
    assert multiple["type"] == "multiple_monitors_detected", multiple
    assert multiple["description"] == "2 monitors active. Single monitor mode required."
    assert multiple["evidence"]["displayCount"] == 2
