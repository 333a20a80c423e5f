"""Screen commands of the real program, called from its page, on two monitors (1920x1080 beside 1280x1024) at
Xft.dpi 192: monitors are listed in logical pixels, pictures are made in device pixels."""
import base64
import os
import pathlib
import struct
import time

from harness_bridge import invoke, invoke_ok

PREFIX = "data:image/jpeg;base64,"


def jpeg_size(url):
    """Width and height from the first start-of-frame marker of a JPEG data URL."""
    assert url.startswith(PREFIX), url[:40]
    data = base64.b64decode(url[len(PREFIX):], validate=True)
    assert data[:2] == b"\xff\xd8"
    i = 2
    while i + 4 <= len(data):
        assert data[i] == 0xFF, f"no marker at {i}"
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + length
    raise AssertionError("no start-of-frame marker")


def test_monitors_are_logical_and_pictures_device_pixels(app):
    assert invoke_ok(app.driver, "get_available_screens") == [
        {"id": 0, "name": "DUMMY0", "width": 960, "height": 540, "is_primary": True},
        {"id": 1, "name": "DUMMY1", "width": 640, "height": 512, "is_primary": False},
    ]
    info = invoke_ok(app.driver, "get_display_info")
    assert info["displayCount"] == 2 and info["hasMultipleMonitors"] is True
    assert [(d["width"], d["height"], d["x"], d["scale"]) for d in info["allDisplays"]] == [
        (960, 540, 0, 2.0), (640, 512, 960, 2.0)]

    assert jpeg_size(invoke_ok(app.driver, "capture_screenshot")) == (1920, 1080)
    frame = invoke_ok(app.driver, "test_screen_capture", {"screenId": 1})
    assert (frame["width"], frame["height"]) == (3200, 1080)
    assert jpeg_size(frame["data"]) == (3200, 1080)
    sources = invoke_ok(app.driver, "get_screen_sources")
    assert [(s["id"], s["name"], s["display_id"]) for s in sources] == [
        ("screen_0", "Screen 1", 0), ("screen_1", "Screen 2", 1)]
    assert [jpeg_size(s["thumbnail"]) for s in sources] == [(1920, 1080), (1350, 1080)]

    assert invoke_ok(app.driver, "validate_screen_capture_quality") == {
        "can_capture": True, "is_blank": False, "monitor_count": 2, "message": "Screen capture working correctly"}
    assert invoke(app.driver, "test_screen_capture", {"screenId": "1"})["err"].startswith(
        "invalid args `screenId` for command `test_screen_capture`: invalid type")


def test_settings_opener_gets_the_page_and_is_reaped(app_factory, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    record = tmp_path / "record"
    stub = bin_dir / "xdg-open"
    stub.write_text(f'#!/bin/sh\nprintf "%s\\n" "$#" "$1" "$$" > "{record}.tmp"\nmv "{record}.tmp" "{record}"\n')
    stub.chmod(0o755)
    app = app_factory(env={"PATH": f"{bin_dir}:{os.environ['PATH']}"})

    assert invoke(app.driver, "open_system_preferences", {"settingsUrl": "screen_recording"}) == {"ok": None}
    app.wait_for_log(r"\[PERMISSIONS\] Opening Linux settings for: screen_recording")
    deadline = time.monotonic() + 20
    while not record.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    count, page, pid = record.read_text().split()
    assert (count, page) == ("1", "screen_recording")
    # Gone from the process table: exited and reaped by the program, not left a zombie.
    proc = pathlib.Path("/proc") / pid
    while proc.exists() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not proc.exists(), (proc / "status").read_text()

    assert invoke(app.driver, "open_system_preferences", {"settingsUrl": "https://example.com"}) == {
        "err": "Failed to open settings: unsupported settings page"}
