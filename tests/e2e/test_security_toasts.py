"""The violation toast and the explanation dialog in the real program: the testing executable's test-only page
mounts both, signed in against the fake interview service; the test clicks and types as a candidate would."""
from selenium.webdriver.common.by import By

from harness_pages import call_hook, open_test_page, wait_dialog_settled, wait_until

UUID = "7c1e2d3f-4a5b-4c6d-8e7f-9a0b1c2d3e4f"
EMAIL = "ana@example.org"


def page_text(d):
    return d.execute_script("return document.body.innerText;")


def test_a_toast_explanation_is_sent_to_the_infraction_endpoint(testing_app_factory, fake_interview):
    d = testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url}).driver
    open_test_page(d, "security-toasts", group="securityToasts")
    token = call_hook(d, "securityToasts", "signIn", UUID, EMAIL)
    call_hook(d, "securityToasts", "violate", {"type": "prohibited_app", "timestamp": 1, "description": "Discord",
                                               "evidence": {}, "blocked": False, "violationId": "viol_1_e2e"})
    wait_until(lambda: "Unauthorized application detected" in page_text(d), what="the toast")
    d.find_element(By.XPATH, "//button[normalize-space()='Add explanation']").click()
    field = wait_until(lambda: d.find_elements(By.CSS_SELECTOR, "div[role='dialog'] textarea:not([aria-hidden])"),
                       what="the explanation field")[0]
    field.send_keys("Discord starts with the desktop")
    wait_until(lambda: "31/150" in page_text(d), what="the counter")
    wait_dialog_settled(d)
    d.find_element(By.XPATH, "//div[@role='dialog']//button[normalize-space()='Submit']").click()
    wait_until(lambda: "Explanation submitted successfully" in page_text(d), what="the success notice")
    [put] = fake_interview.log("explanation")
    assert (put.method, put.path) == ("PUT", "/infractions/viol_1_e2e/explanation")
    assert put.headers["authorization"] == "Bearer " + token
    assert put.headers["x-correlation-id"].startswith("client-")
    body = put.json()
    assert body["explanation"] == "Discord starts with the desktop"
    assert body["interview_uuid"] == UUID
    assert isinstance(body["timestamp"], int)
