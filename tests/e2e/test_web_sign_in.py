"""The sign-in screen in the testing executable against the fake interview service: typed through WebDriver, the
token in the desktop keyring, the user record in session storage, the interview route; the webview's own field
validation; a refused access code; the development sign-in only where the page settings switch it on."""
import base64
import json
import re
import subprocess
import time

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from harness_wait import wait_until

UUID = "5b7d9c2e-1f3a-4b6c-8d9e-0a1b2c3d4e5f"
EMAIL = "ada@example.org"
NAME = "Ada Lovelace"
KEYRING_ENTRY = ["service", "TalvoroProctor", "account", "jwt_token"]
# Any update check stays on loopback, whatever key the build names.
NO_UPDATES = {"TALVORO_TEST_UPDATE_ENDPOINT": "https://127.0.0.1:9/updates/latest"}

FORM = 'form[aria-label="Sign in"]'
SUBMIT = 'button[aria-label="Begin proctored interview session"]'

# The form is up once its entrance animations have run (the fields slide in over about 3 s).
ENTERED_JS = f"""
const form = document.querySelector('{FORM}');
return !!form && form.getAnimations({{subtree: true}}).every(
    (a) => a.playState === 'finished' || a.effect.getTiming().iterations === Infinity);
"""


def secret_tool(*args):
    return subprocess.run(["secret-tool", *args], capture_output=True, text=True, timeout=30)


def keyring_record():
    found = secret_tool("lookup", *KEYRING_ENTRY)
    return json.loads(found.stdout) if found.returncode == 0 and found.stdout.strip() else None


def jwt_claims(token):
    payload = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))


def start(testing_app_factory, fake, args=(), wait_for_form=True, **env):
    secret_tool("clear", *KEYRING_ENTRY)
    app = testing_app_factory(args=args, env={"TALVORO_TEST_API_BASE_URL": fake.base_url, **NO_UPDATES, **env})
    if wait_for_form:
        wait_until(lambda: app.driver.execute_script(ENTERED_JS), what="the sign-in form")
    return app


def field(driver, name):
    return driver.find_element(By.CSS_SELECTOR, f'{FORM} input[name="{name}"]')


def fill_in(driver, email, name=NAME, code=UUID):
    for key, value in (("email", email), ("name", name), ("inviteCode", code)):
        # Typed over whatever is there, as a person would: React does not see WebDriver's clear(). Each call
        # releases its modifier at its end, so Control is down only for the "a".
        element = field(driver, key)
        element.send_keys(Keys.CONTROL, "a")
        element.send_keys(Keys.BACKSPACE)
        element.send_keys(value)
        assert element.get_attribute("value") == value, key
    consent = driver.find_element(By.CSS_SELECTOR, f'{FORM} input[type="checkbox"]')
    if not consent.is_selected():
        consent.click()


def session_item(driver, key):
    return driver.execute_script("return sessionStorage.getItem(arguments[0]);", key)


def requests(fake):
    return [r for r in fake.log() if r.endpoint != "preflight"]


def alert_text(driver):
    return driver.execute_script("const a = document.querySelector('[role=alert]'); return a && a.textContent;")


def signed_in(driver):
    # The interview route replaced the sign-in screen (whatever that route shows first).
    return driver.execute_script(
        f"return !document.querySelector('{FORM}') && document.getElementById('root').childElementCount > 0;")


def test_a_candidate_signs_in_and_the_token_lands_in_the_keyring(testing_app_factory, fake_interview):
    app = start(testing_app_factory, fake_interview)
    d = app.driver

    # An e-mail without its at sign: the webview's own validation keeps the form from being sent.
    fill_in(d, "ada.example.org")
    d.find_element(By.CSS_SELECTOR, SUBMIT).click()
    time.sleep(1.0)
    assert d.execute_script("return arguments[0].validity.typeMismatch;", field(d, "email")) is True
    assert requests(fake_interview) == []

    fill_in(d, EMAIL)
    d.find_element(By.CSS_SELECTOR, SUBMIT).click()
    wait_until(lambda: signed_in(d), what="the interview route")

    authenticate, start_put = requests(fake_interview)[:2]
    assert (authenticate.method, authenticate.endpoint) == ("POST", "authenticate")
    assert authenticate.headers["content-type"].startswith("application/json")
    assert "authorization" not in authenticate.headers and "x-correlation-id" not in authenticate.headers
    body = authenticate.json()
    assert list(body) == ["interview_uuid", "candidate_email", "device_fingerprint"]
    assert (body["interview_uuid"], body["candidate_email"]) == (UUID, EMAIL) and body["device_fingerprint"]

    assert (start_put.method, start_put.endpoint, start_put.params["uuid"]) == ("PUT", "start_put", UUID)
    bearer = start_put.headers["authorization"]
    assert bearer.startswith("Bearer ")
    token = bearer[len("Bearer "):]
    assert jwt_claims(token)["device_fingerprint"] == body["device_fingerprint"]
    assert re.fullmatch(r"client-\d+-[a-z0-9]+", start_put.headers["x-correlation-id"])

    record = wait_until(keyring_record, what="the keyring entry")
    print("keyring record:", json.dumps({**record, "token": "<elided>"}))
    assert list(record) == ["token", "interview_uuid", "email", "timestamp", "expires_at"]
    assert (record["token"], record["interview_uuid"], record["email"]) == (token, UUID, EMAIL)

    user = json.loads(session_item(d, "interviewUser"))
    assert (user["email"], user["name"], user["inviteCode"]) == (EMAIL, NAME, UUID)
    assert user["interview"]["uuid"] == UUID
    assert session_item(d, "talvoro_jwt_token") is None

    # A reload forgets the token: its keyring entry goes.
    d.refresh()
    wait_until(lambda: keyring_record() is None, what="the keyring entry to go")


def test_a_refused_access_code_shows_the_services_text_and_stores_nothing(testing_app_factory, fake_interview):
    fake_interview.script("authenticate", {"status": 404})
    d = start(testing_app_factory, fake_interview).driver
    fill_in(d, EMAIL)
    d.find_element(By.CSS_SELECTOR, SUBMIT).click()
    assert wait_until(lambda: alert_text(d), what="the error alert") == \
        "Interview not found. Please check your access code."
    assert [r.endpoint for r in requests(fake_interview)] == ["authenticate"]
    assert keyring_record() is None
    assert session_item(d, "interviewUser") is None
    # The values stay for another try.
    assert field(d, "email").get_attribute("value") == EMAIL


def test_a_code_given_at_start_signs_in_by_itself_only_with_the_development_switch(testing_app_factory,
                                                                                    fake_interview):
    app = start(testing_app_factory, fake_interview, args=[f"--interview-code={UUID}"])
    d = app.driver
    time.sleep(1.5)
    # Without the switch: the code only, nothing given on the candidate's behalf, nothing sent.
    assert [field(d, k).get_attribute("value") for k in ("email", "name", "inviteCode")] == ["", "", UUID]
    assert d.find_element(By.CSS_SELECTOR, f'{FORM} input[type="checkbox"]').is_selected() is False
    assert requests(fake_interview) == []
    app.quit()

    app = start(testing_app_factory, fake_interview, args=[f"--interview-code={UUID}"], wait_for_form=False,
                TALVORO_TEST_DEVELOPMENT_SIGN_IN="1")
    wait_until(lambda: signed_in(app.driver), what="the development sign-in")
    authenticate = requests(fake_interview)[0]
    assert authenticate.json()["interview_uuid"] == UUID
    assert authenticate.json()["candidate_email"] == json.loads(session_item(app.driver, "interviewUser"))["email"]
    app.wait_for_log(r"Auto-submitting login form\.\.\.")
