"""The screen recording, the video upload and the previews in the testing executable, driven through its media
harness page (web/media-harness): real capture, real WebCodecs and the real muxer in this webview."""
import base64
import os
import subprocess
import time
from pathlib import Path

import pytest

from harness_bridge import invoke, invoke_ok
from webm_layout import read_webm
from harness_wait import wait_until

HARNESS = "kestrel://localhost/media-harness/index.html"
WEBM_MAGIC = "GkXfo"  # the Base64 of the EBML header's id, 1A 45 DF A3


def open_harness(app, query=""):
    d = app.driver
    d.get(HARNESS + query)
    wait_until(lambda: d.execute_script("return typeof window.mediaHarness === 'object';"),
               what="the media harness to load")
    return d


def harness(d, expression, *args, timeout=60):
    """Evaluates `expression` (arguments as args[0], ...) in the page and awaits it: {"ok": value} or {"err": text}."""
    d.set_script_timeout(timeout)
    return d.execute_async_script(
        "const done = arguments[arguments.length - 1]; const args = Array.from(arguments).slice(0, -1);"
        "Promise.resolve().then(() => (" + expression + ")).then("
        "  (v) => done({ok: v === undefined ? null : v}),"
        "  (e) => done({err: String(e && e.message !== undefined ? e.message : e)}));", *args)


def harness_ok(d, expression, *args, timeout=60):
    answer = harness(d, expression, *args, timeout=timeout)
    assert "ok" in answer, f"{expression}: {answer}"
    return answer["ok"]


def web_processes(app):
    """PIDs of the program's WebKit web processes."""
    pids = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
            comm = stat[stat.index("(") + 1:stat.rindex(")")]
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError):
            continue
        if comm.startswith("WebKitWebProces") and ppid == app.pid:
            pids.append(int(entry.name))
    return sorted(pids)


def captured_size(d):
    """The native capture's frame: all monitors side by side."""
    screens = invoke_ok(d, "get_available_screens")
    return sum(s["width"] for s in screens), max(s["height"] for s in screens)


def check_playable(path: Path, *sizes):
    """One Segment per size given (a chained one after each change of size), each header first, each Cluster
    opening with a keyframe, timecodes rising; GStreamer decodes the whole file. Answers the last Segment's
    Clusters."""
    layout = read_webm(path.read_bytes())
    assert layout["order"][:4] == ["EBML", "Segment", "Tracks", "Cluster"], layout["order"][:6]
    assert [(s["width"], s["height"], s["codec"]) for s in layout["segments"]] == [(*size, "V_VP8") for size in sizes]
    for segment in layout["segments"]:
        clusters = segment["clusters"]
        assert clusters, "a Segment without a Cluster"
        assert all(c["first_key"] for c in clusters), [c["first_key"] for c in clusters]
        timecodes = [c["timecode"] for c in clusters]
        assert timecodes == sorted(set(timecodes))
    decode = subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={path}", "!", "matroskademux", "!",
                             "vp8dec", "!", "fakesink"], capture_output=True, text=True, timeout=120)
    assert decode.returncode == 0, decode.stderr[-2000:]
    return clusters


def require_native_capture(d):
    """The capture loop comes with its own family; until it is built its commands answer "not available"."""
    answer = invoke(d, "stop_native_capture")
    if "err" in answer and answer["err"].endswith("is not available in this build"):
        pytest.skip("the native capture loop is not in this build: " + answer["err"])


def write_base64(text: str, path: Path) -> Path:
    path.write_bytes(base64.b64decode(text, validate=True))
    return path


def test_recording_from_the_first_moment_hands_over_playable_webm(testing_app, tmp_path):
    d = open_harness(testing_app, "?record")
    require_native_capture(d)
    processes = web_processes(testing_app)
    assert processes, "no web process found"
    assert harness_ok(d, "window.mediaHarness.start()") == {"success": True}
    size = captured_size(d)
    time.sleep(6.5)

    # The first WebCodecs use did not take the web process down.
    assert web_processes(testing_app) == processes
    handed = harness_ok(d, "window.mediaHarness.handOver()")
    assert handed["success"] is True, handed
    assert handed["recordingData"].startswith(WEBM_MAGIC)
    clusters = check_playable(write_base64(handed["recordingData"], tmp_path / "full.webm"), size)
    assert 4 <= len(clusters) <= 7

    time.sleep(35 - 6.5)
    clip = harness_ok(d, "window.mediaHarness.clip()")
    assert clip and clip.startswith(WEBM_MAGIC)
    clusters = check_playable(write_base64(clip, tmp_path / "clip.webm"), size)
    # About the last 30 s: a Cluster opens at the first frame a second or more after the last keyframe, so with
    # the pump's timer running late under load a Cluster holds up to 1.2 s and the count goes down, not the time.
    span = clusters[-1]["timecode"] - clusters[0]["timecode"]
    assert 24 <= len(clusters) <= 31 and 26_000 <= span <= 31_000, (len(clusters), span)
    assert clusters[0]["timecode"] >= 2000  # the clip starts mid-recording, header first
    assert harness_ok(d, "window.mediaHarness.state()")["isRecording"] is True
    assert web_processes(testing_app) == processes
    assert harness_ok(d, "window.mediaHarness.stop()") == {"success": True}


def test_the_recorders_encoder_and_muxer_in_this_webview(testing_app, tmp_path):
    """The recorder's own pipeline on a canvas the page draws, started as the page's first act: no native capture
    needed. A restart at the same size runs on in the same Segment; a new size chains a second one."""
    d = open_harness(testing_app, "?pagesource=1920x1080")
    processes = web_processes(testing_app)
    assert processes, "no web process found"
    assert harness_ok(d, "window.mediaHarness.page.started()") is True
    time.sleep(6.5)
    assert web_processes(testing_app) == processes

    first = harness_ok(d, "window.mediaHarness.page.handOver()")
    assert first.startswith(WEBM_MAGIC)
    before = check_playable(write_base64(first, tmp_path / "first.webm"), (1920, 1080))
    assert 4 <= len(before) <= 7

    harness_ok(d, "window.mediaHarness.page.restart(1920, 1080)")
    time.sleep(3.5)
    same = check_playable(write_base64(harness_ok(d, "window.mediaHarness.page.handOver()"),
                                       tmp_path / "same.webm"), (1920, 1080))
    assert len(same) >= len(before) + 2
    assert same[len(before)]["timecode"] > before[-1]["timecode"]

    harness_ok(d, "window.mediaHarness.page.restart(1280, 720)")
    time.sleep(3.5)
    harness_ok(d, "window.mediaHarness.page.stop()")
    chained = check_playable(write_base64(harness_ok(d, "window.mediaHarness.page.handOver()"),
                                          tmp_path / "chained.webm"), (1920, 1080), (1280, 720))
    assert len(chained) >= 3
    stats = harness_ok(d, "window.mediaHarness.page.stats()")
    assert stats["losses"] == []
    assert web_processes(testing_app) == processes


def test_the_screen_preview_shows_the_whole_captured_screen(testing_app):
    d = open_harness(testing_app)
    require_native_capture(d)
    width, _ = captured_size(d)
    d.execute_script("window.mediaHarness.mount({screen: 'start'});")
    wait_until(lambda: d.execute_script(
        "const img = document.querySelector('img[alt=\"Screen preview\"]');"
        "return img && img.complete ? img.naturalWidth : 0;") == width, what="a full-width preview frame")
    assert "Screen Recording Active" in d.execute_script("return document.body.innerText;")


def focus_window(app):
    """getUserMedia needs the page's window focused."""
    subprocess.run(["xdotool", "windowactivate", "--sync", app.window()], check=True, timeout=20)


@pytest.mark.parametrize("mock_devices", [True, False], ids=["mock-cameras", "no-camera"])
def test_the_camera_preview(testing_app_factory, mock_devices):
    app = testing_app_factory(args=["--mock-capture-devices"] if mock_devices else [])
    d = open_harness(app)
    focus_window(app)
    d.execute_script("window.mediaHarness.mount({camera: true, withPermissionRequest: true});")
    text = lambda: d.execute_script("return document.body.innerText;")  # noqa: E731
    if mock_devices:
        wait_until(lambda: "Camera Active" in text(), what="Camera Active")
        # The list comes once the cameras are enumerated, after the first picture.
        wait_until(lambda: d.find_elements("css selector", "[role=combobox]"), what="the camera list")[0].click()
        options = wait_until(lambda: d.find_elements("css selector", "[role=option]"), what="the camera list")
        assert len(options) == 2
        status = d.execute_script("return window.mediaHarness.cameraStatus;")
        assert status[-1]["granted"] is True and status[-1]["deviceId"]
    else:
        wait_until(lambda: "No camera found" in text(), what="No camera found")
        assert "Camera Error" in text()
        assert d.execute_script("return window.mediaHarness.cameraStatus;")[-1]["granted"] is False


UUID = "3a1f6c2e-9b4d-4e7a-8c5f-1d2e3f4a5b6c"


@pytest.mark.parametrize("source", ["capture", "page"], ids=["screen-recording", "page-drawn-recording"])
@pytest.mark.parametrize("with_metadata", [True, False], ids=["presign-metadata", "no-metadata"])
def test_a_violation_clip_goes_to_the_store_through_a_presigned_address(testing_app_factory, fake_interview,
                                                                        with_metadata, source, tmp_path):
    """The clip of the screen recording, or (runs without the native capture) of the recorder's pipeline on a
    page-drawn canvas, through the same upload service: presign, then one PUT from the webview."""
    if not with_metadata:
        fake_interview.script("presigned_url", {"status": 200, "body": {
            "evidenceId": "ev-plain", "presignedUrl": fake_interview.base_url + "/store/plain/clip.webm?sig=x",
            "r2Key": "plain/clip.webm"}})
    app = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url})
    if source == "capture":
        d = open_harness(app, "?record")
        require_native_capture(d)
        assert harness_ok(d, "window.mediaHarness.start()") == {"success": True}
    else:
        d = open_harness(app, "?pagesource=1280x720")
        assert harness_ok(d, "window.mediaHarness.page.started()") is True
    time.sleep(3.5)
    upload = "window.mediaHarness.uploadViolation" if source == "capture" else "window.mediaHarness.page.uploadViolation"
    result = harness_ok(d, upload + "(args[0], 'tab_switch')", UUID)
    assert result["success"] is True, result
    assert [p["progress"] for p in d.execute_script("return window.mediaHarness.progress;")] == [10, 30, 50, 100]

    [presign] = fake_interview.log("presigned_url")
    assert presign.params["uuid"] == UUID
    body = presign.json()
    assert body["filename"].startswith("violation_tab_switch_") and body["filename"].endswith(".webm")
    assert (body["contentType"], body["evidenceType"]) == ("video/webm", "video")
    [put] = fake_interview.log("object_put")
    assert put.headers["content-type"] == "video/webm"
    assert put.headers["cache-control"] == "no-cache"
    meta = {k: v for k, v in put.headers.items() if k.startswith("x-amz-meta-")}
    if with_metadata:
        assert sorted(meta) == ["x-amz-meta-evidence-id", "x-amz-meta-evidence-type", "x-amz-meta-interview-uuid",
                                "x-amz-meta-ttl-days", "x-amz-meta-uploaded-at"]
        assert meta["x-amz-meta-interview-uuid"] == UUID and meta["x-amz-meta-evidence-type"] == "video"
    else:
        assert meta == {}
    assert put.body[:4] == b"\x1a\x45\xdf\xa3"
    stored = tmp_path / "stored.webm"
    stored.write_bytes(put.body)
    check_playable(stored, captured_size(d) if source == "capture" else (1280, 720))
