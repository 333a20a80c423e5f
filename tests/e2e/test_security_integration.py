"""A security session of the integration service in the real program, against the fake interview service: the
testing executable's test-only page signs in, opens the session (the real interview client, screenshot evidence
and orchestrator with process monitoring on) and the test reads what reached the fake."""
import pytest

from harness_pages import call_hook, open_test_page
from harness_wait import wait_until
from harness_processes import prohibited  # noqa: F401 (a fixture)

UUID = "3d4c5b6a-7e8f-4a9b-8c0d-1e2f3a4b5c6d"
EMAIL = "ana@example.org"
HOOKS = "securityIntegration"


@pytest.fixture
def session(testing_app_factory, fake_interview):
    app = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url})
    open_test_page(app.driver, "security-integration", group=HOOKS)
    app.token = call_hook(app.driver, HOOKS, "signIn", UUID, EMAIL)
    assert call_hook(app.driver, HOOKS, "start", UUID) == {"success": True}
    yield app
    call_hook(app.driver, HOOKS, "stop")


def updates(fake):
    return fake.log("proctor_update")


def test_a_prohibited_process_reaches_the_service_as_screenshot_and_proctor_update(session, fake_interview, prohibited):
    name, _ = prohibited
    [create] = fake_interview.log("proctor_create")
    assert create.path == f"/api/candidate/interviews/{UUID}/proctor"
    assert create.headers["authorization"] == "Bearer " + session.token
    assert create.json()["security_events"] == []

    call_hook(session.driver, HOOKS, "runCycleNow", "system")
    [put] = wait_until(lambda: updates(fake_interview), timeout=20, what="the proctor update")
    mine = [e["detail"] for e in call_hook(session.driver, HOOKS, "events")
            if e["detail"]["type"] == "prohibited_app" and e["detail"]["evidence"].get("detectedApp") == name]
    assert len(mine) == 1, mine
    violation = mine[0]

    events = put.json()["security_events"]
    assert [(e["type"], e["severity"]) for e in events] == [("prohibited_app", "high")], events
    assert events[0]["timestamp"] == violation["timestamp"]
    assert events[0]["details"] == f"Prohibited application detected: {name}"
    assert put.headers["authorization"] == "Bearer " + session.token

    # In order, each step awaited: the session, the screenshot (presigned URL, the object, its record), the update.
    [presigned] = fake_interview.log("presigned_url")
    assert presigned.json()["evidenceType"] == "screenshot" and presigned.json()["contentType"] == "image/jpeg"
    [(key, stored)] = fake_interview.objects().items()
    assert key.startswith(f"evidence/{UUID}/") and stored.body[:3] == b"\xff\xd8\xff" and len(stored.body) > 1000
    steps = ("proctor_create", "presigned_url", "object_put", "infractions", "proctor_update")
    order = [e.endpoint for e in fake_interview.log() if e.endpoint in steps]
    assert order == list(steps), order
    assert create.time <= presigned.time <= put.time


def test_an_update_answered_503_is_followed_by_one_carrying_both_violations(session, fake_interview):
    fake_interview.script("proctor_update", {"status": 503, "body": {"error": "unavailable"}})
    first = {"type": "clipboard_access", "timestamp": 1767225600001, "description": "Clipboard activity detected",
             "evidence": {}, "blocked": False, "violationId": "viol_1767225600001_first"}
    second = {"type": "prohibited_app", "timestamp": 1767225600002, "description": "Discord",
              "evidence": {}, "blocked": False, "violationId": "viol_1767225600002_second"}
    call_hook(session.driver, HOOKS, "violate", first)
    wait_until(lambda: updates(fake_interview), timeout=20, what="the first update")
    call_hook(session.driver, HOOKS, "violate", second)
    wait_until(lambda: len(updates(fake_interview)) >= 2, timeout=20, what="the second update")
    # One attempt for each update: no retry of the refused one.
    first_put, second_put = updates(fake_interview)
    assert [(e["type"], e["severity"], e["timestamp"]) for e in first_put.json()["security_events"]] == [
        ("clipboard_access", "medium", first["timestamp"])]
    assert [(e["type"], e["severity"], e["timestamp"]) for e in second_put.json()["security_events"]] == [
        ("clipboard_access", "medium", first["timestamp"]), ("prohibited_app", "high", second["timestamp"])]
    assert call_hook(session.driver, HOOKS, "status")["violationCount"] == 2
