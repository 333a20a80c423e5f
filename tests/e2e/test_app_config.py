"""What the window loads and who may call what, in the real program: the embedded pages and their policy, the
permission table, navigation and the clipboard. The shipped program and the testing one. (The opener's addresses
are tested with the plugins, in test_app_plugins.py.)"""
import base64
import hashlib
import re
import subprocess
import time
from pathlib import Path

from selenium.webdriver.common.by import By

from harness_bridge import invoke, listen
from harness_wait import wait_until

PAGES = Path(__file__).resolve().parent / "pages"
ENTRY = "kestrel://localhost/index.html"

# The policy of a build with the default deployment settings, but for script-src, which lists the build's
# script hashes.
POLICY = {
    "default-src": "'self'",
    "style-src": "'self' 'unsafe-inline'",
    "img-src": "'self' data: https: preview: http://preview.localhost",
    "connect-src": "'self' https://api.talvoro.example https://*.r2.cloudflarestorage.com ws://127.0.0.1:* "
                   "ipc: preview: http://preview.localhost data:",
    "media-src": "'self' preview: http://preview.localhost",
}

FETCH_JS = """
const [url, done] = arguments;
fetch(url).then(async (r) => done({status: r.status, headers: Object.fromEntries(r.headers.entries()),
                                    body: await r.text()}),
                (e) => done({error: e.name + ': ' + e.message}));
"""


def fetch(driver, url):
    return driver.execute_async_script(FETCH_JS, url)


def directives(policy: str) -> dict:
    out = {}
    for part in policy.split("; "):
        name, _, sources = part.partition(" ")
        out[name] = sources
    return out


def hash_source(text: str) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def open_page(driver, url):
    driver.get(url)
    wait_until(lambda: driver.execute_script("return document.readyState === 'complete' && "
                                             "typeof window.talvoro === 'object';"), what=f"{url} to load")


# ---- the embedded pages and their policy -------------------------------------------------------------------

def test_the_window_shows_the_embedded_entry_page_under_the_policy(app):
    d = app.driver
    assert d.current_url == ENTRY
    # The interface renders into the root element once its first screen's code has loaded.
    wait_until(lambda: d.execute_script("return document.querySelectorAll('#root > *').length;"),
               what="the interface to render into #root")
    assert d.find_element(By.ID, "root").is_displayed()

    page = fetch(d, ENTRY)
    assert page["status"] == 200 and page["headers"]["content-type"] == "text/html; charset=utf-8"
    policy = directives(page["headers"]["content-security-policy"])
    assert list(policy) == ["default-src", "script-src", "style-src", "img-src", "connect-src", "media-src"]
    assert {k: v for k, v in policy.items() if k != "script-src"} == POLICY
    sources = policy["script-src"].split(" ")
    assert sources[:2] == ["'self'", "'unsafe-inline'"]
    assert all(re.fullmatch(r"'sha256-[A-Za-z0-9+/]{43}='", s) for s in sources[2:]), sources
    # The page's own scripts are among the hashes, as served.
    for src in re.findall(r'<script[^>]*\bsrc="([^"]+)"', page["body"]):
        script = fetch(d, "kestrel://localhost/" + src.lstrip("./"))
        assert script["status"] == 200 and "content-security-policy" not in script["headers"]
        assert hash_source(script["body"]) in sources, src


GIF = "R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs="  # one transparent pixel


def test_the_policy_refuses_other_hosts_and_admits_data_images(app):
    got = app.driver.execute_async_script("""
        const [gif, done] = arguments;
        const seen = [];
        document.addEventListener('securitypolicyviolation',
                                  (e) => seen.push([e.violatedDirective, e.blockedURI]));
        const outcome = async (url) => {
            try {
                const r = await fetch(url);
                return {status: r.status, size: (await r.arrayBuffer()).byteLength};
            } catch (e) { return {error: e.name}; }
        };
        (async () => {
            const refused = await outcome('http://example.invalid/');
            const data = await outcome('data:image/gif;base64,' + gif);
            setTimeout(() => done({refused, data, seen}), 100);
        })();
    """, GIF)
    assert got["refused"] == {"error": "TypeError"}
    assert got["data"] == {"status": 200, "size": len(base64.b64decode(GIF))}
    assert ["connect-src", "http://example.invalid/"] in got["seen"], got["seen"]


def test_an_inline_script_added_at_run_time_does_not_run(app):
    got = app.driver.execute_async_script("""
        const done = arguments[0];
        const seen = [];
        document.addEventListener('securitypolicyviolation', (e) => seen.push(e.violatedDirective));
        const s = document.createElement('script');
        s.textContent = 'window.__late = true;';
        document.body.appendChild(s);
        setTimeout(() => done({ran: window.__late === true, seen}), 300);
    """)
    assert got["ran"] is False
    assert any(d.startswith("script-src") for d in got["seen"]), got["seen"]


def test_a_test_page_gets_fresh_nonces_and_its_own_hash(testing_app):
    d = testing_app.driver
    open_page(d, "kestrel://localhost/csp-probe.html")
    # The page's inline script ran (its hash is listed) and its style element applied (its nonce matches).
    assert d.execute_script("return window.__inlineRan;") is True
    assert d.execute_script("return getComputedStyle(document.getElementById('styled')).color;") == "rgb(1, 2, 3)"
    # With a nonce in style-src, a style element added later is refused.
    late = d.execute_async_script("""
        const done = arguments[0];
        const s = document.createElement('style');
        s.textContent = '#late { color: rgb(4, 5, 6); }';
        document.head.appendChild(s);
        setTimeout(() => done(getComputedStyle(document.getElementById('late')).color), 200);
    """)
    assert late != "rgb(4, 5, 6)"

    source = (PAGES / "csp-probe.html").read_text()
    inline = re.search(r"<script>(.*?)</script>", source, re.S).group(1)
    nonces = []
    for _ in range(2):
        page = fetch(d, "kestrel://localhost/csp-probe.html")
        policy = directives(page["headers"]["content-security-policy"])
        assert hash_source(inline) in policy["script-src"].split(" ")
        style = re.fullmatch(r"'self' 'unsafe-inline' 'nonce-([A-Za-z0-9_-]{22})'", policy["style-src"])
        assert style, policy["style-src"]
        assert f'<style nonce="{style.group(1)}">' in page["body"]
        nonces.append(style.group(1))
    assert nonces[0] != nonces[1]


def test_developer_pages_are_in_the_testing_executable_only(app, testing_app):
    entry = fetch(app.driver, ENTRY)["body"]
    for page in ("test-runner.html", "test_autocomplete.html", "csp-probe.html"):
        shipped = fetch(app.driver, "kestrel://localhost/" + page)
        assert (shipped["status"], shipped["body"]) == (200, entry), page  # the entry page stands in
        testing = fetch(testing_app.driver, "kestrel://localhost/" + page)
        assert testing["status"] == 200 and testing["body"] != entry, page
    checklist = fetch(testing_app.driver, "kestrel://localhost/test_autocomplete.html")["body"]
    assert "Open the Talvoro Proctor app, navigate to the code editor, and test these snippets." in checklist


def test_the_feature_verification_page_runs_its_checks(testing_app):
    d = testing_app.driver
    open_page(d, "kestrel://localhost/test-runner.html")
    d.find_element(By.ID, "run-all").click()
    wait_until(lambda: d.execute_script("return document.getElementById('summary').dataset.done === 'true';"),
               timeout=30, what="the checks to finish")
    results = d.execute_script("""
        return Object.fromEntries([...document.querySelectorAll('#results .check')].map(
            (e) => [e.id.slice(6), {passed: e.classList.contains('passed'),
                                    detail: (e.querySelector('pre') || {}).textContent || ''}]));
    """)
    assert len(results) == 14
    for code, command in (("F007", "get_monitoring_status"), ("F011", "get_upload_queue_status"),
                          ("F018", "generate_device_fingerprint")):
        assert results[code] == {"passed": False, "detail": f"Error: Command {command} not found"}, code
    assert results["F002"] == {"passed": False,
                               "detail": "Error: no test token in the testing executable's page settings"}
    assert results["F004"]["passed"] and results["F012"]["passed"]
    summary = d.find_element(By.ID, "summary").text
    assert "Total: 14" in summary and re.search(r"Score: \d+%", summary), summary


# ---- who may call what -----------------------------------------------------------------------------------------

def test_the_entry_page_may_call_only_the_granted_plugin_commands(app):
    d = app.driver
    for name in ("plugin:process|exit", "plugin:os|hostname", "plugin:opener|open_path", "plugin:shell|kill",
                 "plugin:window|set_fullscreen", "plugin:fs|read_text_file", "plugin:fs|scope-app-index",
                 "plugin:http|fetch", "plugin:shell|execute", "plugin:updater|download_and_install"):
        assert invoke(d, name, {}) == {"err": f"Command {name} not allowed by ACL"}, name
    listen(d, "lsp-transport-ready")  # plugin:event|listen is admitted
    assert invoke(d, "plugin:event|emit", {"event": "page-said", "payload": 1}) == {"ok": None}
    # Admitted, and refused by the updater itself: this build names no update key.
    assert "not allowed by ACL" not in invoke(d, "plugin:updater|check", {}).get("err", "")
    assert invoke(d, "start_monitoring") == {"err": "Command start_monitoring not found"}


def test_a_remote_page_may_call_nothing(testing_app, fake_http_server):
    fake_http_server.route("/remote", body=b"<!doctype html><title>Remote</title><p>remote</p>",
                           headers={"Content-Type": "text/html"})
    d = testing_app.driver
    open_page(d, fake_http_server.url("/remote?x=1#f"))
    assert d.current_url.startswith(fake_http_server.base_url)
    for name, args in (("retrieve_jwt_token", {}), ("plugin:event|listen", {"event": "x", "handler": 1}),
                       ("plugin:updater|check", {}), ("plugin:opener|open_url", {"url": "https://example.com"})):
        assert invoke(d, name, args) == {"err": f"Command {name} not allowed by ACL"}, name
    open_page(d, ENTRY)
    assert "ok" in invoke(d, "retrieve_jwt_token")


def test_the_shipped_program_does_not_navigate_away(app, fake_http_server):
    fake_http_server.route("/away", body=b"<p>away</p>", headers={"Content-Type": "text/html"})
    d = app.driver
    mark = app.log_mark()
    target = fake_http_server.url("/away")
    d.execute_script("window.__stayed = true; location.href = arguments[0];", target)
    app.wait_for_log(r"navigation to " + re.escape(target) + r" refused", after=mark)
    time.sleep(0.5)
    assert d.current_url == ENTRY
    assert d.execute_script("return window.__stayed === true;")
    assert fake_http_server.requests == []
    # Its own pages are still reachable.
    d.execute_script("location.href = 'kestrel://localhost/index.html?again';")
    wait_until(lambda: d.current_url == ENTRY + "?again", what="the app's own page")


# ---- clipboard -------------------------------------------------------------------------------------------------

def test_a_timer_reads_the_clipboard_without_a_gesture(app):
    # WebKit reads the bare text/plain target as Latin-1: the text stays ASCII.
    text = "copied for the check 42"
    owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/plain", "-i", "-quiet"],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        owner.stdin.write(text.encode())
        owner.stdin.close()
        wait_until(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/plain", "-o"],
                                          capture_output=True, timeout=10).stdout == text.encode(),
                   what="xclip to own the clipboard")
        got = app.driver.execute_async_script("""
            const done = arguments[0];
            setTimeout(() => navigator.clipboard.readText().then(
                (t) => done({text: t}), (e) => done({error: e.name + ': ' + e.message})), 50);
        """)
        assert got == {"text": text}
    finally:
        owner.kill()
        owner.wait()
