"""The self-update, relaunch and opener plugins as a page calls them.

Drives tests/plugins/plugins_demo_app.cpp, a program on kestrel and its plugins alone, run from a copy in the test's
own folder: an install replaces that copy and a restart starts it again. Updates come from a local TLS server whose
certificate a test CA signed, packages are signed with a test key.
"""
import os
import shutil
from pathlib import Path

import pytest

from harness_app import _pid_alive
from harness_bridge import invoke, invoke_ok
from plugin_fixtures import cmdline, key, recorded, recording_handler, restart, stop, tls, update_server  # noqa: F401

REPO = Path(__file__).resolve().parents[2]
DEMO = Path(os.environ.get("KESTREL_PLUGINS_DEMO") or REPO / "build" / "tests" / "plugins" / "kestrel_plugins_demo")

# Downloads with a Channel, keeping every message and, in the same list, the moment the command answered.
_DOWNLOAD_JS = """
const [id, done] = arguments;
const bridge = window[Symbol.for('kestrel.bridge')];
const seen = [];
const channel = new bridge.Channel((m) => seen.push(m));
bridge.invoke('plugin:updater|download', {id: id, onEvent: channel}).then(
    (value) => { seen.push({answer: value}); setTimeout(() => done(seen), 200); },
    (e) => done({err: typeof e === 'string' ? e : 'not a string: ' + e}));
"""


@pytest.fixture
def demo_copy(tmp_path):
    folder = tmp_path / "installed"
    folder.mkdir()
    copy = folder / "plugins-demo"
    shutil.copy2(DEMO, copy)
    return copy


def start_demo(app_factory, copy, server, tls, key):
    return app_factory(binary=copy, env={
        "PLUGINS_DEMO_ENDPOINT": server.url("/updates/latest"),
        "PLUGINS_DEMO_PUBKEY": key.pubkey,
        "PLUGINS_DEMO_CA_FILE": str(tls.ca_file),
    })


def test_a_refused_check_arrives_as_a_plain_string(app_factory, demo_copy, update_server, tls, key):
    update_server.route("/updates/latest", status=500, body="down")
    app = start_demo(app_factory, demo_copy, update_server, tls, key)
    answer = invoke(app.driver, "plugin:updater|check")
    assert answer == {"err": f"update check failed: {update_server.url('/updates/latest')} answered HTTP 500"}

    update_server.route("/updates/latest", body={"version": "1.0.0", "url": update_server.url("/p"), "signature": "x"})
    assert invoke(app.driver, "plugin:updater|check") == {"ok": None}


def test_an_update_downloads_installs_and_the_program_restarts_from_it(app_factory, demo_copy, update_server, tls,
                                                                     key):
    # The new release: the same program with a marker appended, so it still runs after the restart.
    package = DEMO.read_bytes() + b"\0release 1.1.0\0"
    update_server.route("/updates/latest", body={
        "version": "1.1.0", "notes": "What's new", "date": "2025-06-01T12:00:00Z",
        "url": update_server.url("/packages/1.1.0"), "signature": key.sign(package)})
    update_server.route("/packages/1.1.0", body=package)
    app = start_demo(app_factory, demo_copy, update_server, tls, key)

    handle = invoke_ok(app.driver, "plugin:updater|check")
    assert {k: v for k, v in handle.items() if k != "id"} == {
        "version": "1.1.0", "currentVersion": "1.0.0", "date": "2025-06-01T12:00:00Z", "body": "What's new"}

    seen = app.driver.execute_async_script(_DOWNLOAD_JS, handle["id"])
    assert isinstance(seen, list), seen
    assert seen[0] == {"event": "Started", "data": {"contentLength": len(package)}}
    assert seen[-2:] == [{"event": "Finished"}, {"answer": None}], "Finished must come before the answer"
    progress = seen[1:-2]
    assert progress and all(m["event"] == "Progress" for m in progress)
    assert sum(m["data"]["chunkLength"] for m in progress) == len(package)

    assert invoke(app.driver, "plugin:updater|install", {"id": handle["id"]}) == {"ok": None}
    assert demo_copy.read_bytes() == package

    old_pid = app.pid
    old_args = cmdline(old_pid)
    new_pid = restart(app)
    try:
        assert new_pid != old_pid
        assert not _pid_alive(old_pid), "the old program did not end"
        assert cmdline(new_pid) == old_args
        assert os.readlink(f"/proc/{new_pid}/exe") == str(demo_copy)
    finally:
        stop(new_pid)


def test_open_url_hands_https_and_mail_addresses_unchanged_to_the_default_handler(app_factory, demo_copy,
                                                                                   update_server, tls, key,
                                                                                   recording_handler):
    app = start_demo(app_factory, demo_copy, update_server, tls, key)
    for url in ("file:///etc/passwd", "javascript:alert(document.cookie)"):
        assert invoke(app.driver, "plugin:opener|open_url", {"url": url}) == {"err": f"Not allowed to open url {url}"}

    # Characters a shell would act on reach the handler as they are, as one argument.
    url = "https://docs.example/help?topic=a&b='x';$(id)#top"
    assert invoke(app.driver, "plugin:opener|open_url", {"url": url}) == {"ok": None}
    assert recorded(recording_handler, 1) == [[url]]
    assert invoke(app.driver, "plugin:opener|open_url", {"url": "mailto:help@docs.example"}) == {"ok": None}
    assert recorded(recording_handler, 2) == [[url], ["mailto:help@docs.example"]]
