"""The page side of bench/editor_completion: keystroke to completion list, timed inside the app's page.

In the playground with C++, after `std::` inside main, each round types one letter, and the page itself times
from that key's keydown (a capturing listener on the editor's content) to the first option of
`.cm-tooltip-autocomplete` (a MutationObserver), with performance.now(); then Down, timed from its keydown to
the option's information panel (documentation rendered through marked); then Escape and Backspace."""
import time

from selenium.webdriver.common.keys import Keys

from playground_driver import (choose_language, completion_labels, open_playground, put_cursor_after_line,
                               status_text, type_keys, wait_until)

# Letters after `std::` that clangd completes in the standard library.
LETTERS = "vmsapcfliurtbe"
WARM_OPTIONS = 5

_INSTRUMENT = """
const content = document.querySelector('.cm-content');
const bench = window.__editorBench = {phase: null, start: 0, result: null};
const listShown = () => document.querySelector('.cm-tooltip-autocomplete li');
const infoShown = () => document.querySelector('.cm-tooltip-autocomplete .cm-completionInfo');
content.addEventListener('keydown', () => {
  if (bench.phase && bench.start === 0) bench.start = performance.now();
}, true);
new MutationObserver(() => {
  if (!bench.phase || bench.start === 0 || bench.result !== null) return;
  if ((bench.phase === 'list' && listShown()) || (bench.phase === 'info' && infoShown()))
    bench.result = performance.now() - bench.start;
}).observe(document.body, {childList: true, subtree: true, attributes: true});
"""


def _arm(driver, phase):
    driver.execute_script("Object.assign(window.__editorBench, {phase: arguments[0], start: 0, result: null});",
                          phase)


def _result(driver, what, timeout=15.0):
    return wait_until(what, lambda: driver.execute_script("return window.__editorBench.result;"),
                      timeout=timeout, interval=0.005)


def warm_up(driver, timeout=60.0):
    """Until clangd has parsed the headers it completes only the file's own words: type after `std::` until the
    list offers a handful of the library's names."""
    deadline = time.monotonic() + timeout
    while True:
        type_keys(driver, "a")
        try:
            wait_until("a completion list", lambda: len(completion_labels(driver)) >= WARM_OPTIONS, timeout=3)
            break
        except AssertionError:
            if time.monotonic() > deadline:
                raise AssertionError(f"no completion from the headers within {timeout} s") from None
        finally:
            type_keys(driver, Keys.ESCAPE + Keys.BACKSPACE)
            wait_until("the closed list", lambda: not completion_labels(driver))


def measure_page(driver, keystrokes, log=print):
    """Returns (keydown-to-list ms, keydown-to-info ms), one of each per keystroke."""
    open_playground(driver)
    choose_language(driver, "C++", "int maxSubArray(")
    wait_until("cpp running", lambda: status_text(driver) == "✅cppRunning", timeout=30)
    put_cursor_after_line(driver, "return 0;")
    type_keys(driver, Keys.ENTER + "std::")
    warm_up(driver)
    wait_until("the closed list", lambda: not completion_labels(driver))
    driver.execute_script(_INSTRUMENT)

    to_list, to_info = [], []
    for i in range(keystrokes):
        _arm(driver, "list")
        type_keys(driver, LETTERS[i % len(LETTERS)])
        to_list.append(_result(driver, f"the list after keystroke {i + 1}"))
        time.sleep(0.1)  # the list takes no keys for its first 75 ms
        _arm(driver, "info")
        type_keys(driver, Keys.DOWN)
        to_info.append(_result(driver, f"the information panel after keystroke {i + 1}"))
        driver.execute_script("window.__editorBench.phase = null;")
        type_keys(driver, Keys.ESCAPE + Keys.BACKSPACE)
        wait_until("the closed list", lambda: not completion_labels(driver), interval=0.01)
        if (i + 1) % 50 == 0:
            log(f"  {i + 1} keystrokes")
        time.sleep(0.02)
    return to_list, to_info
