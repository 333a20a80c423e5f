"""The clipboard monitor of the real program: xclip owns the desktop's clipboard, the page gets the events."""
import hashlib
import subprocess
import time

from harness_bridge import events, invoke, listen, wait_for_event


def xclip_output():
    """(found text, bytes) of `xclip -o` for the clipboard."""
    out = subprocess.run(["xclip", "-selection", "clipboard", "-o"], capture_output=True, timeout=30)
    return out.returncode == 0, out.stdout


class XclipOwner:
    """xclip in the foreground as the clipboard's owner, so that its process id is ours to kill."""

    def __init__(self, text: bytes):
        self.proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text)
        self.proc.stdin.close()
        deadline = time.monotonic() + 30
        while xclip_output() != (True, text):
            assert time.monotonic() < deadline, "xclip did not take the clipboard"
            time.sleep(0.02)

    def kill(self):
        self.proc.kill()
        self.proc.wait()


def wait_changes(app, n, timeout=20.0):
    deadline = time.monotonic() + timeout
    while True:
        stats = invoke(app.driver, "get_clipboard_stats")["ok"]
        if stats["total_changes"] == n:
            return stats
        assert time.monotonic() < deadline, f"total_changes did not reach {n}: {stats}"
        time.sleep(0.05)


def test_changes_reach_the_page_from_the_second_on(app):
    owners = [XclipOwner(b"hello")]
    hello = hashlib.sha256(b"hello").hexdigest()
    assert invoke(app.driver, "get_current_clipboard_hash") == {"ok": hello}
    listen(app.driver, "clipboard-violation")
    listen(app.driver, "securityViolation")
    mark = app.log_mark()
    assert invoke(app.driver, "start_clipboard_monitoring") == {"ok": None}
    app.wait_for_log(r"\[Clipboard Monitor\] Baseline established with hash: 2cf24dba\n", after=mark)

    owners.append(XclipOwner(b"other text"))
    wait_changes(app, 1)
    assert events(app.driver, "clipboard-violation") == []

    owners.append(XclipOwner("h\u00e9llo".encode()))
    [own] = wait_for_event(app.driver, "clipboard-violation", timeout=20)
    [shared] = wait_for_event(app.driver, "securityViolation", timeout=20)
    digest = hashlib.sha256("h\u00e9llo".encode()).hexdigest()
    description = "Clipboard content changed during interview (6 characters)"
    assert own == {"timestamp": own["timestamp"], "content_hash": digest, "content_length": 6,
                   "violation_type": "clipboard_changed", "description": description}
    assert shared == {"type": "clipboard_access", "timestamp": own["timestamp"], "description": description,
                      "evidence": {"content_hash": digest, "content_length": 6, "change_detected": True},
                      "blocked": False}
    app.wait_for_log(rf"\[Clipboard Monitor\] 🚨 VIOLATION: Clipboard content changed - 6 chars, hash: "
                     rf"{digest[:8]}\n", after=mark)

    # An owner that has gone leaves no text: counted, never reported.
    owners[-1].kill()
    wait_changes(app, 3)
    assert invoke(app.driver, "get_current_clipboard_hash") == {"ok": ""}

    owners.append(XclipOwner(b"to be cleared"))
    wait_for_event(app.driver, "clipboard-violation", count=2, timeout=20)
    assert invoke(app.driver, "clear_clipboard") == {"ok": None}
    assert xclip_output()[0] is False
    stats = wait_changes(app, 5)
    assert (stats["monitoring_active"], stats["violations_count"], stats["current_content_hash"]) == (True, 2, "")
    assert len(events(app.driver, "clipboard-violation")) == 2
    assert len(events(app.driver, "securityViolation")) == 2

    assert invoke(app.driver, "stop_clipboard_monitoring") == {"ok": None}
    assert invoke(app.driver, "is_clipboard_monitoring_active") == {"ok": False}
    app.wait_for_log(r"\[Clipboard Monitor\] Clipboard monitoring stopped\n", after=mark)
    app.wait_for_log(r"\[Clipboard Monitor\] Monitoring stopped\n", timeout=15, after=mark)
    for owner in owners:
        owner.kill()
