"""The real program exits promptly while its clipboard and shortcut monitors still run."""
import os
import threading
import time

from harness_bridge import invoke


def test_program_exits_with_the_monitors_running(app):
    assert invoke(app.driver, "start_shortcuts_monitoring") == {"ok": None}
    assert invoke(app.driver, "start_clipboard_monitoring") == {"ok": None}
    app.wait_for_log(r"\[Shortcuts Monitor\] Successfully registered 16 shortcuts\n")
    pid = app.pid
    driver, app.driver = app.driver, None
    # Closing the session closes the window, which ends the program; it must not wait for anything.
    closer = threading.Thread(target=driver.quit, daemon=True)
    closer.start()
    deadline = time.monotonic() + 30
    gone = False
    while time.monotonic() < deadline and not gone:
        try:
            os.kill(pid, 0)
            gone = open(f"/proc/{pid}/stat").read().split(") ")[-1].startswith("Z")
        except (ProcessLookupError, FileNotFoundError):
            gone = True
        time.sleep(0.05)
    assert gone, "the program is still running 30 s after its window was closed"
    closer.join(10)
