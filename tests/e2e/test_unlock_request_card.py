"""The unlock request card in the real program: the testing executable's test-only page mounts it, signed in against
the fake interview service, and the test types and clicks as a candidate would."""
import base64
import json

from selenium.webdriver.common.by import By

from harness_pages import call_hook, open_test_page, wait_until

UUID = "2e4f6a8c-1b3d-4e5f-8a7b-9c0d1e2f3a4b"
EMAIL = "lin@example.org"
PENDING = "A request has already been submitted and is being reviewed by the hiring manager."


def claims(token):
    payload = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))


def card_page(testing_app_factory, fake):
    d = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake.base_url}).driver
    open_test_page(d, "unlock-request-card", group="unlockCard")
    token = call_hook(d, "unlockCard", "signIn", UUID, EMAIL)
    call_hook(d, "unlockCard", "show", {"interviewUuid": UUID, "unlockStatus": "none"})
    # React renders the card on its next turn.
    wait_until(lambda: [label(b) for b in submit_buttons(d)] == ["Submit Unlock Request"], what="the card")
    return d, token


def submit_buttons(d):
    return d.find_elements(By.XPATH, "//div[@role='dialog']//button[contains(., 'Unlock Request') or "
                                     "contains(., 'Request ') or contains(., 'Submitting')]")


def submit_button(d):
    [button] = submit_buttons(d)
    return button


def label(button):
    # The text as the page holds it: the card's parts fade in one after another (the button last, from 1 s to a
    # few seconds on a busy machine), and until then the driver counts them as not displayed and reads no text.
    return button.get_property("textContent")


def page_text(d):
    return d.execute_script("return document.body.innerText;")


def type_reason(d, text):
    field = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, "div[role='dialog'] textarea:not([aria-hidden])"),
                       what="the reason field")[0]
    field.send_keys(text)
    wait_until(lambda: f"{len(text)}/300" in page_text(d), what="the counter")


def test_the_card_sends_the_trimmed_reason_with_the_token_and_shows_success(testing_app_factory, fake_interview):
    d, token = card_page(testing_app_factory, fake_interview)
    assert claims(token)["interview_uuid"] == UUID
    type_reason(d, "  Laptop froze ")
    button = submit_button(d)
    assert button.is_enabled() and label(button) == "Submit Unlock Request"
    button.click()
    wait_until(lambda: "Request Submitted Successfully" in page_text(d), what="the success view")

    [sent] = [r for r in fake_interview.log("unlock_request") if r.method == "POST"]
    assert sent.path == f"/api/candidate/interviews/{UUID}/unlock-request"
    assert sent.json() == {"reason": "Laptop froze"}
    assert sent.headers["authorization"] == f"Bearer {token}"
    assert sent.headers["content-type"].startswith("application/json")
    assert call_hook(d, "unlockCard", "calls") == {"submitted": 1, "closed": 0}

    d.find_element(By.XPATH, "//button[normalize-space(.)='Close']").click()
    wait_until(lambda: call_hook(d, "unlockCard", "calls")["closed"] == 1, what="the close")


def test_a_pending_answer_leaves_the_button_disabled_with_the_pending_message(testing_app_factory, fake_interview):
    fake_interview.script("unlock_request",
                          {"status": 409, "body": {"error": "Unlock request already pending for this interview"}})
    d, _ = card_page(testing_app_factory, fake_interview)
    type_reason(d, "The power went out")
    submit_button(d).click()
    wait_until(lambda: PENDING in page_text(d), what="the pending message")

    button = submit_button(d)
    assert label(button) == "Submit Unlock Request"
    assert not button.is_enabled()
    assert "Request Submitted Successfully" not in page_text(d)
    assert call_hook(d, "unlockCard", "calls") == {"submitted": 0, "closed": 0}
    # A business answer: sent once, not repeated.
    assert len([r for r in fake_interview.log("unlock_request") if r.method == "POST"]) == 1
