"""The web interface's self-update in the testing executable, against a local TLS update server (the test-only
update settings): a newer release is offered with its notes as text, "Skip" removes the offer, and "Download Now"
fetches the package through the plugin's progress channel and offers the restart."""
import time

from selenium.webdriver.common.by import By

from plugin_fixtures import key, tls, update_server  # noqa: F401
from harness_wait import wait_until

NOTES = "<b>Faster</b> start-up\n<img src=x onerror=\"document.title='owned'\">Second line"
PACKAGE = b"talvoro-proctor 1.2.0\n" * 4096


def dialog(driver, element_id):
    return driver.execute_script("""
        const root = document.getElementById(arguments[0]);
        if (!root) return null;
        const notes = [...root.querySelectorAll('div')].find((d) => getComputedStyle(d).whiteSpace === 'pre-wrap');
        return {text: root.textContent, markup: root.querySelectorAll('b, img').length,
                notes: notes ? notes.textContent : null, zIndex: getComputedStyle(root).zIndex};
    """, element_id)


def test_a_newer_release_is_offered_with_its_notes_as_text_and_can_be_skipped_or_downloaded(
        testing_app_factory, update_server, tls, key):
    update_server.route("/updates/latest", body={"version": "1.2.0", "notes": NOTES, "date": "2025-06-01T12:00:00Z",
                                                 "url": update_server.url("/pkg"), "signature": key.sign(PACKAGE)})
    update_server.route("/pkg", body=PACKAGE)
    app = testing_app_factory(env={"TALVORO_TEST_UPDATE_ENDPOINT": update_server.url("/updates/latest"),
                                   "TALVORO_TEST_UPDATE_PUBKEY": key.pubkey, "TALVORO_TEST_CA_FILE": str(tls.ca_file)})
    d = app.driver

    offer = wait_until(lambda: dialog(d, "update-available-alert"), what="the update offer")
    assert "Update Available" in offer["text"]
    assert "A new update is available (v1.2.0). Do you want to download it now?" in offer["text"]
    assert offer["notes"] == NOTES and offer["markup"] == 0 and offer["zIndex"] == "10000"
    assert d.title == "Talvoro"
    d.find_element(By.ID, "skip-update-btn").click()
    wait_until(lambda: dialog(d, "update-available-alert") is None, what="the offer to go")
    assert update_server.requests_to("/pkg") == []

    # The next start of the interface offers it again.
    d.refresh()
    wait_until(lambda: dialog(d, "update-available-alert"), what="the second offer")
    d.execute_script("window.__updater = []; document.addEventListener('auto-updater', "
                     "(e) => window.__updater.push(e.detail));")
    d.find_element(By.ID, "download-update-btn").click()
    done = wait_until(lambda: dialog(d, "update-downloaded-alert"), what="the restart offer")
    assert "Update downloaded. The application will restart to apply the update." in done["text"]
    assert d.find_elements(By.CSS_SELECTOR, "#update-downloaded-alert button") == \
        d.find_elements(By.ID, "restart-now-btn")
    assert len(update_server.requests_to("/pkg")) == 1
    seen = d.execute_script("return window.__updater;")
    progress = [e["data"] for e in seen if e["type"] == "download-progress"]
    size = len(PACKAGE)
    assert progress[0] == {"downloadedBytes": 0, "totalBytes": size, "percentage": 0}
    assert progress[-1] == {"downloadedBytes": size, "totalBytes": size, "percentage": 100}
    assert [e["type"] for e in seen if e["type"] != "download-progress"] == ["update-downloaded"]
