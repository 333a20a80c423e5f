"""The program's own self-update, relaunch and opener plugins, in the testing executable (the shipped program with
the test settings: TALVORO_TEST_UPDATE_ENDPOINT, TALVORO_TEST_UPDATE_PUBKEY and TALVORO_TEST_CA_FILE).

The update is installed into a copy of the testing executable in the test's own folder.
"""
import os
import shutil
from pathlib import Path

import pytest

from harness_bridge import invoke, invoke_ok
from plugin_fixtures import cmdline, key, recorded, recording_handler, restart, stop, tls, update_server  # noqa: F401

TESTING = Path(os.environ.get("TALVORO_TESTING_BINARY") or
               Path(__file__).resolve().parents[2] / "build" / "talvoro-proctor-testing")


def settings(server, tls, key):
    return {"TALVORO_TEST_UPDATE_ENDPOINT": server.url("/updates/latest"),
            "TALVORO_TEST_UPDATE_PUBKEY": key.pubkey,
            "TALVORO_TEST_CA_FILE": str(tls.ca_file)}


def test_a_refused_check_reaches_the_page_as_a_string_and_no_newer_version_is_null(app_factory, update_server, tls,
                                                                                     key):
    app = app_factory(binary=TESTING, env=settings(update_server, tls, key))
    update_server.route("/updates/latest", body="<html>maintenance</html>")
    assert invoke(app.driver, "plugin:updater|check") == {
        "err": f"update check failed: invalid update manifest from {update_server.url('/updates/latest')}: "
               "not valid JSON"}
    update_server.route("/updates/latest", body={"version": "1.0.0", "url": update_server.url("/p"), "signature": "x"})
    assert invoke(app.driver, "plugin:updater|check") == {"ok": None}


def test_a_signed_update_installs_into_the_program_file(app_factory, update_server, tls, key, tmp_path):
    copy = tmp_path / "installed" / "talvoro-proctor"
    copy.parent.mkdir()
    shutil.copy2(TESTING, copy)
    package = b"talvoro-proctor 1.2.0\n" * 1000
    update_server.route("/updates/latest", body={"version": "1.2.0", "notes": "Notes", "url": update_server.url("/pkg"),
                                                 "signature": key.sign(package)})
    update_server.route("/pkg", body=package)
    app = app_factory(binary=copy, env=settings(update_server, tls, key))
    handle = invoke_ok(app.driver, "plugin:updater|check")
    assert handle["version"] == "1.2.0" and handle["currentVersion"] == "1.0.0" and handle["body"] == "Notes"
    assert invoke(app.driver, "plugin:updater|install", {"id": handle["id"]}) == {
        "err": f"nothing was downloaded for update {handle['id']}"}
    channel_js = """
        const [id, done] = arguments;
        const bridge = window[Symbol.for('kestrel.bridge')];
        const seen = [];
        const channel = new bridge.Channel((m) => seen.push(m.event));
        bridge.invoke('plugin:updater|download', {id: id, onEvent: channel}).then(
            () => done(seen), (e) => done('refused: ' + e));
    """
    seen = app.driver.execute_async_script(channel_js, handle["id"])
    assert seen[0] == "Started" and seen[-1] == "Finished", seen
    assert invoke(app.driver, "plugin:updater|install", {"id": handle["id"]}) == {"ok": None}
    assert copy.read_bytes() == package


def test_restart_starts_the_program_again_with_the_same_arguments(app_factory, update_server, tls, key):
    app = app_factory(binary=TESTING, args=["--interview-code=RESTART-1"], env=settings(update_server, tls, key))
    old_pid = app.pid
    old_args = cmdline(old_pid)
    new_pid = restart(app)
    try:
        assert new_pid != old_pid
        assert cmdline(new_pid) == old_args
        assert os.readlink(f"/proc/{new_pid}/exe") == str(TESTING.resolve())
    finally:
        stop(new_pid)


def test_open_url_opens_https_addresses_only(app_factory, update_server, tls, key, recording_handler):
    app = app_factory(binary=TESTING, env=settings(update_server, tls, key))
    assert invoke(app.driver, "plugin:opener|open_url", {"url": "file:///etc/passwd"}) == {
        "err": "Not allowed to open url file:///etc/passwd"}
    url = "https://docs.talvoro.example/help?from=app"
    assert invoke(app.driver, "plugin:opener|open_url", {"url": url}) == {"ok": None}
    assert recorded(recording_handler, 1) == [[url]]
