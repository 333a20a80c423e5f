"""The evidence service in the testing executable, driven through its evidence harness page (web/evidence-harness):
timed webcam photos from the webview's cameras, the native screenshot upload, and the completion mark, against
the shared fake interview service."""
import base64
import time

import pytest

from harness_bridge import invoke
from test_media import focus_window, harness, harness_ok, wait_until

HARNESS = "kestrel://localhost/evidence-harness/index.html"
UUID = "5d0c6a4e-2f1b-4c8d-9e7a-3b6f1a2c4d5e"


def open_harness(app):
    d = app.driver
    d.get(HARNESS)
    wait_until(lambda: d.execute_script("return typeof window.evidenceHarness === 'object';"),
               what="the evidence harness to load")
    return d


def stored_objects(fake_interview):
    return fake_interview.objects()


def print_record(fake_interview):
    """The fake's record of evidence traffic, for the run's log (pytest -s)."""
    for r in fake_interview.log():
        if r.endpoint in ("presigned_url", "object_put", "infractions"):
            if r.endpoint == "object_put":
                detail = f"{len(r.body)} bytes"
            else:
                body = r.json()
                detail = body.get("filename") or f"{body.get('evidence_type')} {body.get('evidence_id')} " \
                    f"{body.get('metadata', {}).get('captureReason', '')}"
            print(f"[fake] {r.method} {r.endpoint} {detail}")


def test_start_and_end_photos_then_nothing_more(testing_app_factory, fake_interview):
    app = testing_app_factory(args=["--mock-capture-devices"],
                              env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url})
    d = open_harness(app)
    focus_window(app)
    harness_ok(d, "window.evidenceHarness.setContext(args[0])", UUID)
    init = harness_ok(d, "window.evidenceHarness.initializePhotos()")
    assert init["success"] is True, init
    harness_ok(d, "window.evidenceHarness.startPhotos()")
    assert harness_ok(d, "window.evidenceHarness.waitForUploads(10000)") is True

    [presign] = fake_interview.log("presigned_url")
    body = presign.json()
    assert presign.params["uuid"] == UUID
    assert (body["contentType"], body["evidenceType"]) == ("image/jpeg", "screenshot")
    assert body["filename"].startswith("screenshot-") and body["filename"].endswith(".jpg")
    [put] = fake_interview.log("object_put")
    assert put.headers["content-type"] == "image/jpeg"
    assert put.body[:3] == b"\xff\xd8\xff" and len(put.body) > 5000  # a real frame of the mock camera
    [registration] = fake_interview.log("infractions")
    meta = registration.json()["metadata"]
    assert (meta["captureMethod"], meta["captureReason"]) == ("general_interview_monitoring", "interview_start")
    assert registration.json()["description"] == "General interview photo - interview_start"

    harness_ok(d, "window.evidenceHarness.stopPhotos()")
    assert harness_ok(d, "window.evidenceHarness.waitForUploads(10000)") is True
    reasons = [r.json()["metadata"]["captureReason"] for r in fake_interview.log("infractions")]
    assert reasons == ["interview_start", "interview_end"]
    assert harness_ok(d, "window.evidenceHarness.completed()") is True

    before = len(fake_interview.log())
    jpeg = "data:image/jpeg;base64," + base64.b64encode(put.body).decode()
    refused = harness_ok(d, "window.evidenceHarness.uploadEvidence({type: 'screenshot', data: args[0]})", jpeg)
    assert refused == {"success": False, "error": "Interview completed - no more evidence uploads allowed"}
    time.sleep(0.5)
    assert len(fake_interview.log()) == before
    keys = sorted(stored_objects(fake_interview))
    assert len(keys) == 2 and all(k.endswith(".jpg") for k in keys), keys
    print_record(fake_interview)


def test_a_native_screenshot_is_stored_as_a_jpeg(testing_app_factory, fake_interview):
    app = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url})
    d = open_harness(app)
    answer = invoke(d, "capture_screenshot")
    if "err" in answer and answer["err"].endswith("is not available in this build"):
        pytest.skip("the screenshot command is not in this build: " + answer["err"])
    result = harness_ok(d, "window.evidenceHarness.screenshot(args[0], undefined, 'tab_switch_1_x')", UUID)
    assert result["success"] is True, result
    [presign] = fake_interview.log("presigned_url")
    name = presign.json()["filename"]
    assert name.startswith("screenshot-") and name.endswith(".jpg"), name
    [put] = fake_interview.log("object_put")
    assert put.body[:3] == b"\xff\xd8\xff"
    [registration] = fake_interview.log("infractions")
    assert registration.json()["metadata"]["violation_id"] == "tab_switch_1_x"
    assert registration.json()["evidence_id"] == result["evidenceId"]

    # A violation without a recording: registered without a clip. A second one soon after, with a screenshot of
    # the same interview between them, is refused by the spacing: the screenshot does not reset the counts.
    violation = "({type: 'tab_switch', timestamp: Date.now(), description: 'Left the tab', blocked: false})"
    harness_ok(d, "window.evidenceHarness.recordViolation" + violation)
    assert harness_ok(d, "window.evidenceHarness.waitForUploads(10000)") is True
    assert harness_ok(d, "window.evidenceHarness.screenshot(args[0])", UUID)["success"] is True
    harness_ok(d, "window.evidenceHarness.recordViolation" + violation)
    assert harness_ok(d, "window.evidenceHarness.waitForUploads(10000)") is True
    infractions = [r.json() for r in fake_interview.log("infractions") if r.json()["evidence_type"] == "tab_switch"]
    assert len(infractions) == 1, infractions
    assert infractions[0]["evidence_id"].startswith("metadata_") and infractions[0]["r2_key"] == ""
    assert len(fake_interview.log("object_put")) == 2
    print_record(fake_interview)


def test_without_cameras_photo_capture_fails_after_two_retries(testing_app_factory, fake_interview):
    app = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url})
    d = open_harness(app)
    focus_window(app)
    init = harness(d, "window.evidenceHarness.initializePhotos()")["ok"]
    assert (init["success"], init["error"]) == (False, "Failed to acquire camera resources for photos")
    assert 3000 <= init["elapsedMs"] < 8000, init
    assert fake_interview.log() == []
