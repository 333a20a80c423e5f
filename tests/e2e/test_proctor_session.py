"""The proctor session's stream-loss lock in the real program, at its real periods (2 s health check, 5 s recovery
grace): the testing executable's test-only page runs the session, and the test stops and restarts the recording
through the page's test hooks. This is the slow test of the lock; the fast cases are the web unit tests.

"switch" watches a flag of the page in place of the recording (the same state the recording service answers);
"recording" watches the screen recording service itself, and is skipped while the build carries none."""
import time

import pytest

from harness_pages import call_hook, open_test_page, wait_until

UUID = "7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"
SCREEN_LOSS = "Screen sharing was stopped. Interview integrity requires continuous screen recording."


def events(d, name, since=0):
    return [e for e in call_hook(d, "proctor", "events") if e["name"] == name and e["at"] >= since]


def detail(event):
    """The event's detail, its timestamp checked against when the page saw it (the logging between takes a ms)."""
    found = dict(event["detail"])
    assert 0 <= event["at"] - found.pop("timestamp") <= 100, event
    return found


@pytest.mark.parametrize("source", ["switch", "recording"])
def test_a_lost_recording_locks_after_the_grace_and_its_return_unlocks(testing_app_factory, source):
    d = testing_app_factory().driver
    open_test_page(d, "proctor-session", group="proctor", query="" if source == "recording" else "?recording=switch")
    if not call_hook(d, "proctor", "recordingAvailable"):
        pytest.skip("this build carries no screen recording service")

    call_hook(d, "proctor", "startRecording")
    call_hook(d, "proctor", "startSession", UUID)
    call_hook(d, "proctor", "markRecordingStarted")
    time.sleep(2.5)  # a health check has seen the recording run
    assert call_hook(d, "proctor", "events") == []

    stopped = call_hook(d, "proctor", "stopRecording")
    [lock, *_] = wait_until(lambda: events(d, "interviewLocked"), timeout=15, what="the lock")
    assert 5000 <= lock["at"] - stopped <= 10000, lock["at"] - stopped
    assert detail(lock) == {"interviewUuid": UUID, "reason": SCREEN_LOSS}
    [first_loss, *_] = events(d, "streamLoss")
    assert detail(first_loss) == {"interviewUuid": UUID, "streamType": "screen", "cameraActive": True,
                                  "screenActive": True}
    assert lock["at"] - first_loss["at"] >= 5000

    restarted = call_hook(d, "proctor", "startRecording")
    [unlock] = wait_until(lambda: events(d, "interviewUnlocked"), timeout=8, what="the unlock")
    assert unlock["at"] - restarted <= 4000, unlock["at"] - restarted
    assert detail(unlock) == {"interviewUuid": UUID, "previousReason": SCREEN_LOSS}

    # Losses handled just before the restart still have their 5 s timers running: they find the recording back.
    time.sleep(6)
    assert events(d, "interviewLocked", since=unlock["at"]) == []
    assert events(d, "interviewUnlocked", since=unlock["at"] + 1) == []
    call_hook(d, "proctor", "stopSession")
