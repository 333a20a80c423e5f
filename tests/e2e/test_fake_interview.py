"""The fake interview service itself: what the native and the web tests rely on it for. No desktop needed."""
import base64
import json
import time
import urllib.error
import urllib.request

import pytest

ORIGIN = "kestrel://localhost"
UUID = "1d3f5a7b-0000-4000-8000-00000000abcd"


def call(url, method="GET", body=None, headers=None, raw=None):
    data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
    request = urllib.request.Request(url, data=data, method=method, headers={"Origin": ORIGIN, **(headers or {})})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, dict(response.headers), response.read()
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read()


def claims(token):
    payload = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))


def api(fake, rest, tenant=""):
    return (fake.tenant_url(tenant) if tenant else fake.base_url) + "/api/candidate/interviews/" + rest


def test_authentication_issues_a_token_with_the_claims_of_the_request(fake_interview):
    body = {"interview_uuid": UUID, "candidate_email": "ada@example.com", "device_fingerprint": "device-abc"}
    status, headers, answer = call(api(fake_interview, "authenticate"), "POST", body)
    assert status == 200
    token = json.loads(answer)["token"]
    got = claims(token)
    assert {k: got[k] for k in body} == body
    assert got["iat"] <= time.time() < got["exp"]

    # The same interview for another candidate is refused as the service does.
    status, _, answer = call(api(fake_interview, "authenticate"), "POST", {**body, "candidate_email": "eve@example.com"})
    assert status == 400 and "Email must match" in json.loads(answer)["message"]
    status, _, _ = call(api(fake_interview, "authenticate"), "POST", {"interview_uuid": UUID})
    assert status == 400


def test_the_first_start_starts_and_later_ones_answer_409(fake_interview):
    assert call(api(fake_interview, UUID + "/start"), "PUT", {})[0] == 200
    status, _, answer = call(api(fake_interview, UUID + "/start"), "PUT", {})
    assert status == 409
    status, _, answer = call(api(fake_interview, UUID + "/start"))
    assert status == 200 and json.loads(answer)["interview"]["status"] == "started"


@pytest.mark.parametrize("method, path, status", [
    ("GET", "/health", 200),
    ("PUT", "/api/candidate/interviews/x/start", 200),
    ("GET", "/api/candidate/interviews/x/proctor", 404),
    ("POST", "/api/candidate/interviews/x/evidence/presigned-url", 400),
    ("DELETE", "/nowhere", 404),
    ("POST", "/__control/nothing", 404),
])
def test_every_answer_carries_the_cors_origin_errors_included(fake_interview, method, path, status):
    got, headers, _ = call(fake_interview.base_url + path, method, {})
    assert got == status
    assert headers["Access-Control-Allow-Origin"] == ORIGIN


def test_a_preflight_admits_the_methods_and_echoes_the_headers_asked_for(fake_interview):
    asked = "authorization,x-correlation-id,content-type,cache-control,x-amz-meta-evidence-id"
    status, headers, _ = call(api(fake_interview, UUID + "/answers"), "OPTIONS", headers={
        "Access-Control-Request-Method": "POST", "Access-Control-Request-Headers": asked})
    assert status == 204
    assert headers["Access-Control-Allow-Origin"] == ORIGIN
    assert {"PUT", "DELETE", "POST"} <= {m.strip() for m in headers["Access-Control-Allow-Methods"].split(",")}
    assert headers["Access-Control-Allow-Headers"] == asked
    assert [r.endpoint for r in fake_interview.log()] == ["preflight"]


def test_scripted_answers_come_in_turn_then_the_service_answers_again(fake_interview):
    url = fake_interview.base_url + "/health"
    fake_interview.script("health", {"status": 503}, {"status": 500, "cors": False, "body": {"why": "x"}},
                          {"default": True, "headers": {"X-Extra": "1"}})
    first, second, third, fourth = (call(url) for _ in range(4))
    assert first[0] == 503 and "Access-Control-Allow-Origin" in first[1]
    assert second[0] == 500 and "Access-Control-Allow-Origin" not in second[1]
    assert json.loads(second[2]) == {"why": "x"}
    assert third[0] == 200 and json.loads(third[2]) == {"status": "healthy"}
    assert fourth[0] == 200

    fake_interview.script("health", {"status": 502, "repeat": True})
    assert [call(url)[0] for _ in range(3)] == [502, 502, 502]
    fake_interview.script("health", {"drop": True})
    with pytest.raises((urllib.error.URLError, ConnectionError)):
        urllib.request.urlopen(url, timeout=5)
    with pytest.raises(ValueError):
        fake_interview.script("no_such_endpoint", {})


def test_presigned_uploads_land_in_the_store_with_the_headers_it_received(fake_interview):
    status, _, answer = call(api(fake_interview, UUID + "/evidence/presigned-url"), "POST",
                             {"filename": "shot 1.png", "contentType": "image/png", "evidenceType": "screenshot"})
    assert status == 200
    presigned = json.loads(answer)
    assert presigned["presignedUrl"].startswith(fake_interview.base_url + "/store/")
    assert set(presigned["metadata"]) == {"interview-uuid", "evidence-id", "evidence-type", "uploaded-at", "ttl-days"}

    status, headers, _ = call(presigned["presignedUrl"], "PUT", raw=b"\x89PNG\x00", headers={
        "Content-Type": "image/png", "x-amz-meta-evidence-id": presigned["evidenceId"]})
    assert status == 200 and headers["ETag"]
    stored = fake_interview.objects()[presigned["r2Key"]]
    assert stored.body == b"\x89PNG\x00"
    assert stored.headers["x-amz-meta-evidence-id"] == presigned["evidenceId"]
    assert call(presigned["presignedUrl"])[2] == b"\x89PNG\x00"


def test_the_native_evidence_endpoints_are_recorded(fake_interview):
    base = fake_interview.base_url + f"/v1/interviews/{UUID}/evidence"
    status, _, answer = call(base, "POST", {"evidenceId": "e-1", "data": "aGk="},
                             headers={"Authorization": "Bearer t", "X-Retry-Count": "0"})
    assert status == 200 and json.loads(answer)["evidenceId"] == "e-1"
    assert call(base + "/e-2", "PUT", raw=b"bytes")[0] == 200
    create, put = fake_interview.log("evidence_create") + fake_interview.log("evidence_put")
    assert create.headers["x-retry-count"] == "0" and create.json()["evidenceId"] == "e-1"
    assert put.params == {"uuid": UUID, "id": "e-2"} and put.body == b"bytes"
    # What arrived, counted per item; a scripted failure and a body without an identifier are not arrivals.
    fake_interview.script("evidence_create", {"status": 500})
    assert call(base, "POST", {"evidenceId": "e-1"})[0] == 500
    assert call(base, "POST", {"data": "aGk="})[0] == 400
    assert call(base, "POST", {"evidenceId": "e-1"})[0] == 200
    assert {k: len(v) for k, v in fake_interview.evidence().items()} == {"e-1": 2, "e-2": 1}
    counted = json.loads(call(fake_interview.base_url + "/__control/evidence")[2])["evidence"]
    assert counted["e-1"]["arrived"] == 2 and counted["e-2"]["method"] == "PUT"


def test_tenants_share_the_server_but_nothing_else(fake_interview):
    control = fake_interview.tenant_url("one") + "/__control/"
    assert call(control + "script", "POST", {"endpoint": "health", "answers": [{"status": 418}]})[0] == 200
    assert call(fake_interview.tenant_url("one") + "/health")[0] == 418
    assert call(fake_interview.tenant_url("two") + "/health")[0] == 200
    assert call(fake_interview.base_url + "/health")[0] == 200

    log = json.loads(call(control + "log")[2])["requests"]
    assert [(r["endpoint"], r["path"], r["headers"]["origin"]) for r in log] == [("health", "/health", ORIGIN)]
    assert [r.path for r in fake_interview.log()] == ["/health"]  # the default tenant's own

    token = json.loads(call(control + "token", "POST", {"interview_uuid": "u", "candidate_email": "e",
                                                       "device_fingerprint": "d", "exp": False})[2])["token"]
    assert "exp" not in claims(token) and claims(token)["interview_uuid"] == "u"
    assert call(control + "reset", "POST", {})[0] == 200
    assert json.loads(call(control + "log")[2])["requests"] == []


def test_the_log_keeps_each_answers_status_and_prints_one_line_per_request(fake_interview):
    fake_interview.script("answers", {"drop": True})
    for _ in range(2):
        call(api(fake_interview, UUID + "/start"), "PUT", {})
    try:
        call(api(fake_interview, UUID + "/answers"), "POST", {"question_id": "q1", "content": "x", "language": "go",
                                                                "metadata": {"final_submission": "true"}})
    except OSError:
        pass
    call(api(fake_interview, UUID + "/answers"), "OPTIONS", headers={"Origin": "kestrel://localhost"})
    assert [e.status for e in fake_interview.log()] == [200, 409, None, 204]
    assert fake_interview.request_list() == [
        f"PUT /api/candidate/interviews/{UUID}/start 200",
        f"PUT /api/candidate/interviews/{UUID}/start 409",
        f'POST /api/candidate/interviews/{UUID}/answers question_id="q1" content="x" language="go" '
        'metadata.final_submission="true"',
    ]
