"""The file-system monitor in the real program: a change in a watched folder reaches the page as events."""
from harness_bridge import invoke, invoke_ok, listen, wait_for_event


def test_changes_in_a_watched_folder_reach_the_page_and_stop_ends_them(app, tmp_path):
    watched = tmp_path / "watched"
    (watched / "sub").mkdir(parents=True)
    listen(app.driver, "filesystem-violation")
    listen(app.driver, "securityViolation")

    assert invoke_ok(app.driver, "start_file_system_monitoring", {"customPaths": [str(watched)]}) is None
    assert invoke_ok(app.driver, "is_file_system_monitoring_active") is True
    # Not seen: the watch is not recursive.
    (watched / "sub" / "hidden.txt").write_text("x")
    # Created, then written: a creation and a modification.
    (watched / "answer.txt").write_text("42")

    mine = lambda p: p["file_name"] == "answer.txt"  # noqa: E731
    created, modified = wait_for_event(app.driver, "filesystem-violation", mine, count=2)
    # (Key order is checked by the unit tests: WebDriver hands objects over with keys of its own order.)
    assert set(created) == {"timestamp", "event_type", "file_path", "file_name", "file_size", "violation_type",
                            "description"}
    assert (created["event_type"], created["violation_type"], created["description"]) == (
        "create", "file_created", "File created during interview: answer.txt")
    assert created["file_path"] == str(watched / "answer.txt")
    assert (modified["event_type"], modified["file_size"]) == ("modify", 2)

    security = wait_for_event(app.driver, "securityViolation", lambda p: p["evidence"]["file_name"] == "answer.txt",
                              count=2)[0]
    assert security == {"blocked": False, "description": created["description"],
                        "evidence": {"event_type": "create", "file_name": "answer.txt",
                                     "file_path": created["file_path"], "file_size": created["file_size"]},
                        "timestamp": created["timestamp"], "type": "file_system_change"}
    app.wait_for_log(r"\[FileSystem Monitor\] 🚨 VIOLATION: create - answer\.txt")

    stats = invoke_ok(app.driver, "get_file_system_stats")
    assert (stats["monitoring_active"], stats["watched_paths"], stats["total_events"], stats["violations_count"]) == (
        True, [str(watched)], 2, 2)

    assert invoke_ok(app.driver, "stop_file_system_monitoring") is None
    app.wait_for_log(r"\[FileSystem Monitor\] Event processing stopped")
    assert invoke_ok(app.driver, "is_file_system_monitoring_active") is False
    (watched / "late.txt").write_text("late")
    assert invoke_ok(app.driver, "get_file_system_stats")["total_events"] == 2

    assert invoke(app.driver, "start_file_system_monitoring", {"customPaths": [1]}) == {
        "err": "invalid args `customPaths` for command `start_file_system_monitoring`: invalid type: integer `1`, "
               "expected a string"}
