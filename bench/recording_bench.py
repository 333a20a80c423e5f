#!/usr/bin/python3
"""The screen recording in the real webview: the testing executable's media harness records the captured screen
(VP8 through WebCodecs into WebM) while part of its window keeps changing. For each frame size it runs the same
page twice, side by side: once changing only, once changing and recording, and reports the web process's CPU
(the recording's own share is the difference), the recording's bytes per second against the 500 kbit/s target
(goal: at most 1.2 times it), and the encoder's milliseconds per frame.

Run inside a private desktop with two monitors (the script sets them to 1920x1080 each for the wide case):

    tests/harness/desktop-run --xorg-dummy --monitors 2 -- /usr/bin/python3 bench/recording_bench.py [--seconds 60]

With `--source page` (and by default when the program's native capture commands are not in this build) the
recorder's own encoder and muxer record a canvas the page draws at each size instead of the captured screen:
the same encode work, without the native capture and the JPEG frame loads. Any desktop serves for that.
"""
import argparse
import json
import urllib.parse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(REPO / "tests" / "e2e"))

from harness_app import start_app, testing_binary  # noqa: E402
from harness_bridge import invoke  # noqa: E402

HARNESS = "kestrel://localhost/media-harness/index.html"
TARGET_BITS = 500_000
GOAL = 1.2
TICK = os.sysconf("SC_CLK_TCK")


def set_layout(wide: bool):
    if wide:
        subprocess.run([str(REPO / "tests/harness/xrandr-monitors"), "2"], check=True)
        subprocess.run(["xrandr", "--addmode", "DUMMY1", "1920x1080"], check=False)
        subprocess.run(["xrandr", "--output", "DUMMY1", "--mode", "1920x1080", "--pos", "1920x0"], check=True)
    else:
        subprocess.run([str(REPO / "tests/harness/xrandr-monitors"), "1"], check=True)
    time.sleep(1.0)


def cpu_seconds(pid: int) -> float:
    fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK  # utime + stime


def web_process(app_pid: int) -> int:
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if comm.startswith("WebKitWebProces") and ppid == app_pid:
            return int(entry.name)
    raise RuntimeError("no web process found")


def page(driver, expression, timeout=120):
    driver.set_script_timeout(timeout)
    return driver.execute_async_script(
        "const done = arguments[0]; Promise.resolve().then(() => (" + expression + ")).then(done,"
        " (e) => done({error: String(e && e.message || e)}));")


def wait_for_harness(d):
    deadline = time.monotonic() + 20
    while not d.execute_script("return typeof window.mediaHarness === 'object';"):
        if time.monotonic() > deadline:
            raise RuntimeError("the media harness did not load")
        time.sleep(0.1)


def native_capture_available(workdir: Path) -> bool:
    app = start_app(workdir, binary=testing_binary())
    try:
        answer = invoke(app.driver, "stop_native_capture")
        return not ("err" in answer and answer["err"].endswith("is not available in this build"))
    finally:
        app.quit()


def run(seconds: float, record: bool, workdir: Path, page_size=None, encoder_config=None) -> dict:
    """`page_size` (w, h): the page-drawn source at that size in place of the captured screen."""
    app = start_app(workdir, binary=testing_binary())
    try:
        d = app.driver
        if page_size:
            query = f"?pagesource={page_size[0]}x{page_size[1]}&bench" if record else "?animate"
        else:
            query = "?record&bench&animate" if record else "?animate"
        if record and encoder_config:
            query += "&encoderconfig=" + urllib.parse.quote(encoder_config)
        d.get(HARNESS + query)
        wait_for_harness(d)
        if record:
            started = page(d, "window.mediaHarness.page.started()" if page_size else "window.mediaHarness.start()")
            if started is not True and not (isinstance(started, dict) and started.get("success")):
                raise RuntimeError(f"the recording did not start: {started}")
        time.sleep(2.0)  # past the first frame and the first Cluster
        recorded = (lambda: page(d, "window.mediaHarness.page.stats()")["bytes"]) if page_size else \
            (lambda: page(d, "window.mediaHarness.status()")["estimatedSizeMB"] * 1_048_576)
        pid = web_process(app.pid)
        cpu0, app0, t0 = cpu_seconds(pid), cpu_seconds(app.pid), time.monotonic()
        bytes0 = recorded() if record else 0
        time.sleep(seconds)
        cpu1, app1, t1 = cpu_seconds(pid), cpu_seconds(app.pid), time.monotonic()
        out = {"web_cpu": (cpu1 - cpu0) / (t1 - t0), "app_cpu": (app1 - app0) / (t1 - t0)}
        if record:
            out["bytes_per_second"] = (recorded() - bytes0) / (t1 - t0)
            out["timing"] = page(d, "window.mediaHarness.encoderTiming()")
            if page_size:
                out["recording"] = page(d, "window.mediaHarness.page.stats()")["losses"] == []
            else:
                out["recording"] = page(d, "window.mediaHarness.state()")["isRecording"]
        return out
    finally:
        app.quit()


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--source", choices=("auto", "capture", "page"), default="auto")
    parser.add_argument("--encoder-config", help="JSON merged into the encoder's settings, e.g. '{\"bitrate\": 125000}'")
    args = parser.parse_args()
    if args.encoder_config:
        json.loads(args.encoder_config)
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        source = args.source
        if source == "auto":
            source = "capture" if native_capture_available(Path(tmp) / "probe") else "page"
            if source == "page":
                print("the native capture is not in this build: recording a page-drawn canvas at each size")
        if source == "capture" and os.environ.get("HARNESS_XSERVER") != "xorg-dummy":
            print("run inside tests/harness/desktop-run --xorg-dummy --monitors 2", file=sys.stderr)
            return 2
        for wide, label in ((False, "1920x1080"), (True, "3840x1080")):
            page_size = None
            if source == "capture":
                set_layout(wide)
            else:
                page_size = (3840, 1080) if wide else (1920, 1080)
            idle = run(args.seconds, False, Path(tmp) / f"{label}-idle", page_size)
            rec = run(args.seconds, True, Path(tmp) / f"{label}-rec", page_size, args.encoder_config)
            t = rec["timing"] or {}
            ratio = rec["bytes_per_second"] * 8 / TARGET_BITS
            ok = ok and ratio <= GOAL and rec["recording"]
            print(f"{label} ({source} source{', ' + args.encoder_config if args.encoder_config else ''}): "
                  f"{args.seconds:.0f} s")
            print(f"  web process CPU: {rec['web_cpu'] * 100:.1f} % of a core recording, "
                  f"{idle['web_cpu'] * 100:.1f} % without: the recording takes "
                  f"{(rec['web_cpu'] - idle['web_cpu']) * 100:.1f} %")
            print(f"  program CPU: {rec['app_cpu'] * 100:.1f} % recording, {idle['app_cpu'] * 100:.1f} % without")
            print(f"  recording: {rec['bytes_per_second'] / 1000:.1f} kB/s = "
                  f"{rec['bytes_per_second'] * 8 / 1000:.0f} kbit/s, {ratio:.2f} x 500 kbit/s (goal <= {GOAL})")
            print(f"  encoder: {t.get('frames', 0)} frames; frame + encode() on the page "
                  f"{t.get('submitMedianMs', 0):.1f} ms median, {t.get('submitP95Ms', 0):.1f} ms p95; "
                  f"encode to chunk {t.get('latencyMedianMs', 0):.1f} ms median, "
                  f"{t.get('latencyP95Ms', 0):.1f} ms p95; keyframes {t.get('keyFrames', 0)} of them, "
                  f"{t.get('keyBytes', 0) * 100 / max(1, t.get('encodedBytes', 0)):.0f} % of the bytes")
    print("goal met" if ok else "goal missed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
