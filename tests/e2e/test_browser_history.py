"""The browser-history scanner in the real program, over a fixture home folder made here with sqlite3."""
import sqlite3
import time

from harness_bridge import invoke, invoke_ok

CHROME_EPOCH_OFFSET_US = 11_644_473_600_000_000


def _chrome_history(profile, visits):
    profile.mkdir(parents=True)
    db = sqlite3.connect(profile / "History")
    db.execute("CREATE TABLE urls(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
               "visit_count INTEGER DEFAULT 0 NOT NULL, last_visit_time INTEGER NOT NULL)")
    db.executemany("INSERT INTO urls(url, title, visit_count, last_visit_time) VALUES(?, ?, ?, ?)", visits)
    db.commit()
    db.close()


def _firefox_places(profile, visits):
    profile.mkdir(parents=True)
    db = sqlite3.connect(profile / "places.sqlite")
    db.execute("PRAGMA journal_mode=WAL")
    db.execute("CREATE TABLE moz_places(id INTEGER PRIMARY KEY, url LONGVARCHAR, title LONGVARCHAR, "
               "visit_count INTEGER DEFAULT 0, last_visit_date INTEGER)")
    db.executemany("INSERT INTO moz_places(url, title, visit_count, last_visit_date) VALUES(?, ?, ?, ?)", visits)
    db.commit()
    db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
    db.close()


def test_history_of_both_browsers_newest_first_with_suspicious_visits(app_factory, tmp_path):
    home, tmp = tmp_path / "home", tmp_path / "tmp"
    tmp.mkdir()
    now = int(time.time())
    chrome = lambda ago: (now - ago) * 1_000_000 + CHROME_EPOCH_OFFSET_US  # noqa: E731
    _chrome_history(home / ".config/google-chrome/Default", [
        ("https://leetcode.com/problems/two-sum", "LeetCode", 4, chrome(2 * 3600)),
        ("https://example.com/", "Robert'); DROP TABLE urls;--", 1, chrome(600)),
        ("https://old.example.com/", "Old", 1, chrome(30 * 3600)),
    ])
    _firefox_places(home / ".mozilla/firefox/x.default-release", [
        ("https://chatgpt.com/", None, 2, (now - 60) * 1_000_000),
    ])
    app = app_factory(env={"HOME": str(home), "TMPDIR": str(tmp)})

    scan = invoke_ok(app.driver, "scan_browser_history", {"hoursBack": 24})
    # (Key order is checked by the unit tests: WebDriver hands objects over with keys of its own order.)
    assert set(scan) == {"history", "bookmarks", "scan_timestamp", "browsers_found"}
    assert scan["history"] == [
        {"url": "https://chatgpt.com/", "title": "", "visit_count": 2, "last_visit_time": now - 60,
         "browser": "Firefox"},
        {"url": "https://example.com/", "title": "Robert'); DROP TABLE urls;--", "visit_count": 1,
         "last_visit_time": now - 600, "browser": "Chrome"},
        {"url": "https://leetcode.com/problems/two-sum", "title": "LeetCode", "visit_count": 4,
         "last_visit_time": now - 7200, "browser": "Chrome"},
    ]
    assert (scan["bookmarks"], scan["browsers_found"]) == ([], ["Chrome", "Firefox"])

    suspicious = invoke_ok(app.driver, "check_suspicious_browser_activity", {"hoursBack": 6})
    assert [e["url"] for e in suspicious] == ["https://chatgpt.com/", "https://leetcode.com/problems/two-sum"]
    app.wait_for_log(r"\[Browser Scanner\] Found 2 suspicious browser activities")

    stats = invoke_ok(app.driver, "get_browser_stats", {})
    assert {k: stats[k] for k in ("total_history_entries", "total_bookmarks", "browsers_scanned",
                                  "suspicious_entries")} == {
        "total_history_entries": 3, "total_bookmarks": 0, "browsers_scanned": ["Chrome", "Firefox"],
        "suspicious_entries": 2}
    # The scans' private copies are gone again.
    assert [p.name for p in tmp.iterdir() if p.name.startswith("talvoro-history-")] == []

    assert invoke(app.driver, "get_browser_stats", {"hoursBack": "24"}) == {
        "err": "invalid args `hoursBack` for command `get_browser_stats`: invalid type: string \"24\", expected i64"}
