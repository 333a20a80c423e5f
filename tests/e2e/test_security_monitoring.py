"""The page's security monitoring in the real program: the testing executable's test-only page starts the security
orchestrator with process monitoring on (its recording is a stand-in that always starts), and the test reads the
`securityViolation` events the page dispatched. `scheduler.runCycleNow` runs a cycle at once under its tasks'
intervals; the cycles' own timers keep running (critical 2 s, system 30 s)."""
import re
import shutil
import subprocess
import time

import pytest

from harness_clipboard import clipboard  # noqa: F401 (a fixture)
from harness_pages import call_hook, open_test_page
from harness_wait import wait_until
from harness_processes import prohibited  # noqa: F401 (a fixture)

UUID = "5b2e8c1d-3f4a-4b6c-9d8e-7f6a5b4c3d2e"
NATIVE_MONITORS = ["idle", "clipboard", "file_system", "shortcuts", "window"]


@pytest.fixture
def page(testing_app_factory):
    app = testing_app_factory()
    open_test_page(app.driver, "security-monitoring", group="security")
    started = []

    def start():
        assert call_hook(app.driver, "security", "start", UUID) == {"success": True}
        started.append(True)

    app.start_monitoring = start
    yield app
    if started:
        call_hook(app.driver, "security", "stop")


def violations(app, kind, since=0):
    return [e["detail"] for e in call_hook(app.driver, "security", "events")
            if e["detail"]["type"] == kind and e["at"] >= since]


def test_a_prohibited_process_is_reported_once_with_its_mapped_evidence(page, prohibited):
    name, _ = prohibited
    page.start_monitoring()
    call_hook(page.driver, "scheduler", "runCycleNow", "system")

    def mine():
        return [v for v in violations(page, "prohibited_app") if v["evidence"].get("detectedApp") == name]

    [found] = wait_until(mine, timeout=10, what=f"a prohibited_app event for {name}")
    assert re.fullmatch(r"viol_\d+_[0-9a-z]{1,9}", found["violationId"]), found
    assert found["description"] == f"Prohibited application detected: {name}"
    assert found["blocked"] is False
    evidence = found["evidence"]
    assert evidence.get("pid") is None, evidence
    assert {k: evidence[k] for k in ("processName", "detectedApp", "violationType", "category", "windowTitle")} == {
        "processName": name, "detectedApp": name, "violationType": "prohibited_process_discord",
        "category": "discord", "windowTitle": ""}
    assert isinstance(evidence["scanTimestamp"], int) and evidence["scanTimestamp"] > 0

    # Past the scan's cache lifetime the next system run scans afresh, and the cooldown keeps the process quiet.
    time.sleep(16)
    mark = page.log_mark()
    call_hook(page.driver, "scheduler", "runCycleNow", "system")
    page.wait_for_log(r"Raw scan complete", after=mark)
    assert mine() == [found]


def test_copied_text_is_reported_once_on_a_cycle_run_and_by_the_cycles_own_timer(page, clipboard):
    page.start_monitoring()
    forty = "forty characters of copied text, exactly"
    clipboard(forty)
    call_hook(page.driver, "scheduler", "runCycleNow", "critical")
    [first] = wait_until(lambda: violations(page, "clipboard_access"), timeout=5, what="a clipboard_access event")
    assert first["evidence"]["contentLength"] == 40
    assert first["evidence"]["content"] == forty and first["evidence"]["source"] == "external_process"
    # Later ticks see the same text: nothing more.
    time.sleep(4.5)
    assert violations(page, "clipboard_access") == [first]
    # The page's text never reaches the log.
    assert forty not in page.log_text()

    # Without a cycle run: the critical cycle's own 2 s timer finds the next copy.
    second = "a second copied text, longer than twenty"
    copied = call_hook(page.driver, "security", "now")
    clipboard(second)
    [event] = wait_until(lambda: [e for e in call_hook(page.driver, "security", "events")
                                  if e["detail"]["type"] == "clipboard_access" and e["at"] >= copied],
                         timeout=6, what="the timer's clipboard_access event")
    assert event["at"] - copied <= 6000, event["at"] - copied
    assert event["detail"]["evidence"]["contentLength"] == len(second)


def _activate(window_id):
    subprocess.run(["xdotool", "windowactivate", "--sync", window_id], check=True, timeout=30)


def _window(args, what):
    found = []

    def listed():
        out = subprocess.run(["xdotool", "search", *args], capture_output=True, text=True, timeout=30).stdout.split()
        found[:] = out
        return out

    wait_until(listed, timeout=15, what=what)
    return found[-1]


@pytest.mark.skipif(shutil.which("xlogo") is None, reason="xlogo is not installed (x11-apps; scripts/setup.sh)")
def test_focus_lost_to_another_window_for_three_seconds_is_reported_on_return(page):
    app_window = _window(["--name", "^Talvoro Proctor$"], "the program's window")
    _activate(app_window)
    wait_until(lambda: page.driver.execute_script("return document.hasFocus();"), what="the page to have focus")
    page.start_monitoring()
    # The window manager may give the new window the focus as it maps it.
    before = call_hook(page.driver, "security", "now")
    other = subprocess.Popen(["xlogo"])
    try:
        logo = _window(["--onlyvisible", "--classname", "^xlogo$"], "the xlogo window")
        _activate(logo)
        time.sleep(3)
        _activate(app_window)
        returned = call_hook(page.driver, "security", "now")
        [lost] = wait_until(lambda: violations(page, "window_focus_lost"), timeout=5, what="a window_focus_lost event")
    finally:
        other.kill()
        other.wait()
    evidence = lost["evidence"]
    assert evidence["durationMs"] >= 2000, evidence
    # Stamped with the moment the focus went, reported once it came back.
    assert lost["timestamp"] == evidence["focusLostAt"]
    assert before <= evidence["focusLostAt"] <= evidence["focusReturnedAt"] <= returned + 1000, (before, returned, evidence)
    assert evidence["focusReturnedAt"] - evidence["focusLostAt"] == evidence["durationMs"]
    time.sleep(1)
    assert violations(page, "window_focus_lost") == [lost]


def test_the_native_monitors_start_in_order_and_a_stop_stops_them_all(page):
    mark = page.log_mark()
    page.start_monitoring()
    assert call_hook(page.driver, "security", "recordingCalls") == ["start"]
    call_hook(page.driver, "security", "stop")
    assert call_hook(page.driver, "security", "recordingCalls") == ["start", "stop"]
    answered = re.findall(r"\b((?:start|stop)_\w+?_monitoring) (answered|failed) in", page.log_text()[mark:])
    starts = [f"start_{m}_monitoring" for m in NATIVE_MONITORS]
    stops = [f"stop_{m}_monitoring" for m in NATIVE_MONITORS]
    assert answered == [(c, "answered") for c in starts + stops], answered
