"""The fake interview service: the interview service's HTTP API and the object store behind its presigned
upload addresses, on 127.0.0.1 (a port chosen by the system), for the native end-to-end tests and the web
interface's Vitest suite. Built on the harness's FakeHttpServer.

Address it as http://127.0.0.1:PORT, never "localhost" (a base address containing "localhost" puts the web
interface's API client in mock mode).

Every request is recorded. Each endpoint answers as a small stateful service would (authenticate issues a JWT
with the claims of the request body; the first start PUT starts the interview and later ones answer 409; ...)
unless the test scripted its next answers. Every answer, errors and preflights included, carries
Access-Control-Allow-Origin (the request's Origin, else "*"), so the page of the app (origin
kestrel://localhost) sees statuses instead of "TypeError: Load failed".

pytest (in-process):

    fake = FakeInterview()                      # or the fixture fake_interview
    fake.script("start_put", {"status": 409})   # the next start PUT answers 409, later ones as usual
    fake.script("answers", {"status": 503}, {"status": 503})
    ... drive the program at fake.base_url ...
    [r.json() for r in fake.log("answers")]     # what reached the service
    fake.objects()["evidence/..."].headers      # what the object store received
    fake.evidence()                             # evidence items that arrived: {evidenceId: [LoggedRequest, ...]}
    print("\n".join(fake.request_list()))        # "PUT /api/.../start 409", "POST .../answers 200 question_id=..."
    fake.stop()

Over HTTP (Vitest, or any other process), relative to a base address: the server's own (the default tenant)
or BASE + "/t/NAME" (a tenant of its own: separate script, log, store and state, so parallel test files do not
see each other; the API lives under the same prefix):

    POST {base}/__control/reset                        -> {"ok": true}
    POST {base}/__control/script {"endpoint": "start_put", "answers": [{"status": 409}]}  -> {"ok": true}
    GET  {base}/__control/log[?endpoint=NAME]           -> {"requests": [{method, path, endpoint, params, query,
                                                            headers (lower-case names), body, json, time,
                                                            status (the answer's; null while undecided or
                                                            for a dropped connection)}]}
    GET  {base}/__control/objects                      -> {"objects": {KEY: {headers, size, body_base64}}}
    GET  {base}/__control/evidence                     -> {"evidence": {EVIDENCE_ID: {"arrived": N, "method":
                                                            ..., "type": X-Evidence-Type}}}: items the evidence
                                                            routes accepted, counted per identifier
    POST {base}/__control/token {interview_uuid, candidate_email, device_fingerprint, exp?, iat?} (false: left out)
                                                        -> {"token": JWT}

A scripted answer: {"status": 503, "body": {...} | "text": "...", "headers": {...}, "delay": 0.5 (seconds),
"cors": false (no CORS headers), "drop": true (close the connection without an answer: a network error),
"default": true (answer as the service would, e.g. after a delay), "repeat": true (keep answering this)}.
Answers are used in turn, then the endpoint answers as usual again.

    python3 tests/e2e/fake_interview.py --serve   prints "FAKE_INTERVIEW_URL=http://127.0.0.1:PORT" and serves
                                                  until its standard input closes or it is terminated.
"""

import base64
import hashlib
import hmac
import json
import re
import secrets
import signal
import sys
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from datetime import datetime, timezone

from harness_http import FakeHttpServer, Request, Route

_UUID = r"(?P<uuid>[^/]+)"
_API = "/api/candidate/interviews/"

# name, method, path pattern. The names are what tests script and what the log reports.
ENDPOINTS = [
    ("authenticate", "POST", _API + "authenticate"),
    ("start_put", "PUT", _API + _UUID + "/start"),
    ("start_get", "GET", _API + _UUID + "/start"),
    ("answers", "POST", _API + _UUID + "/answers"),
    ("finish", "PUT", _API + _UUID + "/finish"),
    ("view_question", "POST", _API + _UUID + "/view-question"),
    ("unlock_request", "POST", _API + _UUID + "/unlock-request"),
    ("proctor_create", "POST", _API + _UUID + "/proctor"),
    ("proctor_update", "PUT", _API + _UUID + "/proctor"),
    ("proctor_get", "GET", _API + _UUID + "/proctor"),
    ("infractions", "POST", _API + _UUID + "/infractions"),
    ("presigned_url", "POST", _API + _UUID + "/evidence/presigned-url"),
    ("update", "PUT", _API + _UUID),
    ("alert", "POST", "/api/candidate/proctor/alert"),
    ("explanation", "PUT", "/infractions/(?P<id>[^/]+)/explanation"),
    ("evidence_create", "POST", "/v1/interviews/" + _UUID + "/evidence"),
    ("evidence_put", "PUT", "/v1/interviews/" + _UUID + "/evidence/(?P<id>[^/]+)"),
    ("object_put", "PUT", "/store/(?P<key>.+)"),
    ("object_get", "GET", "/store/(?P<key>.+)"),
    ("health", "GET", "/health"),
]
_COMPILED = [(name, method, re.compile("^" + pattern + "$")) for name, method, pattern in ENDPOINTS]
ENDPOINT_NAMES = [name for name, _, _ in ENDPOINTS] + ["preflight"]

_TENANT = re.compile(r"^/t/(?P<name>[A-Za-z0-9_-]{1,64})(?P<rest>/.*)?$")
_ALLOW_METHODS = "GET, POST, PUT, PATCH, DELETE, OPTIONS"
TOKEN_LIFETIME_S = 2 * 60 * 60


def _b64url(data: bytes) -> str:
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def _now_iso() -> str:
    return datetime.now(timezone.utc).isoformat(timespec="milliseconds").replace("+00:00", "Z")


@dataclass
class LoggedRequest:
    method: str
    path: str  # without the tenant prefix and the query
    endpoint: str  # a name of ENDPOINTS, "preflight", "route" (a harness route) or "unknown"
    params: dict  # what the path named: uuid, id, key
    query: dict
    headers: dict  # lower-case names
    body: bytes
    time: float  # Unix ms
    status: int = None  # the answer's status once it was chosen; None for a dropped connection

    def json(self):
        try:
            return json.loads(self.body) if self.body else None
        except ValueError:
            return None

    @property
    def text(self) -> str:
        return self.body.decode("utf-8", errors="replace")

    def record(self) -> dict:
        return {"method": self.method, "path": self.path, "endpoint": self.endpoint, "params": self.params,
                "query": self.query, "headers": self.headers, "body": self.text, "json": self.json(),
                "time": self.time, "status": self.status}

    def summary(self) -> str:
        """One line: method, path, the answer's status and the body fields that tell the request apart."""
        return " ".join(str(p) for p in (self.method, self.path, self.status, _key_fields(self)) if p not in (None, ""))


# Body fields that tell one request of an endpoint from another (the request list a test prints).
_KEY_FIELDS = {
    "authenticate": ("interview_uuid", "candidate_email"),
    "answers": ("question_id", "content", "language", "metadata.final_submission"),
    "view_question": ("question_id",),
    "presigned_url": ("filename", "contentType", "evidenceType"),
    "infractions": ("type", "evidence_type", "metadata.captureReason", "metadata.violation_id",
                    "metadata.recordingType"),
    "proctor_create": ("is_active",),
    "proctor_update": ("is_active", "security_events.type"),
    "unlock_request": ("reason",),
}


def _key_fields(entry: "LoggedRequest") -> str:
    if entry.endpoint == "object_put":
        return f"{entry.headers.get('content-type', '')} {len(entry.body)} bytes"
    body = entry.json()
    if not isinstance(body, dict):
        return ""
    shown = []
    for name in _KEY_FIELDS.get(entry.endpoint, ()):
        head, _, rest = name.partition(".")
        value = body.get(head)
        if rest and isinstance(value, dict):
            value = value.get(rest)
        elif rest and isinstance(value, list):
            value = [item.get(rest) for item in value if isinstance(item, dict)]
        elif rest:
            value = None
        if value is not None:
            shown.append(f"{name}={json.dumps(value)[:100]}")
    return " ".join(shown)


@dataclass
class StoredObject:
    headers: dict  # lower-case names, as the store received them
    body: bytes


@dataclass
class _Tenant:
    scripts: dict = field(default_factory=dict)  # endpoint -> [answer dict, ...]
    log: list = field(default_factory=list)
    objects: dict = field(default_factory=dict)  # key -> StoredObject
    interviews: dict = field(default_factory=dict)  # uuid -> {"email", "started", "status"}
    proctor: dict = field(default_factory=dict)  # uuid -> session record
    evidence: dict = field(default_factory=dict)  # evidence id -> [LoggedRequest, ...] the evidence routes accepted
    counter: int = 0

    def next_id(self, prefix: str) -> str:
        self.counter += 1
        return f"{prefix}-{self.counter}"


class FakeInterview(FakeHttpServer):
    def __init__(self):
        self._state_lock = threading.RLock()
        self._tenants = {"": _Tenant()}
        self._secret = secrets.token_bytes(32)
        super().__init__()

    # ---- the Python side ------------------------------------------------------------------------------

    def tenant_url(self, name: str) -> str:
        return f"{self.base_url}/t/{name}"

    def script(self, endpoint: str, *answers: dict, tenant: str = "") -> None:
        """The next answers of `endpoint`, in turn; then it answers as usual (unless the last has "repeat")."""
        if endpoint not in ENDPOINT_NAMES:
            raise ValueError(f"unknown endpoint {endpoint!r}; known: {', '.join(ENDPOINT_NAMES)}")
        with self._state_lock:
            self._tenant(tenant).scripts[endpoint] = [dict(a) for a in answers]

    def reset(self, tenant: str = "") -> None:
        with self._state_lock:
            self._tenants[tenant] = _Tenant()
        if tenant == "":
            with self._lock:
                self._routes.clear()
                self._requests.clear()

    def log(self, endpoint: str = None, tenant: str = "") -> list:
        with self._state_lock:
            entries = list(self._tenant(tenant).log)
        return [e for e in entries if endpoint is None or e.endpoint == endpoint]

    def request_list(self, tenant: str = "") -> list:
        """The log as printable lines (`LoggedRequest.summary`), preflights left out."""
        return [e.summary() for e in self.log(tenant=tenant) if e.endpoint != "preflight"]

    def objects(self, tenant: str = "") -> dict:
        with self._state_lock:
            return dict(self._tenant(tenant).objects)

    def evidence(self, tenant: str = "") -> dict:
        """Evidence items that arrived (answered with success by the evidence routes), by identifier."""
        with self._state_lock:
            return {k: list(v) for k, v in self._tenant(tenant).evidence.items()}

    def issue_token(self, interview_uuid: str, candidate_email: str, device_fingerprint: str, exp=None,
                    iat=None, **claims) -> str:
        """A JWT as authenticate issues it; `exp` and `iat` in Unix seconds (default now and now + 2 h)."""
        now = int(time.time())
        payload = {"interview_uuid": interview_uuid, "candidate_email": candidate_email,
                   "device_fingerprint": device_fingerprint, "iat": now if iat is None else iat,
                   "exp": now + TOKEN_LIFETIME_S if exp is None else exp, **claims}
        payload = {k: v for k, v in payload.items() if v is not False}  # exp=False / iat=False leave them out
        head = _b64url(json.dumps({"alg": "HS256", "typ": "JWT"}).encode())
        body = _b64url(json.dumps(payload, separators=(",", ":")).encode())
        signature = hmac.new(self._secret, f"{head}.{body}".encode(), hashlib.sha256).digest()
        return f"{head}.{body}.{_b64url(signature)}"

    # ---- the server side ------------------------------------------------------------------------------

    def _tenant(self, name: str) -> _Tenant:
        with self._state_lock:
            return self._tenants.setdefault(name, _Tenant())

    def _record(self, request: Request) -> None:
        # The harness's own list holds every request but the control protocol's.
        if "/__control/" not in request.path:
            super()._record(request)

    def _pick(self, request: Request) -> Route:
        tenant_name, path = "", request.path
        match = _TENANT.match(request.path)
        if match:
            tenant_name, path = match["name"], match["rest"] or "/"
        prefix = f"/t/{tenant_name}" if tenant_name else ""
        if path.startswith("/__control/"):
            return self._with_cors(request, self._control(request, tenant_name, path[len("/__control/"):]))

        with self._lock:
            routed = self._routes.get((request.method, request.path)) or self._routes.get((None, request.path))
        if routed:
            entry = self._log(tenant_name, request, path, "route", {})
            return self._answered(entry, self._with_cors(request, super()._pick(request)))

        if request.method == "OPTIONS":
            entry = self._log(tenant_name, request, path, "preflight", {})
            return self._answered(entry, self._answer(request, tenant_name, "preflight",
                                                      lambda: self._preflight(request)))

        for name, method, pattern in _COMPILED:
            m = pattern.match(path)
            if m and request.method == method:
                params = {k: urllib.parse.unquote(v) for k, v in m.groupdict().items()}
                entry = self._log(tenant_name, request, path, name, params)
                handler = getattr(self, "_on_" + name)
                return self._answered(entry, self._answer(
                    request, tenant_name, name, lambda: handler(self._tenant(tenant_name), request, params, prefix)))
        entry = self._log(tenant_name, request, path, "unknown", {})
        return self._answered(entry, self._with_cors(
            request, Route(status=404, body={"error": f"Not found: {request.method} {path}"})))

    def _log(self, tenant: str, request: Request, path: str, endpoint: str, params: dict) -> LoggedRequest:
        entry = LoggedRequest(method=request.method, path=path, endpoint=endpoint, params=params,
                              query=request.query, headers=dict(request.headers), body=request.body,
                              time=time.time() * 1000)
        with self._state_lock:
            self._tenant(tenant).log.append(entry)
        return entry

    def _answered(self, entry: LoggedRequest, route: Route) -> Route:
        with self._state_lock:
            entry.status = None if route.abort else route.status
        return route

    def _answer(self, request: Request, tenant: str, endpoint: str, default) -> Route:
        with self._state_lock:
            queue = self._tenant(tenant).scripts.get(endpoint) or []
            scripted = None
            if queue:
                scripted = queue[0] if (len(queue) == 1 and queue[0].get("repeat")) else queue.pop(0)
        if scripted is None:
            return self._with_cors(request, default())
        if scripted.get("default"):
            route = default()
        elif scripted.get("drop"):
            route = Route(abort=True)
        else:
            status = int(scripted.get("status", 200))
            if "text" in scripted:
                body = str(scripted["text"])
            elif "body" in scripted:
                body = scripted["body"]
            else:
                body = {"error": f"scripted {status}"} if status >= 400 else {}
            route = Route(status=status, body=body, headers=dict(scripted.get("headers", {})))
        route.delay = float(scripted.get("delay", route.delay))
        return self._with_cors(request, route) if scripted.get("cors", True) else route

    @staticmethod
    def _with_cors(request: Request, route: Route) -> Route:
        headers = dict(route.headers)
        names = {k.lower() for k in headers}
        if "access-control-allow-origin" not in names:
            headers["Access-Control-Allow-Origin"] = request.headers.get("origin") or "*"
            headers["Vary"] = "Origin"
        if "access-control-expose-headers" not in names:
            headers["Access-Control-Expose-Headers"] = "ETag"
        return Route(status=route.status, headers=headers, body=route.body, delay=route.delay, stall=route.stall,
                     stall_after=route.stall_after, redirect=route.redirect, content_length=route.content_length,
                     close=route.close, abort=route.abort, handler=route.handler)

    @staticmethod
    def _preflight(request: Request) -> Route:
        asked = request.headers.get("access-control-request-headers")
        return Route(status=204, headers={
            "Access-Control-Allow-Methods": _ALLOW_METHODS,
            "Access-Control-Allow-Headers": asked or "Content-Type, Authorization, X-Correlation-ID, X-API-Key",
            "Access-Control-Max-Age": "0",
        })

    # ---- the control protocol -------------------------------------------------------------------------

    def _control(self, request: Request, tenant: str, command: str) -> Route:
        try:
            body = json.loads(request.body) if request.body else {}
        except ValueError:
            return Route(status=400, body={"error": "the control body must be JSON"})
        if command == "reset" and request.method == "POST":
            self.reset(tenant)
            return Route(body={"ok": True})
        if command == "script" and request.method == "POST":
            try:
                self.script(body.get("endpoint"), *body.get("answers", []), tenant=tenant)
            except (ValueError, TypeError, AttributeError) as error:
                return Route(status=400, body={"error": str(error)})
            return Route(body={"ok": True})
        if command == "log" and request.method == "GET":
            endpoint = (request.query.get("endpoint") or [None])[0]
            return Route(body={"requests": [e.record() for e in self.log(endpoint, tenant=tenant)]})
        if command == "objects" and request.method == "GET":
            return Route(body={"objects": {key: {"headers": o.headers, "size": len(o.body),
                                                 "body_base64": base64.b64encode(o.body).decode()}
                                           for key, o in self.objects(tenant).items()}})
        if command == "evidence" and request.method == "GET":
            return Route(body={"evidence": {key: {"arrived": len(entries), "method": entries[-1].method,
                                                  "type": entries[-1].headers.get("x-evidence-type")}
                                            for key, entries in self.evidence(tenant).items()}})
        if command == "token" and request.method == "POST":
            try:
                return Route(body={"token": self.issue_token(**body)})
            except TypeError as error:
                return Route(status=400, body={"error": str(error)})
        if request.method == "OPTIONS":
            return self._preflight(request)
        return Route(status=404, body={"error": f"unknown control command {request.method} {command}"})

    # ---- the service's own answers ----------------------------------------------------------------------

    @staticmethod
    def _json_body(request: Request):
        try:
            value = json.loads(request.body) if request.body else {}
        except ValueError:
            return None
        return value if isinstance(value, dict) else None

    def _on_authenticate(self, t: _Tenant, request, params, prefix):
        body = self._json_body(request)
        fields = ("interview_uuid", "candidate_email", "device_fingerprint")
        if body is None or not all(isinstance(body.get(f), str) and body.get(f) for f in fields):
            return Route(status=400, body={"message": "interview_uuid, candidate_email and device_fingerprint "
                                                      "are required"})
        with self._state_lock:
            interview = t.interviews.setdefault(body["interview_uuid"], {"email": body["candidate_email"],
                                                                         "status": "pending"})
            if interview["email"] != body["candidate_email"]:
                return Route(status=400, body={"message": "Email must match the invited candidate's email"})
        token = self.issue_token(*(body[f] for f in fields))
        return Route(body={"token": token, "expires_in": TOKEN_LIFETIME_S})

    def _interview_body(self, t: _Tenant, uuid: str) -> dict:
        with self._state_lock:
            interview = t.interviews.setdefault(uuid, {"email": "", "status": "pending"})
            email, status = interview["email"], interview["status"]
        return {
            "interview": {"uuid": uuid, "test_uuid": "test-" + uuid, "candidate_email": email,
                          "name": "Fake Candidate", "status": status, "date_created": "2025-01-01T09:00:00.000Z"},
            "test": {"uuid": "test-" + uuid, "name": "Fake Assessment", "description": "Two short exercises",
                     "time_limit_minutes": 60},
            "questions": [
                {"id": "q1", "content": "Reverse a string.", "is_html": False, "order": 0,
                 "language": "javascript"},
                {"id": "q2", "content": "<p>Sum a list of numbers.</p>", "is_html": True, "order": 1,
                 "language": "python"},
            ],
        }

    def _on_start_put(self, t, request, params, prefix):
        with self._state_lock:
            interview = t.interviews.setdefault(params["uuid"], {"email": "", "status": "pending"})
            if interview["status"] != "pending":
                return Route(status=409, body={"error": "Interview already started"})
            interview["status"] = "started"
        return Route(body=self._interview_body(t, params["uuid"]))

    def _on_start_get(self, t, request, params, prefix):
        return Route(body=self._interview_body(t, params["uuid"]))

    def _on_answers(self, t, request, params, prefix):
        with self._state_lock:
            return Route(body={"success": True, "answer_id": t.next_id("answer")})

    def _on_finish(self, t, request, params, prefix):
        with self._state_lock:
            t.interviews.setdefault(params["uuid"], {"email": ""})["status"] = "completed"
        return Route(body={"success": True, "status": "completed"})

    def _on_update(self, t, request, params, prefix):
        return Route(body={"success": True})

    def _on_view_question(self, t, request, params, prefix):
        return Route(body={"success": True})

    def _on_unlock_request(self, t, request, params, prefix):
        with self._state_lock:
            return Route(body={"success": True, "request_id": t.next_id("unlock")})

    def _on_proctor_create(self, t, request, params, prefix):
        with self._state_lock:
            session = {**(self._json_body(request) or {}), "session_id": t.next_id("proctor")}
            t.proctor[params["uuid"]] = session
        return Route(body={"success": True, "session_id": session["session_id"]})

    def _on_proctor_update(self, t, request, params, prefix):
        with self._state_lock:
            session = t.proctor.get(params["uuid"])
            if session is None:
                return Route(status=404, body={"error": "Proctor session not found"})
            session.update({k: v for k, v in (self._json_body(request) or {}).items() if k != "session_id"})
        return Route(body={"success": True})

    def _on_proctor_get(self, t, request, params, prefix):
        with self._state_lock:
            session = t.proctor.get(params["uuid"])
            if session is None:
                return Route(status=404, body={"error": "Proctor session not found"})
            return Route(body=dict(session))

    def _on_alert(self, t, request, params, prefix):
        return Route(body={"success": True})

    def _on_explanation(self, t, request, params, prefix):
        return Route(body={"success": True})

    def _on_infractions(self, t, request, params, prefix):
        with self._state_lock:
            return Route(body={"success": True, "infraction_id": t.next_id("infraction")})

    def _on_presigned_url(self, t, request, params, prefix):
        body = self._json_body(request)
        if body is None or not all(isinstance(body.get(f), str) and body.get(f)
                                   for f in ("filename", "contentType", "evidenceType")):
            return Route(status=400, body={"error": "filename, contentType and evidenceType are required"})
        with self._state_lock:
            evidence_id = t.next_id("evidence")
        name = re.sub(r"[^A-Za-z0-9._-]", "_", body["filename"])
        key = f"evidence/{params['uuid']}/{evidence_id}/{name}"
        url = f"{self.base_url}{prefix}/store/{urllib.parse.quote(key)}?X-Amz-Signature=fake-{evidence_id}"
        return Route(body={"evidenceId": evidence_id, "presignedUrl": url, "r2Key": key, "expiresIn": 900,
                           "metadata": {"interview-uuid": params["uuid"], "evidence-id": evidence_id,
                                        "evidence-type": body["evidenceType"], "uploaded-at": _now_iso(),
                                        "ttl-days": "30"}})

    def _on_object_put(self, t, request, params, prefix):
        with self._state_lock:
            t.objects[params["key"]] = StoredObject(headers=dict(request.headers), body=request.body)
        return Route(headers={"ETag": '"' + hashlib.md5(request.body).hexdigest() + '"'})

    def _on_object_get(self, t, request, params, prefix):
        with self._state_lock:
            stored = t.objects.get(params["key"])
        if stored is None:
            return Route(status=404, body={"error": "NoSuchKey"})
        return Route(headers={"Content-Type": stored.headers.get("content-type", "application/octet-stream")},
                     body=stored.body)

    def _accept_evidence(self, t: _Tenant, evidence_id: str, request: Request) -> None:
        entry = LoggedRequest(method=request.method, path=request.path, endpoint="evidence", params={},
                              query=request.query, headers=dict(request.headers), body=request.body,
                              time=time.time() * 1000)
        with self._state_lock:
            t.evidence.setdefault(evidence_id, []).append(entry)

    def _on_evidence_create(self, t, request, params, prefix):
        body = self._json_body(request)
        if body is None or not isinstance(body.get("evidenceId"), str) or not body.get("evidenceId"):
            return Route(status=400, body={"error": "evidenceId is required"})
        self._accept_evidence(t, body["evidenceId"], request)
        return Route(body={"success": True, "evidenceId": body["evidenceId"]})

    def _on_evidence_put(self, t, request, params, prefix):
        self._accept_evidence(t, params["id"], request)
        return Route(body={"success": True, "evidenceId": params["id"]})

    def _on_health(self, t, request, params, prefix):
        return Route(body={"status": "healthy"})


def _serve() -> int:
    fake = FakeInterview()
    stopped = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stopped.set())
    signal.signal(signal.SIGINT, lambda *_: stopped.set())
    # Ends with its parent: the parent holds the other end of standard input.
    threading.Thread(target=lambda: (sys.stdin.read(), stopped.set()), daemon=True).start()
    print(f"FAKE_INTERVIEW_URL={fake.base_url}", flush=True)
    stopped.wait()
    fake.stop()
    return 0


if __name__ == "__main__":
    if sys.argv[1:] != ["--serve"]:
        print("usage: fake_interview.py --serve", file=sys.stderr)
        sys.exit(2)
    sys.exit(_serve())
