"""The real program's start-up, as the page and the log see it."""
import os
import re
import select
import subprocess
import time

from harness_bridge import invoke


def _read_lines_with_times(proc, until, timeout):
    """Lines of the program's standard output with the time each arrived, until `until(line)` or time-out."""
    lines = []
    deadline = time.monotonic() + timeout
    os.set_blocking(proc.stdout.fileno(), False)
    buffer = b""
    while time.monotonic() < deadline:
        ready, _, _ = select.select([proc.stdout], [], [], 0.05)
        if not ready:
            continue
        chunk = proc.stdout.read() or b""
        if not chunk and proc.poll() is not None:
            break
        buffer += chunk
        while b"\n" in buffer:
            raw, buffer = buffer.split(b"\n", 1)
            line = raw.decode(errors="replace")
            lines.append((time.monotonic(), line))
            if until(line):
                return lines
    return lines


def test_start_up_lines_in_order_with_the_delay():
    binary = os.environ.get("TALVORO_BINARY")
    env = dict(os.environ, NO_COLOR="1")
    proc = subprocess.Popen([binary], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
    try:
        lines = _read_lines_with_times(proc, lambda l: "WebSocket transport ready" in l, timeout=30)
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
    text = [l for _, l in lines]
    starting = [i for i, l in enumerate(text) if l == "[App Setup] 🔗 Starting WebSocket transport layer..."]
    started = [i for i, l in enumerate(text) if re.fullmatch(r"\[WebSocket LSP Proxy\] Started on port \d+", l)]
    ready = [i for i, l in enumerate(text)
             if re.fullmatch(r"\[App Setup\] ✅ WebSocket transport ready on port \d+ - URL: ws://127\.0\.0\.1:\d+/lsp", l)]
    assert len(starting) == 1 and len(started) == 1 and len(ready) == 1, "\n".join(text)
    assert starting[0] < started[0] < ready[0]
    port = text[started[0]].rsplit(" ", 1)[1]
    assert f"on port {port} - URL: ws://127.0.0.1:{port}/lsp" in text[ready[0]]
    delay = lines[ready[0]][0] - lines[starting[0]][0]
    assert 1.4 <= delay <= 5.0, delay
    assert text.count("[App Setup] 📎 Protocol URL handler registered via Info.plist") == 1


def test_window_from_the_context(app):
    assert app.driver.title == "Talvoro"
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
    assert invoke(app.driver, "get_lsp_servers") == {"ok": []}


def test_preview_answers_no_content_before_any_frame(app):
    result = app.driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('preview://localhost/live.jpg?t=1').then(
            async (r) => done({status: r.status, type: r.headers.get('Content-Type'),
                               cache: r.headers.get('Cache-Control'), size: (await r.arrayBuffer()).byteLength}),
            (e) => done({error: String(e)}));
    """)
    assert result == {"status": 204, "type": "image/jpeg", "cache": None, "size": 0}


def test_window_loads_the_embedded_entry_page(app):
    d = app.driver
    assert d.current_url == "kestrel://localhost/index.html"
    # The page's title; the window's own title stays the product's name.
    assert d.title == "Talvoro"
    deadline = time.monotonic() + 20
    rendered = 0
    while time.monotonic() < deadline and not rendered:
        rendered = d.execute_script("return document.querySelectorAll('#root > *').length;")
        time.sleep(0.05)
    assert rendered, "the interface rendered nothing into #root"


def test_window_cannot_be_made_smaller_than_the_minimum(app):
    assert app.driver.title == "Talvoro"
    ids = subprocess.run(["xdotool", "search", "--name", "^Talvoro Proctor$"], capture_output=True,
                         text=True).stdout.split()
    assert ids
    subprocess.run(["xdotool", "windowsize", ids[-1], "300", "200"], check=True)
    deadline = time.monotonic() + 10
    size = None
    while time.monotonic() < deadline:
        geometry = subprocess.run(["xdotool", "getwindowgeometry", ids[-1]], capture_output=True, text=True).stdout
        found = re.search(r"Geometry: (\d+)x(\d+)", geometry)
        size = (int(found.group(1)), int(found.group(2))) if found else None
        if size == (800, 600):
            break
        time.sleep(0.1)
    assert size == (800, 600), size
