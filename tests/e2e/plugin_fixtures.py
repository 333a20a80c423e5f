"""Fixtures and helpers shared by the tests of the self-update, relaunch and opener plugins.

    tls                 a test CA with a certificate for 127.0.0.1 (module scope)
    key                 a minisign key pair that signs test packages (module scope)
    update_server       a FakeHttpServer over TLS with the test CA's certificate
    recording_handler   the desktop's default handler for https and mailto addresses, in the private
                        XDG_DATA_HOME: a program that records its arguments; the fixture is the record's path
"""
import json
import os
import signal
import time
from pathlib import Path

import pytest
from selenium.common.exceptions import WebDriverException

from harness_app import _pid_alive
from harness_bridge import invoke
from harness_http import FakeHttpServer
from harness_tls import make_minisign_key, make_test_ca


@pytest.fixture(scope="module")
def tls(tmp_path_factory):
    return make_test_ca(tmp_path_factory.mktemp("ca"))


@pytest.fixture(scope="module")
def key(tmp_path_factory):
    return make_minisign_key(tmp_path_factory.mktemp("keys"), "release")


@pytest.fixture
def update_server(tls):
    server = FakeHttpServer(tls=(str(tls.chain_file), str(tls.key_file)))
    yield server
    server.stop()


@pytest.fixture
def recording_handler(tmp_path):
    record = tmp_path / "opened.jsonl"
    program = tmp_path / "record-url"
    program.write_text("#!/usr/bin/python3\nimport json, sys\n"
                       f"with open({str(record)!r}, 'a') as f:\n    f.write(json.dumps(sys.argv[1:]) + '\\n')\n")
    program.chmod(0o755)
    apps = Path(os.environ["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "talvoro-test-recorder.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Recorder\n"
        f"Exec={program} %u\nMimeType=x-scheme-handler/https;x-scheme-handler/mailto;\n")
    (apps / "mimeapps.list").write_text(
        "[Default Applications]\n"
        "x-scheme-handler/https=talvoro-test-recorder.desktop\n"
        "x-scheme-handler/mailto=talvoro-test-recorder.desktop\n")
    return record


def recorded(record, count, timeout=10.0):
    """The argument lists the recording handler was started with, once there are `count` (or at the time-out)."""
    deadline = time.monotonic() + timeout
    while True:
        lines = record.read_text().splitlines() if record.exists() else []
        if len(lines) >= count or time.monotonic() >= deadline:
            return [json.loads(line) for line in lines]
        time.sleep(0.05)


def cmdline(pid):
    return Path(f"/proc/{pid}/cmdline").read_bytes().split(b"\0")


def restart(app, timeout=20.0):
    """Asks the program to restart; returns the new process's id once the old one has ended. The caller stops it."""
    old_pid = app.pid
    mark = app.log_mark()
    try:
        invoke(app.driver, "plugin:process|restart", timeout=10)
    except WebDriverException:
        pass  # the window may close before the answer reaches the driver
    new_pid = int(app.wait_for_log(r"restarted as process (\d+)", timeout=timeout, after=mark).group(1))
    deadline = time.monotonic() + 10
    while _pid_alive(old_pid) and time.monotonic() < deadline:
        time.sleep(0.05)
    return new_pid


def stop(pid):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
