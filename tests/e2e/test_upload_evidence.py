"""Queued evidence leaving the testing executable for the shared fake interview service through the upload worker
that create_upload_stream starts: the exact request, one arrival per item, and the real waits between attempts and
ticks measured from the fake's own request times."""
import base64
import json
import time

import pytest

from harness_bridge import invoke

UUID = "2b7e151c-8a3f-4e5d-9c6b-0d1e2f3a4b5c"
EMAIL = "ada@example.com"
TOKEN = "e2e-upload-token"
NOT_BUILT = "capture_violation_screenshot is not available in this build"


def start(testing_app_factory, fake):
    app = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake.base_url})
    stored = invoke(app.driver, "store_jwt_token", {"token": TOKEN, "interviewUuid": UUID, "email": EMAIL})
    assert "ok" in stored, stored
    return app


def queue(app, chunk_type, text, size, timestamp=1767225600123):
    chunk = {"timestamp": timestamp, "chunk_type": chunk_type, "data": list(text.encode()), "size": size}
    assert invoke(app.driver, "queue_proctor_data", {"chunk": chunk}) == {"ok": None}


def wait_for(predicate, timeout):
    deadline = time.time() + timeout
    while time.time() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    return predicate()


def report(fake, sent):
    arrived = {k: len(v) for k, v in fake.evidence().items()}
    # The closing note's figure: the fake's own count.
    print(f"[fake interview] items sent: {sent}, items arrived: {sum(arrived.values())} ({len(arrived)} distinct)")
    return arrived


def check_request(entry, evidence_type, size, timestamp, retry="0"):
    assert entry.method == "POST"
    assert entry.path == f"/v1/interviews/{UUID}/evidence"
    h = entry.headers
    assert h["authorization"] == "Bearer " + TOKEN
    assert h["content-type"] == "application/json"
    assert h["x-evidence-type"] == evidence_type
    assert h["x-timestamp"] == str(timestamp)
    assert h["x-retry-count"] == retry
    body = json.loads(entry.body)
    assert list(body) == sorted(body) == ["candidateEmail", "data", "evidenceId", "evidenceType", "interviewUuid",
                                         "size", "timestamp"]
    assert entry.body == json.dumps(body, separators=(",", ":"), ensure_ascii=False).encode()
    assert (body["candidateEmail"], body["evidenceType"], body["interviewUuid"], body["size"],
            body["timestamp"]) == (EMAIL, evidence_type, UUID, size, timestamp)
    return body


def test_a_queued_item_reaches_the_fake_once(testing_app_factory, fake_interview):
    app = start(testing_app_factory, fake_interview)
    queue(app, "proctor_chunk", '{"frames":3}', 12)
    assert invoke(app.driver, "create_upload_stream") == {"ok": None}
    entries = wait_for(lambda: fake_interview.log("evidence_create"), 10)
    assert len(entries) == 1, entries
    body = check_request(entries[0], "proctor_chunk", 12, 1767225600123)
    assert base64.b64decode(body["data"]) == b'{"frames":3}'
    app.wait_for_log(r"\[UPLOAD_WORKER\] Successfully uploaded 1 items \(12 bytes\) in \d+ms", timeout=10)
    assert wait_for(lambda: invoke(app.driver, "get_upload_status")["ok"]["queue_size"] == 0, 5)
    time.sleep(1)
    assert report(fake_interview, 1) == {body["evidenceId"]: 1}
    assert len(fake_interview.log("evidence_create")) == 1


def test_a_violation_screenshot_reaches_the_fake_once(testing_app_factory, fake_interview):
    app = start(testing_app_factory, fake_interview)
    answer = invoke(app.driver, "capture_violation_screenshot", {"violationType": "tab_switch", "interviewUuid": UUID})
    if answer.get("err") == NOT_BUILT:
        pytest.skip("the violation screenshot command is not in this build yet")
    evidence_id = answer["ok"]["evidence_id"]
    assert invoke(app.driver, "create_upload_stream") == {"ok": None}
    entries = wait_for(lambda: fake_interview.log("evidence_create"), 10)
    assert len(entries) == 1, entries
    headers = entries[0].headers
    body = check_request(entries[0], "violation_screenshot_tab_switch", json.loads(entries[0].body)["size"],
                         int(headers["x-timestamp"]))
    assert body["evidenceId"] == evidence_id
    evidence = json.loads(base64.b64decode(body["data"]))
    assert (evidence["evidence_id"], evidence["violation_type"], evidence["interview_uuid"]) == (
        evidence_id, "tab_switch", UUID)
    jpeg = base64.b64decode(evidence["data"])
    assert jpeg[:2] == b"\xff\xd8" and len(jpeg) == body["size"]
    time.sleep(1)
    assert report(fake_interview, 1) == {evidence_id: 1}


def test_the_real_waits_and_the_five_second_ticks(testing_app_factory, fake_interview):
    # The first item fails twice and then arrives: attempts 2 s and 4 s apart. The second, queued after that pass,
    # goes on the worker's schedule: its tick is 10 s after the first (the one at 5 s came due during the pass
    # and found the queue empty once it ran).
    app = start(testing_app_factory, fake_interview)
    fake_interview.script("evidence_create", {"status": 500, "text": "busy"}, {"status": 503})
    queue(app, "first", "one", 3)
    assert invoke(app.driver, "create_upload_stream") == {"ok": None}
    attempts = wait_for(lambda: len(fake_interview.log("evidence_create")) >= 3 and fake_interview.log(
        "evidence_create"), 15)
    assert attempts, fake_interview.log("evidence_create")
    app.wait_for_log(r"\[UPLOAD_RETRY\] Item \S+ succeeded on retry attempt 3", timeout=5)
    queue(app, "second", "two", 3)
    entries = wait_for(lambda: len(fake_interview.log("evidence_create")) >= 4 and fake_interview.log(
        "evidence_create"), 15)
    assert entries and len(entries) == 4, fake_interview.log("evidence_create")
    t = [e.time / 1000 for e in entries]
    assert [e.headers["x-evidence-type"] for e in entries] == ["first", "first", "first", "second"]
    assert 1.9 <= t[1] - t[0] <= 2.6, t
    assert 3.9 <= t[2] - t[1] <= 4.6, t
    assert 9.9 <= t[3] - t[0] <= 10.6, t
    text = app.log_text()
    assert "[UPLOAD_RETRY] Retrying upload for item" in text and "(attempt 3/3) after 4s delay" in text
    assert "Upload failed with status 500 Internal Server Error: busy" in text
    assert "Upload failed with status 503 Service Unavailable: " in text
    assert report(fake_interview, 2) == {json.loads(entries[2].body)["evidenceId"]: 1,
                                         json.loads(entries[3].body)["evidenceId"]: 1}
