"""The process scan, the monitoring loop and the idle monitor driven from the page of the real program.

WebDriver hands objects back with keys in an order of its own, so key order is checked by the unit tests."""
from harness_bridge import invoke_ok, listen, wait_for_event
from harness_processes import prohibited  # noqa: F401 (a fixture)


def test_scan_finds_a_running_program_and_forgets_it_when_it_ends(app, prohibited):
    name, child = prohibited
    found = invoke_ok(app.driver, "scan_prohibited_processes")
    assert set(found) == {"processCount", "timestamp", "violations", "windowCount"}
    mine = [v for v in found["violations"] if v["detectedApp"] == name]
    assert [v["rule"] for v in mine] == ["prohibited_process_discord"]
    assert found["windowCount"] == 0

    listed = [p for p in invoke_ok(app.driver, "get_running_processes") if p["pid"] == child.pid]
    assert len(listed) == 1 and listed[0]["name"] == name
    assert set(listed[0]) == {"pid", "name", "cpu_usage", "memory_kb"}

    child.kill()
    child.wait()
    after = invoke_ok(app.driver, "scan_prohibited_processes")
    assert not [v for v in after["violations"] if v["detectedApp"] == name]


def test_monitoring_loop_reports_to_the_page_at_once(app, prohibited):
    name, _ = prohibited
    listen(app.driver, "security-violations")
    assert invoke_ok(app.driver, "start_monitoring_loop") is None
    payload = wait_for_event(app.driver, "security-violations", timeout=30)[0]
    assert set(payload) == {"violations", "process_count", "timestamp"}
    mine = [v for v in payload["violations"] if v["process_name"] == name]
    assert [(v["severity"], v["evidence_id"]) for v in mine] == [("Medium", None)]
    # One monitor on this desktop: nothing about displays.
    assert invoke_ok(app.driver, "check_display_configuration")["display_count"] == 1


def test_idle_threshold_zero_reports_every_second(app):
    listen(app.driver, "idle-violation")
    listen(app.driver, "securityViolation")
    assert invoke_ok(app.driver, "start_idle_monitoring", {"thresholdMinutes": 0}) is None
    assert invoke_ok(app.driver, "is_idle_monitoring_active") is True
    own = wait_for_event(app.driver, "idle-violation", count=2, timeout=30)
    shared = wait_for_event(app.driver, "securityViolation", count=2, timeout=30)
    assert invoke_ok(app.driver, "stop_idle_monitoring") is None
    assert set(own[0]) == {"timestamp", "idle_duration_ms", "violation_type", "description"}
    assert shared[0]["timestamp"] == own[0]["timestamp"]
    assert shared[0]["evidence"] == {"idle_duration_ms": own[0]["idle_duration_ms"], "threshold_ms": 0}
    assert shared[0]["type"] == "idle_time_exceeded" and shared[0]["blocked"] is False
    stats = invoke_ok(app.driver, "get_idle_stats")
    assert stats["monitoring_active"] is False and stats["idle_violations_count"] >= 2
