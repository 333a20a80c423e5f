"""Calls into the page's bridge (window.talvoro, present under --automation) from a WebDriver session.

invoke() answers {"ok": value} or {"err": "plain text"}. A rejection that is not a plain string also carries
"not_a_string": <its type>, so a test comparing with {"err": "..."} fails on it.
Events received by listen() are kept in window.__events[event], in order; a page reload forgets them.
"""

import time

_PLAIN_ERROR_JS = """
const plainError = (e) => (typeof e === 'string')
    ? {err: e}
    : {err: String(e && e.message !== undefined ? e.message : e),
       not_a_string: (e && e.constructor && e.constructor.name) || typeof e};
"""

_INVOKE_JS = _PLAIN_ERROR_JS + """
const [cmd, args, done] = arguments;
try {
    if (!window.talvoro || typeof window.talvoro.invoke !== 'function') {
        done({err: 'window.talvoro.invoke is missing', bridge_missing: true});
        return;
    }
    Promise.resolve(window.talvoro.invoke(cmd, args)).then(
        (value) => done({ok: value === undefined ? null : value}),
        (e) => done(plainError(e)));
} catch (e) {
    done(plainError(e));
}
"""

_LISTEN_JS = _PLAIN_ERROR_JS + """
const [event, done] = arguments;
window.__events = window.__events || {};
window.__unlisteners = window.__unlisteners || {};
if (!Array.isArray(window.__events[event])) window.__events[event] = [];
try {
    if (!window.talvoro || typeof window.talvoro.listen !== 'function') {
        done({err: 'window.talvoro.listen is missing', bridge_missing: true});
        return;
    }
    const handler = (payload) => { window.__events[event].push(payload === undefined ? null : payload); };
    Promise.resolve(window.talvoro.listen(event, handler)).then(
        (unlisten) => {
            (window.__unlisteners[event] = window.__unlisteners[event] || []).push(unlisten);
            done({ok: true});
        },
        (e) => done(plainError(e)));
} catch (e) {
    done(plainError(e));
}
"""

_UNLISTEN_JS = """
const [event, done] = arguments;
const list = (window.__unlisteners && window.__unlisteners[event]) || [];
delete (window.__unlisteners || {})[event];
Promise.all(list.map((un) => { try { return typeof un === 'function' ? un() : null; } catch (e) { return null; } }))
    .then(() => done(list.length), () => done(list.length));
"""


def _run_async(driver, script, *args, timeout):
    if timeout is not None:
        driver.set_script_timeout(timeout)
    return driver.execute_async_script(script, *args)


def invoke(driver, cmd: str, args=None, timeout: float = None) -> dict:
    """Calls window.talvoro.invoke(cmd, args); returns {"ok": value} or {"err": "text"}."""
    return _run_async(driver, _INVOKE_JS, cmd, {} if args is None else args, timeout=timeout)


def invoke_ok(driver, cmd: str, args=None, timeout: float = None):
    """Like invoke(), but returns the value and fails the test on a refusal."""
    answer = invoke(driver, cmd, args, timeout)
    assert "ok" in answer, f"{cmd} was refused: {answer}"
    return answer["ok"]


def listen(driver, event: str, timeout: float = None) -> dict:
    """Subscribes to `event`; payloads land in window.__events[event]. Returns {"ok": True} or {"err": "text"}."""
    answer = _run_async(driver, _LISTEN_JS, event, timeout=timeout)
    assert "ok" in answer, f"listen({event!r}) failed: {answer}"
    return answer


def unlisten(driver, event: str) -> int:
    """Calls the unlisten functions of every listen() on `event`; returns how many there were."""
    return _run_async(driver, _UNLISTEN_JS, event, timeout=None)


def events(driver, event: str) -> list:
    """Payloads received so far for `event`, oldest first."""
    return driver.execute_script("return (window.__events && window.__events[arguments[0]]) || [];", event)


def clear_events(driver, event: str = None) -> None:
    driver.execute_script(
        "if (!window.__events) return;"
        "if (arguments[0] === null) { for (const k in window.__events) window.__events[k] = []; }"
        "else if (window.__events[arguments[0]]) window.__events[arguments[0]] = [];", event)


def wait_for_event(driver, event: str, predicate=None, count: int = 1, timeout: float = 10.0) -> list:
    """Waits until `count` payloads of `event` satisfy `predicate` (default: any); returns those payloads."""
    deadline = time.monotonic() + timeout
    while True:
        seen = events(driver, event)
        matching = [p for p in seen if predicate is None or predicate(p)]
        if len(matching) >= count:
            return matching
        if time.monotonic() >= deadline:
            raise AssertionError(
                f"wanted {count} matching '{event}' event(s) within {timeout}s, got {len(matching)}; seen: {seen!r}")
        time.sleep(0.05)
