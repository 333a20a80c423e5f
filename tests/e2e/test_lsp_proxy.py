"""The language-server proxy as the real program's page reaches it: the URL the program announces (and reports to
get_lsp_websocket_status) answers the page's own start_server message and its initialize, from a socket the page
opens (Origin kestrel://localhost)."""
import json
import re
import shutil
import time

import pytest

from harness_bridge import invoke

# The page's start sequence (its own message forms, key order included), then the replies it waits for.
_START_JS = """
const [url, done] = [arguments[0], arguments[arguments.length - 1]];
const got = [];
const ws = new WebSocket(url);
const finish = (extra) => { try { ws.close(1000, 'Client closing'); } catch (e) {} done(Object.assign({got}, extra)); };
const timer = setTimeout(() => finish({timeout: true}), 25000);
ws.onopen = () => ws.send(JSON.stringify({jsonrpc: '2.0', id: 'start_cpp_1735600000000', method: 'start_server',
                                         params: {language: 'cpp'}, language: 'cpp'}));
ws.onerror = () => { clearTimeout(timer); finish({error: 'socket error'}); };
ws.onmessage = (e) => {
    got.push(e.data);
    const m = JSON.parse(e.data);
    if (m.id === 'start_cpp_1735600000000') {
        const uri = m.result && m.result.workspaceUri;
        ws.send(JSON.stringify({jsonrpc: '2.0', id: 1, method: 'initialize', language: 'cpp',
            params: {processId: null, capabilities: {}, rootUri: uri,
                     workspaceFolders: uri ? [{uri, name: 'cpp'}] : null}}));
    } else if (m.id === 1) {
        clearTimeout(timer);
        finish({});
    }
};
"""


def _running_status(app, timeout=20):
    """The proxy's status once the start-up task has stored it (about 1.5 s after set-up)."""
    deadline = time.monotonic() + timeout
    while True:
        status = invoke(app.driver, "get_lsp_websocket_status")
        if status.get("ok", {}).get("data", {}).get("running") or time.monotonic() > deadline:
            return status
        time.sleep(0.2)


@pytest.mark.skipif(shutil.which("clangd") is None, reason="clangd is not installed (scripts/setup.sh installs it)")
def test_the_page_starts_a_server_through_the_announced_url(app):
    ready = app.wait_for_log(r"\[App Setup\] ✅ WebSocket transport ready on port (\d+) - URL: (\S+)\n", timeout=20)
    port = int(ready.group(1))
    url = f"ws://127.0.0.1:{port}/lsp"
    assert ready.group(2) == url
    assert _running_status(app) == {"ok": {"success": True, "message": "WebSocket proxy status retrieved",
                                           "error": None, "data": {"port": port, "running": True, "url": url}}}

    result = app.driver.execute_async_script(_START_JS, url)
    assert "error" not in result and "timeout" not in result, (result, app.log_text()[-3000:])
    replies = [json.loads(m) for m in result["got"]]
    start = next(r for r in replies if r.get("id") == "start_cpp_1735600000000")
    assert start["jsonrpc"] == "2.0" and start["result"]["language"] == "cpp"
    assert start["result"]["status"] == "started"
    assert re.fullmatch(r"file:///.+/lsp-workspace-cpp", start["result"]["workspaceUri"]), start
    init = next(r for r in replies if r.get("id") == 1)
    assert "capabilities" in init["result"], init

    log = app.log_text()
    assert re.search(r"\[WebSocket LSP Proxy\] New connection from 127\.0\.0\.1:\d+\n", log)
    assert "Connection error" not in log
    assert "[WebSocket LSP Proxy] 🎯 Received start_server request for cpp\n" in log
