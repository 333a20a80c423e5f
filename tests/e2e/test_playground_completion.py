"""The practice playground in the real app: the candidate's keystrokes reach real language servers through the
app's WebSocket proxy, and their completions come back into the editor. clangd first (its first parse takes
a while), then the TypeScript server, then clangd again on a new connection to the server that kept running."""
import time

import pytest
from selenium.webdriver.common.keys import Keys

from playground_driver import (choose_language, completion_labels, editor_text, open_playground,
                               put_cursor_after_line, require_playground_parts, status_text, type_keys,
                               wait_for_completion, wait_until)


def _accept(driver, position):
    # The list opens with no option selected: Down to the option, Enter takes it. The editor ignores both keys
    # for 75 ms after the list opens (so that a key meant for the text does not pick an option).
    time.sleep(0.2)
    type_keys(driver, Keys.DOWN * position + Keys.ENTER)
    wait_until("the closed completion list", lambda: not completion_labels(driver))


def _complete_std_vector(driver, timeout):
    put_cursor_after_line(driver, "return 0;")
    type_keys(driver, Keys.ENTER + "std::vec")
    position = wait_for_completion(driver, "vector", timeout=timeout)
    _accept(driver, position)
    wait_until("std::vector in the text", lambda: "std::vector" in editor_text(driver).split("return 0;")[1])


def test_completion_from_clangd_then_typescript_then_clangd_again(app):
    driver = app.driver
    missing = require_playground_parts(driver)
    if missing:
        pytest.skip(missing)
    open_playground(driver)

    choose_language(driver, "C++", "int maxSubArray(")
    wait_until("cpp running", lambda: status_text(driver) == "✅cppRunning", timeout=20)
    _complete_std_vector(driver, timeout=15)  # the first parse of <iostream> and friends

    choose_language(driver, "TypeScript", "interface User {")
    # Its start counts as done (and is logged) only once the manager's wait after connecting has passed; a switch
    # back before then abandons it.
    wait_until("typescript running", lambda: status_text(driver) == "✅typescriptRunning", timeout=30)
    put_cursor_after_line(driver, "function greetUser(user: User): string {")
    type_keys(driver, Keys.ENTER + "user.")
    wait_for_completion(driver, "name", timeout=30)
    assert "age" in [l.strip() for l in completion_labels(driver)]
    type_keys(driver, Keys.ESCAPE)

    choose_language(driver, "C++", "int maxSubArray(")
    wait_until("cpp running again", lambda: status_text(driver) == "✅cppRunning", timeout=20)
    _complete_std_vector(driver, timeout=15)

    log = app.log_text()
    assert "[Simple LSP Manager] ✅ cpp server running" in log
    assert "[Simple LSP Manager] ✅ typescript server running" in log
