"""The web interface's test-only pages (web/test-apps/*.html, embedded by the testing executable alone) and their
page-side test hooks (window.talvoro.test.<group>.<name>, published by the page under --automation when the
testing executable's page settings switch them on; see web/src/platform/testHooks.ts).

    d = testing_app.driver
    open_test_page(d, "unlock-request-card", group="unlockCard")  # waits for the page's hooks
    token = call_hook(d, "unlockCard", "signIn", uuid, email)     # a promise's value; a rejection fails the test
    wait_dialog_settled(d)                                        # before clicking in a dialog that just opened
"""
import time
from harness_wait import wait_until  # noqa: F401  (shared with the pages' tests)

TEST_PAGES = "kestrel://localhost/test-apps/"

_CALL_JS = """
const [group, name, args, done] = [arguments[0], arguments[1], arguments[2], arguments[arguments.length - 1]];
const hooks = window.talvoro && window.talvoro.test && window.talvoro.test[group];
if (!hooks || typeof hooks[name] !== "function") {
    done({missing: true});
} else {
    Promise.resolve().then(() => hooks[name](...args)).then(
        (value) => done({ok: value === undefined ? null : value}),
        (e) => done({err: String(e && e.message !== undefined ? e.message : e)}));
}
"""


def open_test_page(driver, name: str, group: str, query: str = "", timeout: float = 15.0) -> None:
    """Opens web/test-apps/NAME.html and waits until it has published the hooks of `group`."""
    driver.get(f"{TEST_PAGES}{name}.html{query}")
    wait_until(lambda: driver.execute_script(
        "return !!(window.talvoro && window.talvoro.test && window.talvoro.test[arguments[0]]);", group),
        timeout=timeout, what=f"the hooks {group!r} of the test page {name!r}")


def call_hook(driver, group: str, name: str, *args):
    """Calls window.talvoro.test[group][name](*args) and answers its (awaited) value."""
    answer = driver.execute_async_script(_CALL_JS, group, name, list(args))
    assert not answer.get("missing"), f"no test hook {group}.{name} on {driver.current_url}"
    assert "err" not in answer, f"{group}.{name} failed: {answer['err']}"
    return answer["ok"]


_SETTLED_JS = """
const paper = document.querySelector("div[role='dialog']");
return !!paper && paper.getAnimations().every((a) => a.playState !== "running");
"""


def wait_dialog_settled(driver, timeout: float = 15.0) -> None:
    """Waits until the open dialog has finished its opening animation: it scales in, and a click on a button
    that is still moving can focus it without clicking it."""
    wait_until(lambda: driver.execute_script(_SETTLED_JS), timeout=timeout, what="the dialog to finish opening")
