"""The real program's start-up, as the page and the log see it."""
import re
import subprocess
import time

from harness_bridge import invoke, listen, wait_for_event


def test_start_up_order_and_transport_announcement(app):
    start = app.wait_for_log(r"\[App Setup\] 🔗 Starting WebSocket transport layer\.\.\.\n", timeout=20)
    seen_start = time.monotonic()
    started = app.wait_for_log(r"\[WebSocket LSP Proxy\] Started on port (\d+)\n", timeout=10, after=start.end())
    port = int(started.group(1))
    ready = app.wait_for_log(
        r"\[App Setup\] ✅ WebSocket transport ready on port (\d+) - URL: ws://127\.0\.0\.1:(\d+)/lsp\n",
        timeout=10, after=started.end())
    seen_ready = time.monotonic()
    assert int(ready.group(1)) == port and int(ready.group(2)) == port
    # The proxy starts after a 1.5 s delay; the log is polled, so allow for its granularity.
    assert seen_ready - seen_start > 1.2

    text = app.log_text()
    assert text.count("[App Setup] 📎 Protocol URL handler registered via Info.plist\n") == 1

    # The page kept the announcement it subscribed to at load.
    deadline = time.monotonic() + 10
    payload = None
    while time.monotonic() < deadline:
        payload = app.driver.execute_script("return window.__lspTransportReady || null;")
        if payload:
            break
        time.sleep(0.1)
    assert payload == {"port": port, "url": f"ws://127.0.0.1:{port}/lsp"}


def test_window_from_the_context(app):
    assert app.driver.title == "Talvoro Proctor"
    out = subprocess.run(["xdotool", "search", "--name", "^Talvoro Proctor$"], capture_output=True, text=True)
    ids = out.stdout.split()
    assert ids, out.stderr
    geometry = subprocess.run(["xdotool", "getwindowgeometry", ids[-1]], capture_output=True, text=True).stdout
    size = re.search(r"Geometry: (\d+)x(\d+)", geometry)
    assert size and (int(size.group(1)), int(size.group(2))) == (1200, 800), geometry
    pos = re.search(r"Position: (-?\d+),(-?\d+)", geometry)
    # Centred on the 1920x1080 screen (the frame may shift it by its own extents).
    x, y = int(pos.group(1)), int(pos.group(2))
    assert abs(x - (1920 - 1200) // 2) <= 40 and abs(y - (1080 - 800) // 2) <= 60, geometry


def test_dispatcher_answers_through_the_bridge(app):
    assert invoke(app.driver, "nope") == {"err": "Command nope not found"}
    assert invoke(app.driver, "start_monitoring") == {"err": "Command start_monitoring not found"}
    assert invoke(app.driver, "start_idle_monitoring", {"thresholdMinutes": -1}) == {
        "err": "invalid args `thresholdMinutes` for command `start_idle_monitoring`: "
               "invalid value: integer `-1`, expected u64"}
    assert invoke(app.driver, "get_lsp_servers") == {"err": "get_lsp_servers is not available in this build"}


def test_preview_answers_no_content_before_any_frame(app):
    result = app.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('preview://localhost/live.jpg?t=1').then(
            async (r) => done({status: r.status, type: r.headers.get('Content-Type'),
                               cache: r.headers.get('Cache-Control'), size: (await r.arrayBuffer()).byteLength}),
            (e) => done({error: String(e)}));
    """)
    assert result == {"status": 204, "type": "image/jpeg", "cache": None, "size": 0}
