"""Driving the interview as a candidate in the real app: the testing executable on the fake interview service,
its window focused (camera requests need it), the sign-in form typed, the set-up step passed, the editor typed
into and the navigation buttons clicked. Shared by the interview end-to-end tests."""
import subprocess
import time

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

import harness_wait
from test_web_sign_in import ENTERED_JS, KEYRING_ENTRY, NO_UPDATES, SUBMIT, fill_in, secret_tool

EMAIL = "grace@example.org"
NAME = "Grace Hopper"
NATIVE_MONITOR_STARTS = [
    "[Idle Monitor] Starting idle monitoring with 5-minute threshold",
    "[Clipboard Monitor] Starting clipboard monitoring",
    "[FileSystem Monitor] Starting file system monitoring",
    "[Shortcuts Monitor] Starting global shortcuts monitoring",
    "[Window Monitor] Starting window monitoring",
]
NATIVE_MONITOR_STOPS = [
    "[Idle Monitor] Idle monitoring stopped",
    "[Clipboard Monitor] Clipboard monitoring stopped",
    "[FileSystem Monitor] File system monitoring stopped",
    "[Shortcuts Monitor] Global shortcuts monitoring stopped",
    "[Window Monitor] Window monitoring stopped",
]


def wait_until(what, probe, timeout=30.0):
    """The shared wait with `what` first and a generous limit: the suite runs beside other desktop tests."""
    return harness_wait.wait_until(probe, timeout, what, 0.1)


def start_app(testing_app_factory, fake, clear_keyring=True):
    if clear_keyring:
        secret_tool("clear", *KEYRING_ENTRY)
    app = testing_app_factory(args=["--mock-capture-devices"],
                              env={"TALVORO_TEST_API_BASE_URL": fake.base_url, **NO_UPDATES})
    focus_window(app)
    wait_until("the sign-in form", lambda: app.driver.execute_script(ENTERED_JS))
    return app


def focus_window(app, window=None):
    subprocess.run(["xdotool", "windowactivate", "--sync", window or app.window()], check=True, timeout=20)
    wait_until("the page to have focus", lambda: app.driver.execute_script("return document.hasFocus();"))


def requests(fake):
    return [r for r in fake.log() if r.endpoint != "preflight"]


def sign_in(app, fake, uuid):
    d = app.driver
    fill_in(d, EMAIL, NAME, uuid)
    d.find_element(By.CSS_SELECTOR, SUBMIT).click()
    wait_until("the set-up step", lambda: d.find_elements(By.CSS_SELECTOR, "[data-testid=interview-page][data-step='0']"))


def button(d, text):
    # Its text as written: some buttons are drawn in capitals.
    for b in d.find_elements(By.CSS_SELECTOR, "button"):
        try:
            if b.is_displayed() and (b.get_attribute("textContent") or "").strip() == text:
                return b
        except WebDriverException:  # drawn anew meanwhile
            continue
    return None


def pass_set_up(app):
    """The first-run explanation (when this desktop has not seen it), three granted cards, Start. The process
    scan sees the whole machine: while another test's stand-in of a prohibited program runs, the app check is
    refreshed until it has gone."""
    d = app.driver
    refreshed = [time.monotonic()]

    def ready():
        explain = button(d, "Continue to Setup")
        if explain is not None:
            try:
                explain.click()
            except WebDriverException:  # still coming in
                pass
            return None
        if d.find_elements(By.CSS_SELECTOR, "[role=dialog]"):
            return None
        cards = d.execute_script(
            "return [...document.querySelectorAll('[data-testid^=permission-card-]')].map(c => c.dataset.status);")
        again = button(d, "Refresh Permissions")
        if again is not None and again.is_enabled() and time.monotonic() - refreshed[0] > 5:
            refreshed[0] = time.monotonic()
            again.click()
            return None
        start = button(d, "Start Interview")
        return cards == ["granted"] * 3 and start is not None and start.is_enabled()

    seen = {}

    def probe():
        try:
            found = ready()
        except WebDriverException:  # drawn anew meanwhile
            found = None
        seen["cards"] = d.execute_script(
            "return [...document.querySelectorAll('[data-testid^=permission-card-]')].map(c => c.dataset.status);")
        seen["buttons"] = d.execute_script("return [...document.querySelectorAll('button')].map(b => b.textContent);")
        return found

    try:
        wait_until("three granted cards and Start", probe, timeout=120)
    except AssertionError as error:
        raise AssertionError(f"{error}; the step showed {seen}") from None
    click(app, "Start Interview")
    wait_until("the interview step", lambda: d.find_elements(By.CSS_SELECTOR, "[data-testid=interview-page][data-step='1']"),
               timeout=45)


def type_answer(app, words):
    """Plain words only: the editor closes brackets and completes."""
    content = app.driver.find_element(By.CSS_SELECTOR, ".cm-content")
    content.click()
    content.send_keys(words)
    wait_until("the typed words in the editor", lambda: words in editor_text(app.driver))


def editor_text(d):
    return d.execute_script(
        "const v = document.querySelector('.cm-content');"
        "const view = v && v.cmView && v.cmView.view;"
        "if (view && view.state) return view.state.doc.toString();"
        "return v ? [...v.querySelectorAll('.cm-line')].map(l => l.textContent).join('\\n') : '';")


def click(app, text, timeout=30.0):
    def clicked():
        found = button(app.driver, text)
        try:
            if found is None or not found.is_enabled():
                return False
            found.click()
            return True
        except WebDriverException:  # drawn anew, or still coming in
            return False

    wait_until(f'a click on the enabled button "{text}"', clicked, timeout=timeout)


def page_text(d):
    return d.execute_script("return document.body.innerText;")


def storage_lengths(d):
    return d.execute_script("return [localStorage.length, sessionStorage.length];")
