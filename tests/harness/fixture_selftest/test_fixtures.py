import http.client
import os
import socket
import urllib.request

import pytest

from harness_bridge import clear_events, events, invoke, invoke_ok, listen, unlisten, wait_for_event
from harness_http import Route


@pytest.fixture
def standin(app_factory):
    binary = os.environ.get("HARNESS_STANDIN")
    if not binary:
        pytest.fail("HARNESS_STANDIN must name the compiled webview-standin", pytrace=False)
    return app_factory(binary=binary, env={"STANDIN_MARK": "from-fixture"})


def test_app_under_webdriver_bridge_events_and_log(standin):
    driver = standin.driver
    assert driver.title == "standin"
    assert standin.alive()
    assert "--automation" in (standin.workdir / "app.argv").read_text().split()

    cases = [
        ("echo", {"a": [1, "x"], "b": None}, {"ok": {"a": [1, "x"], "b": None}}),
        ("fail", {"message": "boom"}, {"err": "boom"}),
        ("nope", {}, {"err": "unknown command: nope"}),
    ]
    for cmd, args, want in cases:
        assert invoke(driver, cmd, args) == want, cmd
    assert invoke_ok(driver, "echo", {"n": 3}) == {"n": 3}

    # A rejection with an Error object is marked, so tests insisting on plain strings notice.
    answer = driver.execute_async_script(
        "const done = arguments[0]; window.talvoro.invoke = () => Promise.reject(new TypeError('bad'));"
        "done(true);")
    assert answer is True
    assert invoke(driver, "echo", {}) == {"err": "bad", "not_a_string": "TypeError"}
    driver.refresh()

    listen(driver, "tick")
    listen(driver, "tock")
    invoke_ok(driver, "emit", {"event": "tick", "payload": {"n": 1}})
    assert wait_for_event(driver, "tick") == [{"n": 1}]
    assert unlisten(driver, "tick") == 1
    invoke_ok(driver, "emit", {"event": "tick", "payload": {"n": 2}})
    invoke_ok(driver, "emit", {"event": "tock", "payload": "last"})
    # Events arrive in order, so once "tock" is in, a second "tick" would have been too.
    wait_for_event(driver, "tock", predicate=lambda p: p == "last")
    assert events(driver, "tick") == [{"n": 1}]
    clear_events(driver)
    assert events(driver, "tock") == []

    mark = standin.log_mark()
    invoke_ok(driver, "print", {"text": "hello from the page"})
    assert standin.wait_for_log(r"hello from the (\w+)", timeout=5, after=mark).group(1) == "page"
    assert "standin ready" in standin.log_text()
    with pytest.raises(AssertionError, match="did not show"):
        standin.wait_for_log("never printed", timeout=0.2)

    pid = standin.pid
    standin.quit()
    assert not standin.alive(), pid


def _get(url, method="GET", body=None, headers=None):
    request = urllib.request.Request(url, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=10) as response:
            return response.status, dict(response.headers), response.read(), response.url
    except urllib.error.HTTPError as error:
        return error.code, dict(error.headers), error.read(), url


def test_fake_http_server_routes(fake_http_server):
    server = fake_http_server
    server.route("/plain", status=201, headers={"X-Test": "yes"}, body="hello")
    server.route("/json", body={"a": 1})
    server.route("/seq", Route(status=503), Route(body="second"), Route(body="third"))
    server.route("/only-post", method="POST", body="posted")
    server.route("/echo", handler=lambda request: Route(body=request.body))
    server.route("/slow", delay=0.2, body="late")
    chain = server.redirect_chain("/start", hops=3, final=Route(body="end"))

    status, headers, body, _ = _get(server.url("/plain"))
    assert (status, headers["X-Test"], body) == (201, "yes", b"hello")
    status, headers, body, _ = _get(server.url("/json"))
    assert (headers["Content-Type"], body) == ("application/json", b'{"a": 1}')
    assert [_get(server.url("/seq"))[0:3:2] for _ in range(4)] == [
        (503, b""), (200, b"second"), (200, b"third"), (200, b"third")]
    assert _get(server.url("/only-post"))[0] == 404
    assert _get(server.url("/only-post"), method="POST", body=b"")[2] == b"posted"
    assert _get(server.url("/missing"))[0:3:2] == (404, b"not found")
    assert _get(server.url("/slow"))[2] == b"late"

    status, _, body, final_url = _get(server.url("/start?x=1"))
    assert (status, body, final_url) == (200, b"end", server.url("/start/3"))
    assert chain == ["/start", "/start/1", "/start/2", "/start/3"]
    assert [r.path for r in server.requests if r.path.startswith("/start")] == chain
    assert server.requests_to("/start")[0].query == {"x": ["1"]}

    # A chunked upload is decoded.
    conn = http.client.HTTPConnection("127.0.0.1", server.port, timeout=10)
    conn.request("POST", "/echo", body=iter([b"ab", b"cde"]), headers={"Transfer-Encoding": "chunked"}, encode_chunked=True)
    assert conn.getresponse().read() == b"abcde"
    conn.close()
    assert server.wait_for_requests(1, path="/echo")[0].body == b"abcde"


def test_fake_http_server_stalled_body(fake_http_server):
    server = fake_http_server
    server.route("/stuck", body=b"0123456789" * 10, stall=True, stall_after=10)
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as sock:
        sock.sendall(b"GET /stuck HTTP/1.1\r\nHost: x\r\n\r\n")
        received = b""
        while not received.endswith(b"0123456789"):
            received += sock.recv(4096)
        head, _, first = received.partition(b"\r\n\r\n")
        assert b"Content-Length: 100" in head and first == b"0123456789"
        sock.settimeout(0.2)
        with pytest.raises(socket.timeout):
            sock.recv(4096)
        server.release()
        sock.settimeout(10)
        rest = b""
        while len(rest) < 90:
            chunk = sock.recv(4096)
            assert chunk, "connection closed early"
            rest += chunk
        assert rest == b"0123456789" * 9


crash_attempts = []


def test_a_test_whose_web_process_crashed_runs_once_more(standin):
    crash_attempts.append(standin.workdir)
    if len(crash_attempts) == 1:
        invoke_ok(standin.driver, "print", {"text": "error [kestrel] web process of window `main` ended (crashed)"})
        standin.wait_for_log(r"ended \(crashed\)", timeout=5)
        pytest.fail("failing as a test does when the web process under it crashes")
    # Once more, from a fresh start of the program.
    assert len(crash_attempts) == 2 and crash_attempts[0] != crash_attempts[1]
