"""The interview page in the testing executable against the fake interview service: the set-up step with its
three checks (a prohibited program found and gone again), the start with proctoring switched on, and a restart
after the program was killed mid-interview (drafts, timer and explanation flag kept in local storage).

Each test keeps the webview's storage in a data folder of its own (XDG_DATA_HOME), shared by the two starts of the
restart test, so the tests see nothing of each other."""
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.common.exceptions import ElementClickInterceptedException, StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains

from harness_bridge import invoke_ok
from harness_wait import wait_until
from test_media import focus_window
from test_web_sign_in import ENTERED_JS, KEYRING_ENTRY, NO_UPDATES, SUBMIT, UUID, field, fill_in, secret_tool

EMAIL = "grace@example.org"
LIMIT_MINUTES = 60  # the fake's test
TIMER_KEY = f"interview_timer_{UUID}"
DRAFT_KEY = f"interview_draft_{UUID}_q1"
PAGE = '[data-testid="interview-page"]'
NATIVE_MONITOR_LINES = [
    "[Idle Monitor] Starting idle monitoring with 5-minute threshold",
    "[Clipboard Monitor] Starting clipboard monitoring",
    "[FileSystem Monitor] Starting file system monitoring",
    "[Shortcuts Monitor] Starting global shortcuts monitoring",
    "[Window Monitor] Starting window monitoring",
]


@pytest.fixture
def data_home(tmp_path):
    return tmp_path / "webview-data"


@pytest.fixture
def start_app(testing_app_factory, fake_interview, data_home):
    def start():
        app = testing_app_factory(args=["--mock-capture-devices"], env={
            "TALVORO_TEST_API_BASE_URL": fake_interview.base_url, "XDG_DATA_HOME": str(data_home), **NO_UPDATES})
        wait_until(lambda: app.driver.execute_script(ENTERED_JS), timeout=30, what="the sign-in form")
        # getUserMedia answers only in a focused window.
        focus_window(app)
        return app

    secret_tool("clear", *KEYRING_ENTRY)
    return start


@pytest.fixture
def probe():
    """A copy of sleep named "vscode-probe": the scan takes it for the editor it is named after."""
    folder = tempfile.mkdtemp(prefix="talvoro-e2e-probe-")
    path = os.path.join(folder, "vscode-probe")
    shutil.copy("/bin/sleep", path)
    child = subprocess.Popen([path, "300"])
    wait_until(lambda: open(f"/proc/{child.pid}/comm").read().strip() == "vscode-probe", timeout=10,
               what="the probe's process name")
    yield child
    child.kill()
    child.wait()
    shutil.rmtree(folder, ignore_errors=True)


def js(d, script, *args):
    return d.execute_script(script, *args)


def step(d):
    return js(d, f"const p = document.querySelector('{PAGE}'); return p && p.dataset.step;")


def local_item(d, key):
    return js(d, "return localStorage.getItem(arguments[0]);", key)


def card_status(d, card):
    return js(d, "const c = document.querySelector(`[data-testid=permission-card-${arguments[0]}]`);"
                 "return c && c.dataset.status;", card)


def card_text(d, card):
    return js(d, "const c = document.querySelector(`[data-testid=permission-card-${arguments[0]}]`);"
                 "return c ? c.innerText : '';", card)


def button(d, text):
    """The shown button that reads `text` (in any case: the theme upper-cases some), or None; the page re-renders
    as it goes, so an element that went meanwhile counts as not found yet."""
    try:
        found = [b for b in d.find_elements(By.CSS_SELECTOR, "button")
                 if b.text.strip().lower() == text.lower() and b.is_displayed()]
    except StaleElementReferenceException:
        return None
    return found[0] if found else None


def click(element):
    """A click as a person's, once nothing covers the element any more (a dialog fading out, a card sliding in)."""
    try:
        element.click()
        return True
    except (ElementClickInterceptedException, StaleElementReferenceException):
        return False


def click_when_enabled(d, text, timeout=30):
    def clicked():
        found = button(d, text)
        try:
            return found is not None and found.is_enabled() and click(found)
        except StaleElementReferenceException:
            return False

    try:
        wait_until(clicked, timeout=timeout, what=f"a click on the button {text!r}")
    except AssertionError as error:
        raise AssertionError(f"{error}; the page shows:\n{js(d, 'return document.body.innerText;')}") from None


def sign_in(d):
    fill_in(d, EMAIL)
    d.find_element(By.CSS_SELECTOR, SUBMIT).click()
    wait_until(lambda: step(d) == "0", timeout=30, what="the set-up step")


def scanned_elsewhere(d):
    """What the machine-wide scan finds now: a program of another process on this machine fails these tests."""
    found = invoke_ok(d, "scan_prohibited_processes")
    return sorted({v.get("detectedApp", str(v)) for v in found.get("violations", [])})


def wait_apps_card(d, text, timeout):
    try:
        wait_until(lambda: text in card_text(d, "apps"), timeout=timeout, interval=0.05,
                   what=f"{text!r} on the App Check card")
    except AssertionError as error:
        raise AssertionError(f"{error}; the card reads {card_text(d, 'apps')!r}; "
                             f"the scan finds {scanned_elsewhere(d)}") from None


def wait_all_granted(d, timeout=45):
    """The three cards granted. A program found by the scan on this machine meanwhile (another test's) keeps the
    App Check card denied until a rescan: once it is gone, the screen's own refresh scans again."""
    last_refresh = [time.monotonic()]

    def granted():
        statuses = [card_status(d, c) for c in ("camera", "screen", "apps")]
        if statuses == ["granted", "granted", "denied"] and time.monotonic() - last_refresh[0] > 3:
            refresh = button(d, "Refresh Permissions")
            if refresh is not None and click(refresh):
                last_refresh[0] = time.monotonic()
        return statuses == ["granted"] * 3

    try:
        wait_until(granted, timeout=timeout, what="the three cards granted")
    except AssertionError as error:
        raise AssertionError(f"{error}; the scan finds {scanned_elsewhere(d)}") from None


def start_interview(d):
    click_when_enabled(d, "Start Interview")
    wait_until(lambda: step(d) == "1", timeout=45, what="the interview step")
    wait_until(lambda: js(d, "return !!document.querySelector('[data-testid=interview-timer]');"), timeout=20,
               what="the timer")


def editor_text(d):
    return js(d, "const v = document.querySelector('.cm-content');"
                 "return v ? [...v.querySelectorAll('.cm-line')].map(l => l.textContent).join('\\n') : null;")


def test_set_up_checks_then_start_switches_proctoring_on(start_app, fake_interview, probe):
    app = start_app()
    d = app.driver
    sign_in(d)
    click_when_enabled(d, "Continue to Setup")
    assert local_item(d, "talvoro_permissions_explained") == "true"

    wait_until(lambda: card_status(d, "camera") == "granted" and card_status(d, "screen") == "granted",
               timeout=45, what="the camera and screen cards granted")
    assert wait_until(lambda: local_item(d, "app_startup_time"), what="app_startup_time").isdigit()
    wait_apps_card(d, "1 prohibited app detected", timeout=20)

    probe.kill()
    probe.wait()
    wait_until(lambda: click(d.find_element(By.CSS_SELECTOR, "[data-testid=permission-card-apps]")),
               what="a click on the App Check card")
    click_when_enabled(d, "Got it")
    closed = time.monotonic()
    # The screen scans again 1 s after the dialog closes, and nothing else scans meanwhile; the limit leaves room
    # for a loaded machine, where the whole check behind that scan can take longer.
    wait_apps_card(d, "No prohibited apps", timeout=10.0)
    print(f"App Check card cleared {time.monotonic() - closed:.2f} s after Got it")
    wait_all_granted(d)

    mark = app.log_mark()
    start_interview(d)

    puts = fake_interview.log("start_put")
    assert len(puts) == 2, [p.path for p in puts]  # sign-in's own, then the page's (the fake answers 409)
    timer = json.loads(local_item(d, TIMER_KEY))
    assert sorted(timer) == ["interviewUuid", "startTime", "totalTime"]
    assert (timer["interviewUuid"], timer["totalTime"]) == (UUID, LIMIT_MINUTES * 60)
    assert js(d, "return document.querySelector('[data-testid=monitored-chip]').innerText.trim();") == \
        "Monitored Interview"

    for line in NATIVE_MONITOR_LINES:
        app.wait_for_log(re.escape(line), timeout=30, after=mark)
    # The frame stream runs from the set-up step's screen preview on.
    assert "[CAPTURE] Starting automatic capture for " in app.log_text()
    assert js(d, "return document.querySelector('[data-testid=question-content]').innerText.trim();") == \
        "Reverse a string."


def test_a_restart_mid_interview_keeps_drafts_timer_and_explanation_flag(start_app, fake_interview):
    app = start_app()
    d = app.driver
    sign_in(d)
    click_when_enabled(d, "Continue to Setup")
    wait_all_granted(d)
    start_interview(d)

    wait_until(lambda: click(d.find_element(By.CSS_SELECTOR, ".cm-content")), what="a click in the editor")
    ActionChains(d).send_keys("let answer = 42").perform()
    draft = json.loads(wait_until(lambda: local_item(d, DRAFT_KEY), timeout=20, what="the draft in local storage"))
    assert draft["content"] == "let answer = 42"
    kept = {key: local_item(d, key) for key in (TIMER_KEY, DRAFT_KEY, "talvoro_permissions_explained")}
    start_time = json.loads(kept[TIMER_KEY])["startTime"]

    os.kill(app.pid, signal.SIGKILL)
    wait_until(lambda: not app.alive(), timeout=10, what="the program to end")
    app.quit(timeout=1.0)

    app = start_app()
    d = app.driver
    assert [field(d, name).get_attribute("value") for name in ("email", "name", "inviteCode")] == ["", "", ""]
    sign_in(d)
    assert {key: local_item(d, key) for key in kept} == kept
    wait_all_granted(d)
    assert button(d, "Continue to Setup") is None
    start_interview(d)

    wait_until(lambda: js(d, "const c = document.querySelector('[data-testid=draft-restored]');"
                             "return c && c.innerText.trim();") == "Draft Restored", timeout=15, what="Draft Restored")
    assert wait_until(lambda: editor_text(d) == "let answer = 42" or None, timeout=15, what="the restored text")
    timer = json.loads(local_item(d, TIMER_KEY))
    assert timer["startTime"] == start_time
    chip = js(d, "return document.querySelector('[data-testid=interview-timer]').innerText;")
    minutes = int(re.search(r"(\d+) mins", chip).group(1))
    elapsed_s = time.time() - start_time / 1000
    assert elapsed_s > 1
    # The time the program was down counts: the countdown goes on from the stored start.
    assert minutes <= (LIMIT_MINUTES * 60 - elapsed_s) / 60 + 1 and minutes < LIMIT_MINUTES, (chip, elapsed_s)
    assert json.loads(local_item(d, DRAFT_KEY))["content"] == "let answer = 42"
