"""Driving the practice playground's editor in the real app: open it from the sign-in page, choose a language,
put the cursor on a line, type, and read the completion list. Shared by the end-to-end test and the
editor-completion benchmark."""
import re
import time

from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from harness_bridge import invoke
import harness_wait

TRY_OUT = "Try playground mode without signing in"


def wait_until(what, probe, timeout=30.0, interval=0.1):
    """The shared wait with `what` first and a generous limit: the suite runs beside other desktop tests."""
    return harness_wait.wait_until(probe, timeout, what, interval)


def button_named(driver, name):
    for button in driver.find_elements(By.CSS_SELECTOR, "button, [role=button]"):
        label = button.get_attribute("aria-label") or button.text
        if label.strip() == name and button.is_displayed() and button.is_enabled():
            return button
    return None


def require_playground_parts(driver):
    """What this build still lacks for a keystroke to reach a language server from the playground: None when
    nothing, else the reasons. A sign-in form without the try-out button is a fault, not a missing part."""
    missing = []
    refusal = invoke(driver, "get_lsp_websocket_status").get("err", "")
    if refusal.endswith("is not available in this build"):
        missing.append("the native WebSocket language-server proxy, through which completion comes (its "
                       f'commands answer "{refusal}")')
    # Until its form lands the sign-in screen is the shell's placeholder: a heading and no field.
    screen = wait_until("the sign-in screen", lambda: driver.execute_script(
        "const root = document.getElementById('root');"
        "if (!root || !root.querySelector('h1, h2, form, input')) return null;"
        "return root.querySelector('form, input') ? 'form' : 'placeholder';"), timeout=15)
    if screen == "placeholder":
        missing.append(f'the sign-in screen\'s form, whose button "{TRY_OUT}" opens the playground')
    return "waits for " + " and for ".join(missing) if missing else None


def open_playground(driver):
    """From the sign-in page: the try-out button appears after 3 s and opens the playground."""
    button = wait_until(f'the button "{TRY_OUT}"', lambda: button_named(driver, TRY_OUT), timeout=15)
    button.click()
    wait_until("the playground", lambda: driver.find_elements(By.CSS_SELECTOR, ".cm-content")
               and "Talvoro Playground" in driver.find_element(By.TAG_NAME, "h1").text)


def editor_text(driver):
    # The editor renders only the lines in view; the view's document is the whole text.
    return driver.execute_script(
        "const v = document.querySelector('.cm-content');"
        "return v ? [...v.querySelectorAll('.cm-line')].map(l => l.textContent).join('\\n') : null;")


def document_text(driver):
    """The editor's whole document, lines out of view included (its view's state, else the rendered lines)."""
    return driver.execute_script(
        "const v = document.querySelector('.cm-content');"
        "const view = v && v.cmView && v.cmView.view;"
        "if (view && view.state) return view.state.doc.toString();"
        "return v ? [...v.querySelectorAll('.cm-line')].map(l => l.textContent).join('\\n') : null;")


def choose_language(driver, label, sample_marker):
    """Chooses a language in the header; returns once the editor shows that language's sample."""
    driver.find_element(By.CSS_SELECTOR, "[role=combobox][aria-label=Language]").click()
    # The list grows in with an animation: a click aimed while it still moves lands on a neighbouring language.
    # React may also replace the option's node meanwhile; then it is looked up again.
    wait_until(f"the option {label} clicked at rest", lambda: _click_option_at_rest(driver, label))
    wait_until(f"the {label} sample", lambda: sample_marker in (document_text(driver) or ""))
    wait_until("the closed language list", lambda: not driver.find_elements(By.CSS_SELECTOR, "[role=listbox]"))


def _click_option_at_rest(driver, label):
    try:
        option = next((o for o in driver.find_elements(By.CSS_SELECTOR, "[role=listbox] [role=option]")
                       if o.text == label), None)
        if option is None:
            return False
        rect = "const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height];"
        before = driver.execute_script(rect, option)
        time.sleep(0.15)
        if before != driver.execute_script(rect, option):
            return False
        option.click()
        return True
    except StaleElementReferenceException:
        return False


def status_text(driver):
    return driver.execute_script(
        "const s = document.querySelector('[data-testid=language-status]'); return s ? s.textContent : null;")


def put_cursor_after_line(driver, line_text):
    """Puts the cursor at the end of the first line that reads `line_text` (leading blanks ignored)."""
    lines = (editor_text(driver) or "").split("\n")
    index = next(i for i, l in enumerate(lines) if l.strip() == line_text.strip())
    content = driver.find_element(By.CSS_SELECTOR, ".cm-content")
    content.click()
    keys = ActionChains(driver).key_down(Keys.CONTROL).send_keys(Keys.HOME).key_up(Keys.CONTROL)
    for _ in range(index):
        keys = keys.send_keys(Keys.DOWN)
    keys.send_keys(Keys.END).perform()


def type_keys(driver, text):
    ActionChains(driver).send_keys(text).perform()


def completion_labels(driver):
    return driver.execute_script(
        "return [...document.querySelectorAll('.cm-tooltip-autocomplete li .cm-completionLabel')]"
        ".map(e => e.textContent);")


def label_name(label):
    """The name an option offers: clangd's labels carry a leading blank or include mark and a signature."""
    match = re.match(r"[A-Za-z_$][\w$]*", label.lstrip(" •"))
    return match.group(0) if match else ""


def wait_for_completion(driver, name, timeout):
    """Waits until the completion list offers `name`; gives the option's position in the list."""
    return wait_until(f'"{name}" in the completion list',
                      lambda: next((i + 1 for i, l in enumerate(completion_labels(driver)) if label_name(l) == name),
                                   None),
                      timeout=timeout, interval=0.05)
