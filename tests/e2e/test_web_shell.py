"""The web interface's shell in the real program: the embedded entry page with its styles under the policy, the
user record across a reload, and the two storages across a restart."""
import json
import re
import time

from harness_bridge import invoke_ok
from harness_wait import wait_until

ENTRY = "kestrel://localhost/index.html"
UUID = "7c9e6679-7425-40de-944b-e07fc1f90ae7"
USER = {"email": "ada@example.org", "name": "Ada Lovelace", "inviteCode": UUID}
# The sign-in screen's first heading, the brand's.
SIGN_IN = "Talvoro Proctoring Suite"


def screen_heading(driver):
    return driver.execute_script("const h = document.querySelector('#root h1'); return h ? h.textContent : null;")


def wait_for_screen(driver, heading):
    wait_until(lambda: screen_heading(driver) == heading, what=f"the screen headed {heading!r}")


def policy_complaints(log: str):
    return [line for line in log.splitlines() if "Content Security Policy" in line or "Refused to" in line]


def test_the_window_shows_the_shell_styled_and_within_the_policy(app):
    d = app.driver
    assert d.current_url == ENTRY
    assert d.title == "Talvoro"
    wait_for_screen(d, SIGN_IN)
    got = d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const main = document.querySelector('#root main');
        // Loads the root stack's first font from the embedded files, as the first text set in it would.
        document.fonts.load('400 16px Inter').then((faces) => done({
            interFaces: faces.length,
            rootChildren: document.getElementById('root').childElementCount,
            roots: document.querySelectorAll('[id="root"]').length,
            inlineScripts: [...document.scripts].filter((s) => !s.src).length,
            classes: main.className,
            background: getComputedStyle(main).backgroundImage,
            body: [getComputedStyle(document.body).margin, getComputedStyle(document.body).overflow],
            rootFont: getComputedStyle(document.documentElement).fontFamily,
        }), (e) => done({fontError: String(e)}));
    """)
    assert got["roots"] == 1 and got["rootChildren"] >= 1, got
    assert got["inlineScripts"] == 0, got
    # The gradient comes from the class Emotion inserted at run time, which the policy must admit.
    assert re.search(r"(^| )css-", got["classes"]), got
    assert got["background"].startswith("linear-gradient(135deg"), got
    # The global sheets, loaded as files.
    assert got["body"] == ["0px", "hidden"], got
    assert got["rootFont"].startswith("Inter,"), got
    # From the embedded font files: the policy's 'self' admits them (remote fonts it would refuse).
    assert got["interFaces"] >= 1, got
    time.sleep(0.5)
    assert policy_complaints(app.log_text()) == []


def test_a_reload_lands_on_sign_in_with_the_user_record_kept(app):
    d = app.driver
    wait_for_screen(d, SIGN_IN)
    stored = json.dumps(USER, indent=1)
    d.execute_script("sessionStorage.setItem('interviewUser', arguments[0]);", stored)
    d.refresh()
    wait_for_screen(d, SIGN_IN)

    # Signed in again from session storage: an interview link now opens the interview route at once.
    invoke_ok(d, "plugin:event|emit", {"event": "protocol-url", "payload": {"type": "interview", "uuid": UUID}})
    wait_until(lambda: d.execute_script("return !!document.querySelector('#root [data-testid=interview-page]');"),
               what="the interview page")
    app.wait_for_log(r"Received protocol URL data:")

    mark = app.log_mark()
    d.refresh()
    wait_for_screen(d, SIGN_IN)
    # The router's place is gone; the record is there, as it was written.
    assert d.execute_script("return sessionStorage.getItem('interviewUser');") == stored
    # The unload ran the clean-up manager's sweep, then the shell's full clean-up.
    sweep = app.wait_for_log(r"\[CleanupManager\] 🚨 Backup cleanup triggered by beforeunload", after=mark)
    full = app.wait_for_log(r"\[App\] beforeunload event triggered - performing cleanup", after=mark)
    assert sweep.start() < full.start()
    assert policy_complaints(app.log_text()) == []


def test_a_restart_keeps_local_storage_and_forgets_session_storage(app_factory, tmp_path):
    env = {"XDG_DATA_HOME": str(tmp_path / "data")}
    first = app_factory(env=env)
    wait_for_screen(first.driver, SIGN_IN)
    first.driver.execute_script(
        "localStorage.setItem('talvoro_permissions_explained', 'true');"
        "sessionStorage.setItem('interviewUser', arguments[0]);", json.dumps(USER))
    # Measured: the webview writes local storage out within about 2 s.
    time.sleep(2)
    first.quit()

    second = app_factory(env=env)
    wait_for_screen(second.driver, SIGN_IN)
    got = second.driver.execute_script(
        "return [localStorage.getItem('talvoro_permissions_explained'), sessionStorage.getItem('interviewUser')];")
    assert got == ["true", None]
    # Kept in the framework's persistent website data, under the private data folder.
    assert list((tmp_path / "data").glob("*/webview/data")), list((tmp_path / "data").rglob("*"))[:20]
