"""The framework layer (kestrel) as a page sees it: calls, answers, events, access, schemes and exit.

Drives the demo program tests/kestrel/demo_app.cpp, which is built on kestrel alone. Tests that leave the page as
they found it share one running demo; the others start their own.
"""
import json
import os
import re
import subprocess
import sys
import threading
import time
import urllib.error
import urllib.request
from pathlib import Path

import pytest

from harness_app import _tail, _write_wrapper, start_app
from harness_bridge import events, invoke, invoke_ok, listen, unlisten, wait_for_event
from harness_wait import wait_until

REPO = Path(__file__).resolve().parents[2]
DEMO = os.path.realpath(os.environ.get("KESTREL_DEMO_BINARY") or REPO / "build" / "tests" / "kestrel" / "kestrel_demo_app")
# The sanitizer build of the same demo, when the release tree's run should check it too.
DEMO_ASAN = os.environ.get("KESTREL_DEMO_ASAN_BINARY")
SANITIZER_REPORT = re.compile(r"ERROR: (Address|Leak)Sanitizer|runtime error:|SUMMARY: UndefinedBehaviorSanitizer")
HOME_PAGE = "kestrel://localhost/index.html"


@pytest.fixture(scope="module")
def shared_demo(tmp_path_factory):
    if not os.environ.get("HARNESS_XSERVER"):
        pytest.fail("end-to-end tests run inside the private desktop", pytrace=False)
    try:
        app = start_app(tmp_path_factory.mktemp("shared-demo"), binary=DEMO)
    except RuntimeError as error:
        pytest.fail(str(error), pytrace=False)
    yield app
    app.quit()


@pytest.fixture
def demo(shared_demo, request):
    """The shared demo, back on its own page; its log's tail is printed when the test fails."""
    if shared_demo.driver.current_url != HOME_PAGE:
        shared_demo.driver.get(HOME_PAGE)
        wait_for_bridge(shared_demo.driver)
    yield shared_demo
    report = getattr(request.node, "harness_report_call", None)
    if report is not None and report.failed:
        print(f"--- log of the shared demo (last lines) ---\n{_tail(shared_demo.log_path, 60)}", file=sys.stderr)


def wait_for_bridge(driver):
    wait_until(lambda: driver.execute_script("return typeof window.talvoro === 'object';"), what="the bridge")


# ---- commands and answers ------------------------------------------------------------------------------------

@pytest.mark.parametrize("command, error", [
    ("nope", "Command nope not found"),
    ("echo ", "Command echo  not found"),  # names match exactly
    ("ECHO", "Command ECHO not found"),
    ("echo\u0000x", "Command echo\u0000x not found"),  # a NUL does not end the name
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
    # The native side answered each call once: one answer line per call, no second answer dropped.
    def answer_lines():
        return len(re.findall(r"\] (slow_echo|echo) answered in", demo.log_text()[mark:]))
    wait_until(lambda: answer_lines() >= 1000, what="1000 answer lines")
    assert answer_lines() == 1000
    assert "second answer" not in demo.log_text()[mark:]


def test_set_up_ran_before_the_first_call(app_factory):
    demo = app_factory(binary=DEMO)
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


def test_unlisten_and_targeted_emits(app_factory):
    d = app_factory(binary=DEMO).driver
    listen(d, "demo-target")
    listen(d, "demo-flush")
    assert invoke_ok(d, "create_window", {"label": "second"}) == "second"
    invoke_ok(d, "emit_to", {"target": "second", "event": "demo-target", "payload": "not for main"})
    invoke_ok(d, "emit_to", {"target": "main", "event": "demo-target", "payload": "for main"})
    assert wait_for_event(d, "demo-target") == ["for main"]
    assert unlisten(d, "demo-target") == 1
    invoke_ok(d, "emit_event", {"event": "demo-target", "payload": "after unlisten"})
    # Events reach a page in the order emitted: once the flush is in, the one before it would be too.
    invoke_ok(d, "emit_event", {"event": "demo-flush", "payload": "flush"})
    wait_for_event(d, "demo-flush")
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
    answers = demo.driver.execute_async_script("""
        const done = arguments[0];
        const post = (m) => window.webkit.messageHandlers.kestrel.postMessage(m).then((a) => a, (e) => "rejected");
        Promise.all([
            post('ffffffffffffffffffffffffffffffffj"echo"{}'),  // the bridge's form with a guessed token
            post({cmd: "echo", args: "{}"}),
            post(12),
        ]).then(done);
    """)
    assert answers == ["0Command echo not allowed by ACL", "0invalid IPC message: not a string",
                       "0invalid IPC message: not a string"]


def test_the_automation_object_takes_test_hooks_once(demo):
    d = demo.driver
    got = d.execute_script("""
        "use strict";
        const t = window.talvoro, tries = {};
        const attempt = (label, fn) => { try { fn(); tries[label] = "done"; } catch (e) { tries[label] = e.name; } };
        const before = t.test;
        attempt("number", () => { t.test = 5; });
        attempt("null", () => { t.test = null; });
        attempt("first", () => { t.test = {ping: () => "pong"}; });
        attempt("second", () => { t.test = {ping: () => "other"}; });
        attempt("invoke", () => { t.invoke = () => null; });
        return {before: before === undefined, tries: tries, ping: t.test.ping(), frozen: Object.isFrozen(t)};
    """)
    assert got == {"before": True, "ping": "pong", "frozen": True,
                   "tries": {"number": "TypeError", "null": "TypeError", "first": "done", "second": "TypeError",
                             "invoke": "TypeError"}}
    # A new page starts with the slot empty.
    d.refresh()
    wait_for_bridge(d)
    assert d.execute_script("return window.talvoro.test === undefined;") is True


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
    # A key the store lacks ends on the entry page, which carries the policy like any page.
    missing = d.execute_async_script(FETCH_JS, "kestrel://localhost/missing.js")
    assert (missing["status"], missing["body"]) == (200, page["body"])
    assert missing["headers"]["content-security-policy"] == page["headers"]["content-security-policy"]
    # The page's own policy refuses a fetch to another host; shown as a page, it is not the app either.
    assert "error" in d.execute_async_script(FETCH_JS, "kestrel://otherhost/index.html")
    d.get("kestrel://otherhost/index.html")
    wait_until(lambda: d.execute_script("return document.readyState === 'complete';"), what="the page load")
    assert d.execute_script("return document.body ? document.body.textContent : '';") == "Not found"
    assert d.execute_script("return typeof window.talvoro;") == "object"  # the bridge is there,
    assert invoke(d, "echo") == {"err": "Command echo not allowed by ACL"}  # but this host is not local


def test_local_storage_survives_a_restart(app_factory):
    first = app_factory(binary=DEMO)
    first.driver.execute_script("localStorage.setItem('kept', 'across restarts');")
    first.quit()
    second = app_factory(binary=DEMO)
    assert second.driver.execute_script("return localStorage.getItem('kept');") == "across restarts"


# ---- without a driver ----------------------------------------------------------------------------------------

def run_alone(binary, mode, timeout=60):
    env = dict(os.environ, DEMO_SELF_QUIT=mode, NO_COLOR="1",
               ASAN_OPTIONS="halt_on_error=1:detect_leaks=1",
               UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1",
               LSAN_OPTIONS=f"suppressions={REPO}/tests/sanitizer/lsan.supp:print_suppressions=0")
    env.pop("WEBKIT_INSPECTOR_SERVER", None)
    done = subprocess.run([binary], env=env, capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def demo_builds():
    builds = [pytest.param(DEMO, id="demo")]
    if DEMO_ASAN:
        builds.append(pytest.param(DEMO_ASAN, id="asan-demo"))
    return builds


@pytest.mark.parametrize("mode", ["exit", "close"])
@pytest.mark.parametrize("binary", demo_builds())
def test_exits_with_status_zero_and_no_sanitizer_report(binary, mode):
    if not os.access(binary, os.X_OK):
        pytest.skip(f"{binary} is not built (bash scripts/build.sh asan)")
    status, output = run_alone(binary, mode)
    assert status == 0, output[-3000:]
    assert "[Demo] exiting with status 0" in output
    assert not SANITIZER_REPORT.search(output), output[-6000:]


def test_no_global_framework_object_without_automation():
    status, output = run_alone(DEMO, "exit")
    assert status == 0, output[-3000:]
    report = re.search(r"\[Demo\] page report (.*)\n", output)
    assert report, output[-3000:]
    assert report.group(1) == "talvoro=undefined&globals=&bridge=object"


SESSION_WAIT = 4.0  # seconds a refused session request is given after the driver takes it


def test_automation_is_refused_without_the_flag(tmp_path):
    """A driver that starts the demo without --automation gets no session; the demo says why."""
    from selenium.webdriver.common.utils import free_port
    workdir = tmp_path / "no-automation"
    workdir.mkdir()
    wrapper = _write_wrapper(workdir, Path(DEMO), {"NO_COLOR": "1"})
    port = free_port()
    driver_log = open(workdir / "webdriver.log", "wb")
    driver = subprocess.Popen(["WebKitWebDriver", f"--port={port}"], stdout=driver_log, stderr=subprocess.STDOUT)
    outcome = {}

    def ask_for_a_session():
        body = json.dumps({"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": str(wrapper), "args": []}}}}).encode()
        request = urllib.request.Request(f"http://127.0.0.1:{port}/session", data=body,
                                         headers={"Content-Type": "application/json"})
        for _ in range(100):  # the driver may not listen yet
            try:
                with urllib.request.urlopen(request, timeout=SESSION_WAIT) as answer:
                    outcome["answer"] = json.load(answer)
                return
            except urllib.error.HTTPError as error:
                outcome["refused"] = error.code
                return
            except (ConnectionError, urllib.error.URLError) as error:
                outcome["error"] = repr(error)
                time.sleep(0.1)
            except TimeoutError:
                outcome["timed_out"] = True
                return

    asking = threading.Thread(target=ask_for_a_session, daemon=True)
    asking.start()
    log = workdir / "app.log"
    try:
        wait_until(lambda: "automation refused: the program was started without --automation" in
                   (log.read_text(errors="replace") if log.exists() else ""), timeout=30, what="the refusal line")
        # The page comes up, yet the session request goes unanswered.
        wait_until(lambda: "[Demo] page report" in log.read_text(errors="replace"), timeout=30, what="the page")
        asking.join(timeout=SESSION_WAIT + 30)
        assert outcome.get("timed_out") is True, outcome
        assert "automation session" not in log.read_text(errors="replace")
    finally:
        pid_file = workdir / "app.pid"
        if pid_file.exists():
            try:
                os.kill(int(pid_file.read_text()), 15)
            except (ProcessLookupError, ValueError):
                pass
        driver.terminate()
        driver.wait(timeout=10)
        driver_log.close()
        asking.join(timeout=SESSION_WAIT + 10)
