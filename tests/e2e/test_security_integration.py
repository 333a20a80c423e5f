"""A security session of the integration service in the real program, against the fake interview service: the
testing executable's test-only page signs in, opens the session (the real interview client, screenshot evidence
and orchestrator with process monitoring on) and mounts the violation toasts and the explanation dialog; the test
reads what reached the fake and clicks and types as a candidate would.

One program and one session serve every case, in the order written: the history grows from case to case and the
last case stops the session. The client throttling hides a toast within 5 s of the last violation upload it
counted, so a case that needs a toast first waits for that to pass (the screenshots do not count, and the page
files no infractions of its own)."""
import os
import re
import sys

import pytest
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.by import By

from fake_interview import FakeInterview
import harness_app
from harness_clipboard import clipboard  # noqa: F401 (a fixture)
from harness_pages import call_hook, open_test_page, wait_dialog_settled
from harness_processes import prohibited  # noqa: F401 (a fixture)
from harness_wait import wait_until

UUID = "3d4c5b6a-7e8f-4a9b-8c0d-1e2f3a4b5c6d"
EMAIL = "ana@example.org"
HOOKS = "securityIntegration"
VIOLATION_ID = re.compile(r"viol_\d+_[0-9a-z]{1,9}")
THROTTLE_MS = 5000


@pytest.fixture(scope="module")
def fake():
    server = FakeInterview()
    yield server
    server.stop()


@pytest.fixture(scope="module")
def session(tmp_path_factory, fake):
    if not os.environ.get("HARNESS_XSERVER"):
        pytest.fail("end-to-end tests run inside the private desktop", pytrace=False)
    try:
        app = harness_app.start_app(tmp_path_factory.mktemp("security-integration"),
                                    binary=harness_app.testing_binary(),
                                    env={"TALVORO_TEST_API_BASE_URL": fake.base_url})
    except RuntimeError as error:
        pytest.fail(str(error), pytrace=False)
    try:
        open_test_page(app.driver, "security-integration", group=HOOKS)
        app.token = call_hook(app.driver, HOOKS, "signIn", UUID, EMAIL)
        assert call_hook(app.driver, HOOKS, "start", UUID) == {"success": True}
        yield app
    finally:
        try:
            call_hook(app.driver, HOOKS, "stop")
        finally:
            app.quit()


@pytest.fixture
def page(session, fake, request):
    """The shared session. When the case fails, the page's last log lines and what reached the fake during the
    case are printed (the program's own log is mostly the file-system monitor's)."""
    mark = len(fake.log())
    yield session
    report = getattr(request.node, "harness_report_call", None)
    if report is not None and report.failed:
        lines = [line for line in session.log_text().splitlines() if "CONSOLE" in line][-60:]
        print("--- the page's log (last lines) ---\n" + "\n".join(lines), file=sys.stderr)
        requests = [f"{e.time:.0f} {e.method} {e.path} ({e.endpoint})" for e in fake.log()[mark:]]
        print("--- what reached the fake ---\n" + "\n".join(requests), file=sys.stderr)


def since(fake, mark, endpoint=None):
    """What reached the fake after the first `mark` entries of its log."""
    return [e for e in fake.log()[mark:] if endpoint is None or e.endpoint == endpoint]


def text(driver):
    return driver.execute_script("return document.body.innerText;")


def wait_for_toasts_allowed(driver):
    """Until the throttling would show a toast again."""
    def passed():
        ms = call_hook(driver, HOOKS, "sinceLastUpload", UUID)
        return ms is None or ms >= THROTTLE_MS + 500

    wait_until(passed, timeout=15, what="the throttling's 5 s to pass")


def found(driver, by, query):
    """The elements matching now; none while the page swaps them (WebKitWebDriver then reports a stale one)."""
    try:
        return driver.find_elements(by, query)
    except StaleElementReferenceException:
        return []


def explain(driver, title, explanation):
    """Clicks "Add explanation" on the toast titled `title`, types `explanation` and clicks "Submit"."""
    add = f"//div[@data-testid='security-toast'][contains(., '{title}')]//button[normalize-space()='Add explanation']"
    [button] = wait_until(lambda: found(driver, By.XPATH, add), timeout=5, what=f"the toast {title!r} with its buttons")
    button.click()
    textarea = "div[role='dialog'] textarea:not([aria-hidden])"
    [field] = wait_until(lambda: found(driver, By.CSS_SELECTOR, textarea), what="the explanation field")
    field.send_keys(explanation)
    wait_until(lambda: f"{len(explanation)}/150" in text(driver), what="the counter")
    wait_dialog_settled(driver)
    driver.find_element(By.XPATH, "//div[@role='dialog']//button[normalize-space()='Submit']").click()


def wait_closed(driver):
    wait_until(lambda: driver.execute_script("return !document.querySelector(\"div[role='dialog']\");"),
               what="the dialog to close")


def events_of(request):
    return [(e["type"], e["severity"], e["timestamp"]) for e in request.json()["security_events"]]


def test_one_start_opens_one_proctor_session(page, fake):
    creates = fake.log("proctor_create")
    seen = [(c.time, c.headers.get("x-correlation-id")) for c in creates]
    assert call_hook(page.driver, HOOKS, "creates") == 1
    assert len(creates) == 1, f"proctor sessions created (time, correlation id): {seen}"
    [create] = creates
    assert create.path == f"/api/candidate/interviews/{UUID}/proctor"
    assert create.headers["authorization"] == "Bearer " + page.token
    body = create.json()
    assert body["security_events"] == [] and body["is_active"] is True
    assert re.fullmatch(r"\d+x\d+", body["screen_resolution"]) and body["device_info"] == body["browser_info"]


def carrying(requests, violation):
    """The updates whose security events hold `violation`."""
    return [r for r in requests
            if any(same(e, violation) for e in r.json()["security_events"])]


def same(event, violation):
    """A security event made of `violation` (one scan's violations share a timestamp)."""
    return (event["type"], event["timestamp"], event["details"]) == (
        violation["type"], violation["timestamp"], violation["description"])


def test_a_prohibited_process_gives_a_toast_a_screenshot_and_a_proctor_update(page, fake, prohibited):
    # Programs of other tests on the machine may be found by the same scan: the case follows its own violation.
    name, _ = prohibited
    d = page.driver
    wait_for_toasts_allowed(d)
    mark = len(fake.log())
    call_hook(d, HOOKS, "runCycleNow", "system")

    def mine():
        return [e["detail"] for e in call_hook(d, HOOKS, "events")
                if e["detail"]["type"] == "prohibited_app" and e["detail"]["evidence"].get("detectedApp") == name]

    [violation] = wait_until(mine, timeout=10, what=f"the violation of {name}")
    wait_until(lambda: "Unauthorized application detected" in text(d), timeout=10, what="the toast")
    [put, *_] = wait_until(lambda: carrying(since(fake, mark, "proctor_update"), violation), timeout=20,
                           what="the proctor update")  # the first to carry it: another's update may come first
    [event] = [e for e in put.json()["security_events"] if same(e, violation)]
    assert event == {"type": "prohibited_app", "severity": "high", "timestamp": violation["timestamp"],
                     "details": f"Prohibited application detected: {name}"}
    assert put.headers["authorization"] == "Bearer " + page.token

    # Each step awaited: the screenshot (presigned URL, the object, its record), then the update.
    [record] = [r for r in since(fake, mark, "infractions")
                if r.json()["metadata"].get("violation_id") == violation["violationId"]]
    assert record.json()["evidence_type"] == "screenshot"
    key = record.json()["r2_key"]
    [stored] = [r for r in since(fake, mark, "object_put") if r.params["key"] == key]
    [presigned] = [r for r in since(fake, mark, "presigned_url") if r.json()["filename"] == key.rsplit("/", 1)[1]]
    assert presigned.json()["evidenceType"] == "screenshot" and presigned.json()["contentType"] == "image/jpeg"
    assert key.startswith(f"evidence/{UUID}/")
    body = fake.objects()[key].body
    assert body[:3] == b"\xff\xd8\xff" and len(body) > 1000
    assert presigned.time < stored.time < record.time
    # its own update comes after its record
    assert [u for u in carrying(since(fake, mark, "proctor_update"), violation) if u.time > record.time]


def test_copied_text_gives_a_toast_whose_explanation_reaches_the_infraction_endpoint(page, fake, clipboard):
    d = page.driver
    wait_for_toasts_allowed(d)
    mark = len(fake.log())
    copied = "forty characters of copied text, exactly"
    clipboard(copied)
    call_hook(d, HOOKS, "runCycleNow", "critical")
    wait_until(lambda: "Clipboard activity detected" in text(d), timeout=10, what="the toast")
    [violation] = [e["detail"] for e in call_hook(d, HOOKS, "events") if e["detail"]["type"] == "clipboard_access"]
    assert violation["evidence"]["contentLength"] == 40
    assert VIOLATION_ID.fullmatch(violation["violationId"]), violation

    explain(d, "Clipboard activity detected", "I copied my own notes")
    wait_until(lambda: "Explanation submitted successfully" in text(d), what="the success notice")
    [put] = since(fake, mark, "explanation")
    assert (put.method, put.path) == ("PUT", f"/infractions/{violation['violationId']}/explanation")
    assert put.headers["authorization"] == "Bearer " + page.token
    assert re.fullmatch(r"client-\d+-[0-9a-z]+", put.headers["x-correlation-id"])
    body = put.json()
    assert set(body) == {"explanation", "timestamp", "interview_uuid"}
    assert (body["explanation"], body["interview_uuid"]) == ("I copied my own notes", UUID)
    # when the toast appeared: after the copy was read, before the explanation left
    assert violation["timestamp"] <= body["timestamp"] <= put.time
    wait_closed(d)


def test_an_update_answered_503_is_followed_by_one_carrying_both_violations(page, fake):
    d = page.driver
    mark = len(fake.log())
    fake.script("proctor_update", {"status": 503, "body": {"error": "unavailable"}})
    first = {"type": "display_change_detected", "timestamp": 1767225600001, "description": "Display changed",
             "evidence": {}, "blocked": False, "violationId": "viol_1767225600001_first"}
    second = {"type": "multiple_monitors_detected", "timestamp": 1767225600002, "description": "Two monitors",
              "evidence": {}, "blocked": False, "violationId": "viol_1767225600002_second"}
    call_hook(d, HOOKS, "violate", first)
    [refused] = wait_until(lambda: since(fake, mark, "proctor_update"), timeout=20, what="the first update")
    call_hook(d, HOOKS, "violate", second)
    [next_put] = wait_until(lambda: carrying(since(fake, mark, "proctor_update"), second), timeout=20,
                            what="the second update")
    # One attempt for each update: the refused one is not repeated, the next carries both.
    updates = since(fake, mark, "proctor_update")
    assert updates == [refused, next_put], [(u.status, events_of(u)) for u in updates]
    assert events_of(refused)[-1] == ("display_change_detected", "medium", first["timestamp"])
    assert events_of(next_put)[-2:] == [("display_change_detected", "medium", first["timestamp"]),
                                        ("multiple_monitors_detected", "high", second["timestamp"])]
    assert events_of(next_put)[:-1] == events_of(refused)
    # every violation the page saw is counted
    assert call_hook(d, HOOKS, "status")["violationCount"] == len(call_hook(d, HOOKS, "events"))


def test_an_explanation_answered_503_twice_is_sent_three_times_after_waits_of_1_and_2_s(page, fake):
    d = page.driver
    wait_for_toasts_allowed(d)
    mark = len(fake.log())
    fake.script("explanation", {"status": 503, "body": {"error": "unavailable"}},
                {"status": 503, "body": {"error": "unavailable"}})
    call_hook(d, HOOKS, "violate", {"type": "window_focus_lost", "timestamp": 1767225600003,
                                    "description": "Focus lost", "evidence": {}, "blocked": False,
                                    "violationId": "viol_1767225600003_retry"})
    explain(d, "Interview window lost focus", "A notification took the focus")
    wait_until(lambda: "Explanation submitted successfully" in text(d), timeout=20, what="the success notice")
    attempts = since(fake, mark, "explanation")
    assert [a.path for a in attempts] == ["/infractions/viol_1767225600003_retry/explanation"] * 3
    assert len({a.headers["x-correlation-id"] for a in attempts}) == 1
    assert len({a.body for a in attempts}) == 1
    first, second, third = (a.time for a in attempts)
    assert second - first >= 1000 and third - second >= 2000, (second - first, third - second)
    wait_closed(d)


def test_the_closing_update_carries_every_violation_the_page_saw(page, fake):
    d = page.driver
    seen = [(e["detail"]["type"], e["detail"]["timestamp"]) for e in call_hook(d, HOOKS, "events")]
    mark = len(fake.log())
    assert call_hook(d, HOOKS, "stop") == {"success": True}
    [closing] = wait_until(lambda: since(fake, mark, "proctor_update"), timeout=20, what="the closing update")
    body = closing.json()
    assert body["is_active"] is False and body["completed_at"].endswith("Z")
    assert [(e["type"], e["timestamp"]) for e in body["security_events"]] == seen
    assert call_hook(d, HOOKS, "status")["isActive"] is False
