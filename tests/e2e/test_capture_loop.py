"""The capture loop of the real program, seen from its page the way the recorder sees it: frames fetched from the
preview scheme while the loop runs, drawn into a canvas, and the last frame still served after a stop."""
import base64
import struct
import time

from harness_bridge import invoke, invoke_ok

FETCH_JS = """
const done = arguments[arguments.length - 1];
fetch('preview://localhost/live.jpg?t=' + Date.now()).then(
    async (r) => {
        const bytes = new Uint8Array(await r.arrayBuffer());
        let text = '';
        for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
        done({status: r.status, type: r.headers.get('Content-Type'), body: btoa(text)});
    },
    (e) => done({error: String(e)}));
"""

# Loaded like the recorder loads it; a canvas it tainted would throw on getImageData.
DRAW_JS = """
const done = arguments[arguments.length - 1];
const img = new Image();
img.crossOrigin = 'anonymous';
img.onload = () => {
    const canvas = document.createElement('canvas');
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const ctx = canvas.getContext('2d');
    ctx.drawImage(img, 0, 0);
    try {
        const px = ctx.getImageData(0, 0, 1, 1).data;
        done({width: img.naturalWidth, height: img.naturalHeight, alpha: px[3]});
    } catch (e) {
        done({error: String(e)});
    }
};
img.onerror = () => done({error: 'image failed to load'});
img.src = 'preview://localhost/live.jpg?t=' + Date.now();
"""


def jpeg_size(data):
    assert data[:2] == b"\xff\xd8", data[:8]
    i = 2
    while i + 4 <= len(data):
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no start-of-frame marker")


def fetch_frame(driver):
    r = driver.execute_async_script(FETCH_JS)
    assert "error" not in r, r
    return r["status"], r["type"], base64.b64decode(r["body"])


def test_recorder_path_from_the_page(app):
    d = app.driver
    screens = invoke_ok(d, "get_available_screens")
    size = (sum(s["width"] for s in screens), max(s["height"] for s in screens))

    assert invoke_ok(d, "start_automatic_interview_capture") is True
    # A second start (the recorder's, after the preview's) answers at once and starts nothing.
    assert invoke_ok(d, "start_automatic_interview_capture") is True
    app.wait_for_log(rf"\[CAPTURE\] Starting automatic capture for {len(screens)} screens")

    deadline = time.monotonic() + 1.0
    status, body = None, b""
    while time.monotonic() < deadline:
        status, ctype, body = fetch_frame(d)
        assert ctype == "image/jpeg"
        if status == 200:
            break
        assert status == 204
        time.sleep(0.05)
    assert status == 200, "no frame within 1 s of the start"
    assert jpeg_size(body) == size

    drawn = d.execute_async_script(DRAW_JS)
    assert drawn == {"width": size[0], "height": size[1], "alpha": 255}

    time.sleep(0.5)
    status = invoke_ok(d, "get_capture_status")
    assert status["is_capturing"] is True
    assert status["screen_count"] == len(screens)
    assert (status["frame_width"], status["frame_height"]) == size
    assert status["last_frame_size_bytes"] > 0

    mark = app.log_mark()
    assert invoke(d, "stop_native_capture") == {"ok": None}
    app.wait_for_log(r"\[CAPTURE\] Capture loop stopped", timeout=2.0, after=mark)
    assert invoke_ok(d, "get_capture_status")["is_capturing"] is False
    status, _, last = fetch_frame(d)
    assert status == 200 and jpeg_size(last) == size
    # Nothing overwrites it any more.
    time.sleep(0.5)
    assert fetch_frame(d)[2] == last

    # Violation evidence needs a session; the page gets the plain text.
    assert invoke(d, "capture_violation_screenshot", {"violationType": "tab_switch", "interviewUuid": "x"}) == {
        "err": "No active interview session"}


def test_start_native_capture_reads_and_ignores_the_screen(app):
    d = app.driver
    assert invoke(d, "start_native_capture", {"screenId": "3"})["err"].startswith(
        "invalid args `screenId` for command `start_native_capture`")
    assert invoke_ok(d, "get_capture_status")["is_capturing"] is False
    screens = invoke_ok(d, "get_available_screens")
    assert invoke_ok(d, "start_native_capture", {"screenId": 3}) is True
    app.wait_for_log(rf"\[CAPTURE\] Starting automatic capture for {len(screens)} screens")
    assert invoke_ok(d, "get_capture_status")["screen_count"] == len(screens)
    mark = app.log_mark()
    assert invoke(d, "stop_native_capture") == {"ok": None}
    app.wait_for_log(r"\[CAPTURE\] Capture loop stopped", timeout=2.0, after=mark)
