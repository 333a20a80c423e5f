"""The page hears the language-server transport's announcement, made once, 1.5 s after set-up.

A listener the test installs through window.talvoro comes only once the WebDriver session is up; on a busy machine
that can be after the announcement, which no listener would then hear. CTest runs this file alone (RUN_SERIAL), and
a start whose announcement came first is started again, up to three times, then fails with that reason."""
import re

from harness_bridge import listen, wait_for_event

READY_LINE = re.compile(r"\[App Setup\] ✅ WebSocket transport ready on port (\d+) - URL: (\S+)\n")
ATTEMPTS = 3


def _listen_in_time(app):
    """Installs the listener; answers None when it was in place before the announcement, else why not."""
    if READY_LINE.search(app.log_text()):
        return "the transport was announced before the page could listen"
    listen(app.driver, "lsp-transport-ready")
    if READY_LINE.search(app.log_text()):
        # Logged just before the event is sent: it may have gone out before the listener was in place.
        try:
            wait_for_event(app.driver, "lsp-transport-ready", timeout=3)
        except AssertionError:
            return "the transport was announced while the page's listener was being installed"
    return None


def test_page_receives_the_transport_announcement(app_factory):
    late = []
    for _ in range(ATTEMPTS):
        app = app_factory()
        problem = _listen_in_time(app)
        if problem is None:
            break
        late.append(problem)
        app.quit()
    else:
        raise AssertionError(f"{ATTEMPTS} starts, each too late to listen: {late}")

    ready = app.wait_for_log(READY_LINE, timeout=20)
    port = int(ready.group(1))
    assert ready.group(2) == f"ws://127.0.0.1:{port}/lsp"
    payloads = wait_for_event(app.driver, "lsp-transport-ready", timeout=10)
    assert payloads == [{"port": port, "url": f"ws://127.0.0.1:{port}/lsp"}]
    assert app.log_text().count("[App Setup] 📎 Protocol URL handler registered via Info.plist\n") == 1
