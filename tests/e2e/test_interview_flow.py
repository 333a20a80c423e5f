"""The interview in the real app against the fake interview service, as a candidate goes through it: signed in,
set up, two questions answered, a focus loss on the way, the finish; and a restart after a submission. The
testing executable runs with mock cameras; the fake mints real tokens and keeps what it receives."""
import json
import os
import re
import signal
import subprocess
import time

import pytest

from interview_driver import (NATIVE_MONITOR_STARTS, NATIVE_MONITOR_STOPS, click, editor_text,
                              focus_window, page_text, pass_set_up, requests, sign_in, start_app, storage_lengths,
                              type_answer, wait_until)
from test_web_sign_in import KEYRING_ENTRY, jwt_claims, secret_tool

WHOLE_UUID = "3f6a9c2e-5b1d-4e7f-8a0b-2c4d6e8f0a1b"
RESTART_UUID = "8e1d4b7a-2c5f-4a9e-b3d6-1f0e2d4c6b8a"
NEXT = "Next Question →"
FINISH = "Finish Interview"
EBML_MAGIC = bytes.fromhex("1A45DFA3")
CLUSTER_ID = bytes.fromhex("1F43B675")


def logged(fake, endpoint, predicate=lambda r: True):
    return [r for r in fake.log(endpoint) if predicate(r)]


def body(r):
    return r.json() or {}


def meta(r):
    return body(r).get("metadata") or {}


def wait_for(fake, what, endpoint, predicate=lambda r: True, timeout=30.0):
    return wait_until(f"{what} at the fake", lambda: logged(fake, endpoint, predicate), timeout=timeout)


def decoded_frames(path):
    """The frames GStreamer decodes from a WebM file, or None when the pipeline fails. A file of headers alone
    also ends the pipeline with status 0 (measured here): only frames tell a recording."""
    run = subprocess.run(["gst-launch-1.0", "-v", "filesrc", f"location={path}", "!", "matroskademux", "!", "vp8dec",
                          "!", "fakesink", "silent=false"], capture_output=True, text=True, timeout=120)
    return run.stdout.count("last-message = chain") if run.returncode == 0 else None


# ---- the request order --------------------------------------------------------------------------------------

def _is(endpoint, predicate=lambda r: True):
    return lambda r: r.endpoint == endpoint and predicate(r)


def check_order(seq, uuid, first_text, second_text):
    """The requests of one whole interview, in the order the finish and the question flow promise."""
    seq = list(seq)
    view = lambda q: _is("view_question", lambda r: body(r).get("question_id") == q)  # noqa: E731
    presign = lambda p: _is("presigned_url", p)  # noqa: E731
    # Photos and violation screenshots alike are JPEG pictures.
    photo_presign = presign(lambda r: body(r).get("contentType") == "image/jpeg")
    reason = lambda why: _is("infractions", lambda r: meta(r).get("captureReason") == why)  # noqa: E731

    def take(match, what):
        assert seq, f"expected {what}, nothing more arrived"
        assert match(seq[0]), f"expected {what}, got: {seq[0].summary()}"
        return seq.pop(0)

    def take_group(matchers, what):
        """`matchers` in any order among themselves, each a run of requests that keep their own order."""
        runs = [list(run) for run in matchers]
        while any(runs):
            assert seq, f"expected the rest of {what}"
            head = next((run for run in runs if run and run[0][0](seq[0])), None)
            assert head is not None, f"expected one of {what}, got: {seq[0].summary()}"
            head.pop(0)
            seq.pop(0)

    take(_is("authenticate"), "POST authenticate")
    take(_is("start_put", lambda r: r.status == 200), "PUT start (200)")
    take(_is("start_put", lambda r: r.status == 409), "PUT start (409)")
    take_group([
        [(view("q1"), "view q1")],
        [(_is("proctor_create"), "POST proctor")],
        [(photo_presign, "the start photo's presign"), (_is("object_put"), "its object"),
         (reason("interview_start"), "its registration")],
    ], "the start: view q1, the proctor session, the start photo")
    take(_is("answers", lambda r: body(r).get("question_id") == "q1" and body(r).get("content") == first_text),
         "POST answers q1 with its text")
    take(view("q2"), "POST view-question q2")
    take(photo_presign, "the violation screenshot's presign")
    take(_is("object_put"), "the screenshot object")
    take(_is("infractions", lambda r: body(r).get("type") == "screenshot_upload"
                                      and re.fullmatch(r"viol_\d+_[0-9a-z]+", meta(r).get("violation_id", ""))),
         "the screenshot's registration")
    take(_is("proctor_update", lambda r: [e.get("type") for e in body(r).get("security_events", [])
                                          ].count("window_focus_lost") == 1), "PUT proctor with the focus loss")
    take(_is("answers", lambda r: body(r).get("question_id") == "q2" and body(r).get("content") == second_text
                                  and meta(r).get("final_submission") == "true"), "POST answers q2 (final) with its text")
    take(photo_presign, "the end photo's presign")
    # The end photo's object and registration may come any time before the closing PUT.
    end_photo = [r for r in seq if r.endpoint == "object_put" and "image/jpeg" in r.headers.get("content-type", "")]
    end_photo += [r for r in seq if r.endpoint == "infractions" and meta(r).get("captureReason") == "interview_end"]
    assert len(end_photo) == 2, [r.summary() for r in end_photo]
    closing_at = next(i for i, r in enumerate(seq) if r.endpoint == "proctor_update" and body(r).get("is_active") is False)
    assert all(seq.index(r) < closing_at for r in end_photo)
    seq = [r for r in seq if r not in end_photo]
    take(_is("finish"), "PUT finish")
    video = take(presign(lambda r: body(r) == {"filename": f"interview_{uuid}_complete.webm",
                                               "contentType": "video/webm", "evidenceType": "video"}),
                 "the final video's presign")
    stored = take(_is("object_put", lambda r: r.headers.get("content-type") == "video/webm"), "the video object")
    # The object's key names the evidence the fake issued: evidence/{uuid}/{evidence id}/{file name}.
    evidence_id = stored.params["key"].split("/")[2]
    amz = {k: v for k, v in stored.headers.items() if k.startswith("x-amz-meta-")}
    assert amz == {"x-amz-meta-interview-uuid": uuid, "x-amz-meta-evidence-id": evidence_id,
                   "x-amz-meta-evidence-type": "video", "x-amz-meta-uploaded-at": amz.get("x-amz-meta-uploaded-at"),
                   "x-amz-meta-ttl-days": "30"}, amz
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT[\d:.]+Z", amz["x-amz-meta-uploaded-at"])
    assert video.params["uuid"] == uuid
    take(_is("infractions", lambda r: body(r).get("type") == "video_recording"
                                      and meta(r).get("recordingType") == "final_video"), "the video's registration")
    take(_is("proctor_update", lambda r: body(r).get("is_active") is False), "the closing PUT proctor")
    assert seq == [], "after the closing PUT: " + "; ".join(r.summary() for r in seq)
    return stored



def check_headers(seq, token):
    for r in seq:
        if r.endpoint in ("authenticate", "object_put"):
            assert "authorization" not in r.headers and "x-correlation-id" not in r.headers, r.summary()
        else:
            assert r.headers.get("authorization") == f"Bearer {token}", r.summary()
            assert re.fullmatch(r"client-\d+-[a-z0-9]+", r.headers.get("x-correlation-id", "")), r.summary()


def keyring_lookup():
    return secret_tool("lookup", *KEYRING_ENTRY)


# ---- the tests ----------------------------------------------------------------------------------------------

@pytest.mark.skipif(subprocess.run(["which", "xlogo"], capture_output=True).returncode != 0,
                    reason="xlogo is not installed (x11-apps; scripts/setup.sh)")
def test_a_whole_interview_from_sign_in_to_the_completed_step(testing_app_factory, fake_interview, tmp_path):
    fake, uuid = fake_interview, WHOLE_UUID
    app = start_app(testing_app_factory, fake)
    d = app.driver

    sign_in(app, fake, uuid)
    [auth] = logged(fake, "authenticate")
    assert [r.status for r in logged(fake, "start_put")] == [200]
    mark = app.log_mark()
    pass_set_up(app)

    for line in NATIVE_MONITOR_STARTS:
        app.wait_for_log(re.escape(line), timeout=30, after=mark)
    # The set-up step's screen preview may have started the capture loop already.
    app.wait_for_log(re.escape("[CAPTURE] Starting automatic capture for "), timeout=30)
    wait_for(fake, "the proctor session", "proctor_create")
    wait_for(fake, "the start photo's registration", "infractions", lambda r: meta(r).get("captureReason") == "interview_start")
    assert [r.status for r in logged(fake, "start_put")] == [200, 409]

    first, second = "first answer in plain words", "second answer also plain"
    type_answer(app, first)
    click(app, NEXT)
    wait_for(fake, "the first answer", "answers")
    wait_for(fake, "the second view", "view_question", lambda r: body(r).get("question_id") == "q2")
    type_answer(app, second)

    # Another window takes the focus for 3 s.
    mine = app.window()
    other = subprocess.Popen(["xlogo"])
    try:
        logo = wait_until("the xlogo window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--classname", "^xlogo$"], capture_output=True, text=True,
            timeout=30).stdout.split())[-1]
        subprocess.run(["xdotool", "windowactivate", "--sync", logo], check=True, timeout=30)
        time.sleep(3)
        focus_window(app, mine)
    finally:
        other.kill()
        other.wait()
    wait_until("the focus-loss toast", lambda: "Interview window lost focus" in page_text(d))
    wait_for(fake, "the violation's proctor update", "proctor_update",
             lambda r: "window_focus_lost" in json.dumps(body(r).get("security_events", [])))
    wait_for(fake, "the screenshot's registration", "infractions", lambda r: body(r).get("type") == "screenshot_upload")

    found = keyring_lookup()
    assert found.returncode == 0, found.stderr
    token = json.loads(found.stdout)["token"]
    # The token the fake minted for this sign-in, with the request's claims.
    claims = jwt_claims(token)
    assert {k: claims[k] for k in ("interview_uuid", "candidate_email", "device_fingerprint")} == auth.json()
    local, session = storage_lengths(d)
    assert local > 0 and session > 0

    mark = app.log_mark()
    click(app, FINISH)
    wait_until("Interview Complete!", lambda: "Interview Complete!" in page_text(d), timeout=90)
    # The clean-up goes on behind the completed step: its second wait, then the token and both storages.
    wait_until("both storages emptied", lambda: storage_lengths(d) == [0, 0], timeout=20)
    time.sleep(5)
    assert storage_lengths(d) == [0, 0]
    assert keyring_lookup().returncode != 0
    for line in NATIVE_MONITOR_STOPS:
        app.wait_for_log(re.escape(line), timeout=15, after=mark)

    seq = requests(fake)
    print("\n--- the fake's requests (preflights left out) ---\n" + "\n".join(fake.request_list()))
    check_headers(seq, token)
    stored = check_order(seq, uuid, first, second)
    video = fake.objects()[stored.params["key"]].body
    assert video[:4] == EBML_MAGIC
    (tmp_path / "final.webm").write_bytes(video)
    assert decoded_frames(tmp_path / "final.webm") > 0
    # The check tells a playable file from its headers alone.
    (tmp_path / "headers.webm").write_bytes(video[:video.index(CLUSTER_ID)])
    assert decoded_frames(tmp_path / "headers.webm") == 0


def test_after_a_restart_a_submitted_answer_comes_back_and_is_sent_again(testing_app_factory, fake_interview):
    fake, uuid = fake_interview, RESTART_UUID
    app = start_app(testing_app_factory, fake)
    sign_in(app, fake, uuid)
    pass_set_up(app)
    type_answer(app, "kept across the restart")
    click(app, NEXT)
    [first] = wait_for(fake, "the first answer", "answers")
    assert body(first)["content"] == "kept across the restart"
    wait_until("the draft of the submitted answer", lambda: app.driver.execute_script(
        "return localStorage.getItem(arguments[0]);", f"interview_draft_{uuid}_q1"))

    os.kill(app.pid, signal.SIGKILL)
    wait_until("the killed app to be gone", lambda: not app.alive())
    app.quit()

    again = start_app(testing_app_factory, fake, clear_keyring=False)
    sign_in(again, fake, uuid)
    pass_set_up(again)
    d = again.driver
    wait_until("question 1 with its submitted text", lambda: "kept across the restart" in editor_text(d))
    assert "Draft Restored" in page_text(d)
    before = len(logged(fake, "answers"))
    click(again, NEXT)
    wait_until("the second submission", lambda: len(logged(fake, "answers")) > before)
    resent = logged(fake, "answers")[before]
    assert (body(resent)["question_id"], body(resent)["content"]) == ("q1", "kept across the restart")
