"""The framework layer (kestrel) as a page sees it: calls, answers, events, access, schemes and exit.

Drives the demo program tests/kestrel/demo_app.cpp, which is built on kestrel alone.
"""
import os
import re
import subprocess
import time
from pathlib import Path

import pytest

from harness_bridge import clear_events, events, invoke, invoke_ok, listen, unlisten, wait_for_event

REPO = Path(__file__).resolve().parents[2]
DEMO = os.environ.get("KESTREL_DEMO_BINARY") or str(REPO / "build" / "tests" / "kestrel" / "kestrel_demo_app")
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")


@pytest.fixture
def demo(app_factory):
    return app_factory(binary=DEMO)


def wait_until(probe, timeout=10.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what} did not hold within {timeout}s (last: {value!r})")
        time.sleep(0.05)


def wait_for_bridge(driver):
    wait_until(lambda: driver.execute_script("return typeof window.talvoro === 'object';"), what="the bridge")


# ---- commands and answers ------------------------------------------------------------------------------------

@pytest.mark.parametrize("command, error", [
    ("nope", "Command nope not found"),
    ("echo ", "Command echo  not found"),  # names match exactly
    ("ECHO", "Command ECHO not found"),
    ("plugin:demo|missing", "Command plugin:demo|missing not found"),  # granted, but the plugin lacks it
    ("plugin:nokey|x", "Command plugin:nokey|x not allowed by ACL"),  # not granted: refused before lookup
    ("plugin:demo|ping|x", "Command plugin:demo|ping|x not allowed by ACL"),
])
def test_unknown_and_ungranted_commands(demo, command, error):
    assert invoke(demo.driver, command) == {"err": error}


def test_every_call_gets_exactly_one_answer(demo):
    d = demo.driver
    assert invoke(d, "answer_twice") == {"ok": "first"}
    assert invoke(d, "drop_answer") == {"err": "internal error: command drop_answer was not answered"}
    assert invoke(d, "throw") == {"err": "internal error: demo handler failure"}
    demo.wait_for_log(r"second answer to `answer_twice` dropped")


def test_arguments_reach_the_command_as_sent(demo):
    d = demo.driver
    value = {"text": "tab\tquote\"", "list": [1, 2.5, None, True], "nested": {"k": {}}}
    assert invoke_ok(d, "echo", value) == value
    assert invoke_ok(d, "echo_raw", {"b": 1, "a": 2}) == {
        "raw": '{"b":1,"a":2}', "page": "kestrel://localhost/index.html", "window": "main"}
    assert d.execute_async_script("""
        const done = arguments[0];
        window.talvoro.invoke("echo_bytes", new Uint8Array([0, 1, 127, 255])).then(done, (e) => done("err: " + e));
    """) == [0, 1, 127, 255]
    assert invoke(d, "echo_bytes", {"not": "bytes"}) == {"err": "expected bytes"}


def test_a_thousand_concurrent_calls_each_answer_once(demo):
    d = demo.driver
    mark = demo.log_mark()
    answers = d.execute_async_script("""
        const done = arguments[0];
        const calls = [];
        for (let i = 0; i < 1000; i++) {
            const cmd = i % 2 ? "slow_echo" : "echo";
            calls.push(window.talvoro.invoke(cmd, {i: i, delay_ms: i % 7}).then((v) => v.i, (e) => "err: " + e));
        }
        Promise.all(calls).then(done);
    """)
    assert answers == list(range(1000))
    log = demo.log_text()[mark:]
    assert len(re.findall(r"\] (slow_echo|echo) answered in", log)) == 1000
    assert "second answer" not in log


def test_set_up_ran_before_the_first_call(demo):
    state = invoke_ok(demo.driver, "setup_state")
    assert state["setup_ran"] is True
    assert state["local_data_dir"] == os.path.join(os.environ["XDG_DATA_HOME"], "dev.kestrel.demo")
    assert state["resource_dir"] == os.path.dirname(DEMO)
    log = demo.log_text()
    assert log.index("[Demo] setup ran; main window exists") < log.index(" answered in ")


# ---- events --------------------------------------------------------------------------------------------------

TRICKY_PAYLOADS = [
    'quote " and backslash \\ and </script><script>alert(1)</script>',
    "line\u2028separator\u2029paragraph",
    "emoji 😀 and nul \u0000 and tab \t",
    {"nested": ["`${template}`", "'single'", {"deep": "\\u0041"}]},
    None,
    123.5,
]


def test_native_emit_reaches_the_page_exactly(demo):
    d = demo.driver
    listen(d, "demo-tricky")
    for payload in TRICKY_PAYLOADS:
        invoke_ok(d, "emit_event", {"event": "demo-tricky", "payload": payload})
    assert wait_for_event(d, "demo-tricky", count=len(TRICKY_PAYLOADS)) == TRICKY_PAYLOADS


def test_event_names_are_checked(demo):
    d = demo.driver
    error = "invalid event name `{}`: only letters, digits, '-', '/', ':' and '_' are allowed"
    for name in ["bad name", "", "dot.ted", "ümlaut"]:
        assert invoke(d, "emit_event", {"event": name, "payload": 1}) == {"err": error.format(name)}
    assert invoke(d, "plugin:event|listen", {"event": "a b", "handler": 1}) == {"err": error.format("a b")}
    assert invoke(d, "emit_event", {"event": "a-B/c:d_9", "payload": 1}) == {"ok": None}


def test_unlisten_and_targeted_emits(demo):
    d = demo.driver
    listen(d, "demo-target")
    assert invoke_ok(d, "create_window", {"label": "second"}) == "second"
    invoke_ok(d, "emit_to", {"target": "second", "event": "demo-target", "payload": "not for main"})
    invoke_ok(d, "emit_to", {"target": "main", "event": "demo-target", "payload": "for main"})
    assert wait_for_event(d, "demo-target") == ["for main"]
    assert unlisten(d, "demo-target") == 1
    invoke_ok(d, "emit_event", {"event": "demo-target", "payload": "after unlisten"})
    invoke_ok(d, "emit_event", {"event": "demo-other", "payload": "flush"})
    time.sleep(0.3)
    assert events(d, "demo-target") == ["for main"]


def test_page_events_reach_native_listeners_and_module_listeners(demo):
    d = demo.driver
    invoke_ok(d, "plugin:event|emit", {"event": "page-said", "payload": {"a": "b"}})
    demo.wait_for_log(r'\[Demo\] page said \{"a":"b"\}\n')
    # The page's own module listener gets the event record.
    invoke_ok(d, "emit_event", {"event": "demo-page-event", "payload": [1, "two"]})
    got = wait_until(lambda: d.execute_script("return window.__demoEvents;"), what="the module listener")
    assert got[0]["event"] == "demo-page-event" and got[0]["payload"] == [1, "two"]


def test_channel_messages_arrive_in_order(demo):
    got = demo.driver.execute_async_script("""
        const done = arguments[0];
        const bridge = window[Symbol.for("kestrel.bridge")];
        const seen = [];
        const channel = new bridge.Channel();
        channel.onmessage = (m) => { seen.push(m.index); if (seen.length === 300) done(seen); };
        window.talvoro.invoke("send_channel", {channel: channel, count: 300}).catch((e) => done("err: " + e));
    """)
    assert got == list(range(300))
    assert invoke(demo.driver, "send_channel", {"channel": "nonsense", "count": 1}) == {"err": "invalid channel argument"}


# ---- who may call --------------------------------------------------------------------------------------------

REMOTE_PAGE = b"<!doctype html><html><head><title>Remote</title></head><body>remote</body></html>"


def test_remote_pages_are_refused_the_programs_commands(app_factory, fake_http_server):
    fake_http_server.route("/remote", body=REMOTE_PAGE, headers={"Content-Type": "text/html"})
    demo = app_factory(binary=DEMO, env={"DEMO_REMOTE_ORIGIN": fake_http_server.base_url})
    d = demo.driver
    d.get(fake_http_server.url("/remote?x=1#frag"))
    wait_for_bridge(d)
    assert d.current_url.startswith(fake_http_server.base_url)
    assert invoke(d, "echo", {"a": 1}) == {"err": "Command echo not allowed by ACL"}
    assert invoke(d, "nope") == {"err": "Command nope not allowed by ACL"}
    assert invoke(d, "plugin:demo|ping") == {"ok": "pong"}  # granted to this remote origin
    assert invoke(d, "plugin:demo|secret") == {"err": "Command plugin:demo|secret not allowed by ACL"}
    # The same server under another host name is another origin.
    d.get(fake_http_server.url("/remote").replace("127.0.0.1", "localhost"))
    wait_for_bridge(d)
    assert invoke(d, "plugin:demo|ping") == {"err": "Command plugin:demo|ping not allowed by ACL"}
    assert invoke(d, "echo") == {"err": "Command echo not allowed by ACL"}
    # Back home, the program's commands work again.
    d.get("kestrel://localhost/index.html")
    wait_for_bridge(d)
    assert invoke(d, "echo", {"a": 1}) == {"ok": {"a": 1}}


def test_calls_that_bypass_the_bridge_are_refused(demo):
    answer = demo.driver.execute_async_script("""
        const done = arguments[0];
        window.webkit.messageHandlers.kestrel.postMessage({cmd: "echo", args: "{}"}).then(done, (e) => done("rejected"));
    """)
    assert answer == {"ok": False, "error": "Command echo not allowed by ACL"}


# ---- schemes -------------------------------------------------------------------------------------------------

FETCH_JS = """
const [url, done] = arguments;
fetch(url).then(async (r) => done({status: r.status, headers: Object.fromEntries(r.headers.entries()),
                                    body: await r.text()}),
                (e) => done({error: String(e)}));
"""


@pytest.mark.parametrize("status", [200, 201, 404, 500])
def test_custom_scheme_answers_with_status_and_headers(demo, status):
    got = demo.driver.execute_async_script(FETCH_JS, f"demo://localhost/thing?status={status}")
    assert got["status"] == status
    headers = got["headers"]
    assert headers["x-demo-first"] == "1" and headers["x-demo-second"] == "2"
    assert headers["content-type"] == "text/plain"
    assert headers["x-page-local"] == "yes" and headers["x-page-url"] == "kestrel://localhost/index.html"
    assert got["body"] == f"demo body for demo://localhost/thing?status={status}"


def test_app_scheme_serves_assets_with_types_and_policy(demo):
    d = demo.driver
    page = d.execute_async_script(FETCH_JS, "kestrel://localhost/index.html")
    assert page["status"] == 200
    assert page["headers"]["content-type"] == "text/html; charset=utf-8"
    assert page["headers"]["content-security-policy"] == \
        "default-src 'self'; script-src 'self'; connect-src 'self' demo:"
    script = d.execute_async_script(FETCH_JS, "kestrel://localhost/demo.js")
    assert script["headers"]["content-type"] == "text/javascript; charset=utf-8"
    assert "content-security-policy" not in script["headers"]
    module = d.execute_async_script(FETCH_JS, "kestrel://localhost/__kestrel/api.js")
    assert module["status"] == 200 and "export function invoke" in module["body"]
    assert d.execute_async_script(FETCH_JS, "kestrel://localhost/missing.js")["status"] == 404
    assert d.execute_async_script(FETCH_JS, "kestrel://otherhost/index.html")["status"] == 404


def test_local_storage_survives_a_restart(app_factory):
    first = app_factory(binary=DEMO)
    first.driver.execute_script("localStorage.setItem('kept', 'across restarts');")
    first.quit()
    second = app_factory(binary=DEMO)
    assert second.driver.execute_script("return localStorage.getItem('kept');") == "across restarts"


# ---- without a driver ----------------------------------------------------------------------------------------

def run_alone(mode, timeout=60):
    env = dict(os.environ, DEMO_SELF_QUIT=mode, NO_COLOR="1")
    done = subprocess.run([DEMO], env=env, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


@pytest.mark.parametrize("mode", ["exit", "close"])
def test_exits_with_status_zero_and_no_sanitizer_report(mode):
    status, output = run_alone(mode)
    assert status == 0, output[-3000:]
    assert "[Demo] exiting with status 0" in output
    assert not SANITIZER_REPORT.search(output), output[-6000:]


def test_no_global_framework_object_without_automation():
    status, output = run_alone("exit")
    assert status == 0, output[-3000:]
    report = re.search(r"\[Demo\] page report (.*)\n", output)
    assert report, output[-3000:]
    assert report.group(1) == "talvoro=undefined&globals=&bridge=object"


def test_automation_is_refused_without_the_flag(tmp_path):
    from selenium.webdriver.webkitgtk.service import Service
    from harness_app import _AppOptions, _Driver
    options = _AppOptions()
    options.binary_location = DEMO
    with pytest.raises(Exception):
        driver = _Driver(Service("WebKitWebDriver", log_path=str(tmp_path / "webdriver.log")), options)
        driver.quit()
