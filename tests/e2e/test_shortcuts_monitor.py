"""The global-shortcut monitor of the real program: presses sent with xdotool reach the page as events."""
import subprocess

from harness_bridge import events, invoke, listen, wait_for_event


def press(keys):
    subprocess.run(["xdotool", "key", *keys.split()], check=True, timeout=30)


def test_presses_reach_the_page_by_name(app):
    listen(app.driver, "shortcut-violation")
    listen(app.driver, "securityViolation")
    mark = app.log_mark()
    assert invoke(app.driver, "start_shortcuts_monitoring") == {"ok": None}
    app.wait_for_log(r"  ❌ Win\+Tab - .*\n", after=mark)
    app.wait_for_log(r"\[Shortcuts Monitor\] Successfully registered 16 shortcuts\n", after=mark)
    assert "Win+Tab" not in invoke(app.driver, "get_registered_shortcuts")["ok"]

    # Num Lock lit for the second round: the grab holds all the same.
    presses = [("alt+Tab", "Alt+Tab"), ("super+Tab", "Cmd+Tab"), ("ctrl+alt+Delete", "Ctrl+Alt+Del")]
    for lock in ("", "Num_Lock"):
        if lock:
            press(lock)
        for keys, name in presses:
            before = len(events(app.driver, "shortcut-violation"))
            press(keys)
            own = wait_for_event(app.driver, "shortcut-violation", count=before + 1, timeout=20)[before]
            shared = wait_for_event(app.driver, "securityViolation", count=before + 1, timeout=20)[before]
            description = f"Prohibited shortcut detected: {name}"
            assert own == {"timestamp": own["timestamp"], "shortcut_name": name, "modifiers": [], "key": "",
                           "violation_type": "global_shortcut_pressed", "description": description}
            assert shared["type"] == "global_shortcut_detected"
            assert (shared["timestamp"], shared["description"], shared["blocked"]) == (own["timestamp"],
                                                                                       description, False)
            assert shared["evidence"]["shortcut_name"] == name
            assert shared["evidence"]["security_risk"] == "task_switching_attempt"
            assert isinstance(shared["evidence"]["hotkey_id"], int)
        if lock:
            press(lock)
    stats = invoke(app.driver, "get_shortcuts_stats")["ok"]
    assert (stats["total_detections"], stats["violations_count"]) == (6, 6)
    assert len(events(app.driver, "shortcut-violation")) == 6

    assert invoke(app.driver, "stop_shortcuts_monitoring") == {"ok": None}
    app.wait_for_log(r"\[Shortcuts Monitor\] Global shortcuts monitoring stopped\n", after=mark)
    app.wait_for_log(r"\[Shortcuts Monitor\] Event monitoring stopped\n", timeout=15, after=mark)
    assert invoke(app.driver, "get_registered_shortcuts") == {"ok": []}
