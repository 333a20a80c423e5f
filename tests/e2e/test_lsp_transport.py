"""The page's own language-server transport in the real program, against the real proxy and clangd: the testing
executable's test-only page drives the manager the editor uses through its test hooks. The transport connects
(the proxy admits the page's Origin), learns the workspace in the program's TMPDIR, opens a document and gets
clangd's completions; closed and made again, it connects to the server that kept running and completes again."""
import re
import shutil

import pytest

from harness_pages import call_hook, open_test_page, wait_until

SOURCE = "#include <vector>\nint main(){ std::vec }"
# Just after "vec" on the second line.
LINE = 1
CHARACTER = SOURCE.split("\n")[LINE].index("vec") + len("vec")


def _complete_vector(d):
    """didOpen, then completion after "vec" until clangd lists "vector" (its first parse of <vector> takes a while,
    and until then it may answer with fewer items)."""
    call_hook(d, "lsp", "didOpen", "cpp", SOURCE)
    labels = []

    def listed():
        labels[:] = call_hook(d, "lsp", "completion", "cpp", LINE, CHARACTER)
        return "vector" in [label.strip(" •") for label in labels]

    wait_until(listed, timeout=30, what='"vector" in the completion after "std::vec"', interval=0.5)
    return labels


@pytest.mark.skipif(shutil.which("clangd") is None, reason="clangd is not installed (scripts/setup.sh installs it)")
def test_the_pages_transport_completes_with_clangd_then_again_after_a_close(testing_app_factory, tmp_path):
    tmpdir = tmp_path / "tmp"
    tmpdir.mkdir()
    app = testing_app_factory(env={"TMPDIR": str(tmpdir)}, script_timeout=40)
    d = app.driver
    open_test_page(d, "lsp-transport", group="lsp")

    workspace = f"file://{tmpdir}/lsp-workspace-cpp"
    first = call_hook(d, "lsp", "getTransport", "cpp")
    assert first == {"connected": True, "workspaceUri": workspace, "documentUri": f"{workspace}/main.cpp"}, first
    _complete_vector(d)

    assert call_hook(d, "lsp", "closeTransport", "cpp") is False
    second = call_hook(d, "lsp", "getTransport", "cpp")
    assert second == first
    _complete_vector(d)

    log = app.log_text()
    # Both connections came from the page and passed the proxy's Origin check; one server served both.
    assert len(re.findall(r"\[WebSocket LSP Proxy\] New connection from 127\.0\.0\.1:\d+\n", log)) == 2, log[-4000:]
    assert log.count("🚀 Starting cpp language server") == 1, log[-4000:]
    assert "cpp language server already running, subscribing client" in log
    # The second initialize was answered by the proxy, not sent to the initialized server.
    assert "Answered a repeated initialize for cpp with the server's first answer" in log
    assert "Connection error" not in log and "Max reconnection attempts" not in log


def test_the_shipped_program_publishes_no_test_hooks(app):
    d = app.driver
    wait_until(lambda: d.execute_script("return document.getElementById('root').childElementCount > 0;"),
               what="the interface to render")
    assert d.execute_script("return typeof window.talvoro === 'object' && window.talvoro.test === undefined;")
    # Nor does it carry the test page that would publish them (an unknown path gets the entry page).
    page = d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch("/test-apps/lsp-transport.html").then((r) => r.text()).then(done, (e) => done(String(e)));
    """)
    assert "test-apps/assets/" not in page and "<title>Language-server transport</title>" not in page, page
