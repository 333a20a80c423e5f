"""The testing executable's page settings, and the page's requests to the fake interview service from the app's
own origin: the policy admits the test origin, the fake's CORS answers let the answers through."""
import json
import time
from harness_wait import wait_until

ENTRY = "kestrel://localhost/index.html"
PROBE = "kestrel://localhost/page-settings.html"
ORIGIN = "kestrel://localhost"
UUID = "7c1e2d3f-4a5b-4c6d-8e7f-901a2b3c4d5e"

FETCH_JS = """
const [url, init, done] = arguments;
fetch(url, init).then(async (r) => done({status: r.status, body: await r.text()}),
                      (e) => done({error: e.name, message: e.message}));
"""

SETTINGS_JS = """
const d = Object.getOwnPropertyDescriptor(window, "talvoroPageSettings");
return d === undefined ? null : {value: d.value, writable: d.writable, configurable: d.configurable,
                                 frozen: Object.isFrozen(d.value)};
"""


def open_page(driver, url):
    driver.get(url)
    wait_until(lambda: driver.execute_script("return document.readyState === 'complete'"), what=f"{url} to load")


def fetch(driver, url, **init):
    return driver.execute_async_script(FETCH_JS, url, init)


def start(testing_app_factory, fake):
    return testing_app_factory(env={"TALVORO_TEST_API_BASE_URL": fake.base_url})


def test_the_page_settings_are_there_before_the_first_page_script_and_cannot_be_replaced(testing_app_factory,
                                                                                          fake_interview):
    d = start(testing_app_factory, fake_interview).driver
    settings = {"apiBaseUrl": fake_interview.base_url, "testHooks": True}
    assert d.execute_script(SETTINGS_JS) == {"value": settings, "writable": False,
                                             "configurable": False, "frozen": True}

    open_page(d, PROBE)
    probe = d.execute_script("return window.__pageSettingsProbe")
    assert probe["seen"] == {"value": settings, "writable": False,
                             "configurable": False, "enumerable": False, "frozen": True}
    # The probe runs in strict mode: every attempt throws, none changes anything.
    assert probe["attempts"] == {"assign": "TypeError", "define": "TypeError", "delete": "TypeError",
                                 "change": "TypeError", "add": "TypeError"}
    assert probe["after"] == settings


def test_only_a_loopback_test_address_reaches_the_page(testing_app_factory):
    for env, settings in (({"TALVORO_TEST_API_BASE_URL": None}, {"testHooks": True}),
                          ({"TALVORO_TEST_API_BASE_URL": "https://example.org"}, {"testHooks": True})):
        app = testing_app_factory(env=env)
        assert app.driver.execute_script(SETTINGS_JS)["value"] == settings
        app.quit()


def test_the_shipped_program_has_no_page_settings(app_factory, fake_interview):
    d = app_factory(env={"TALVORO_TEST_API_BASE_URL": fake_interview.base_url}).driver
    assert d.current_url == ENTRY
    assert d.execute_script(SETTINGS_JS) is None
    assert d.execute_script("return 'talvoroPageSettings' in window") is False
    # So the interface publishes no test hooks, though the automation object is there.
    wait_until(lambda: d.execute_script("return document.getElementById('root').childElementCount > 0;"),
               what="the interface to render")
    assert d.execute_script("return typeof window.talvoro === 'object' && window.talvoro.test === undefined;")


def test_a_preflighted_request_to_the_fake_passes_the_policy_and_cors(testing_app_factory, fake_interview):
    d = start(testing_app_factory, fake_interview).driver
    headers = {"Content-Type": "application/json", "Authorization": "Bearer a.b.c", "X-Correlation-ID": "client-1-x"}
    answer = fetch(d, f"{fake_interview.base_url}/api/candidate/interviews/{UUID}/answers", method="POST",
                   headers=headers, body=json.dumps({"question_id": "q1", "content": "x", "language": "go"}))
    assert answer["status"] == 200, answer
    assert json.loads(answer["body"])["success"] is True

    preflight, post = fake_interview.log()
    assert (preflight.method, preflight.endpoint) == ("OPTIONS", "preflight")
    assert preflight.headers["origin"] == ORIGIN
    assert preflight.headers["access-control-request-method"] == "POST"
    asked = {h.strip().lower() for h in preflight.headers["access-control-request-headers"].split(",")}
    assert {"authorization", "x-correlation-id", "content-type"} <= asked
    assert post.endpoint == "answers" and post.headers["origin"] == ORIGIN
    assert post.headers["authorization"] == "Bearer a.b.c" and post.json()["question_id"] == "q1"

    # The object store's PUT with its signed headers, and a DELETE: both preflighted, both through.
    store = fetch(d, f"{fake_interview.base_url}/store/evidence/{UUID}/shot.png", method="PUT",
                  headers={"Content-Type": "image/png", "cache-control": "no-cache",
                           "x-amz-meta-evidence-id": "evidence-1"}, body="png")
    assert store["status"] == 200, store
    assert fake_interview.objects()[f"evidence/{UUID}/shot.png"].headers["x-amz-meta-evidence-id"] == "evidence-1"
    gone = fetch(d, f"{fake_interview.base_url}/nowhere", method="DELETE", headers={"X-Correlation-ID": "c"})
    assert gone["status"] == 404, gone


def test_an_answer_without_the_cors_header_reaches_the_page_as_a_type_error(testing_app_factory, fake_interview):
    d = start(testing_app_factory, fake_interview).driver
    url = f"{fake_interview.base_url}/api/candidate/interviews/{UUID}/start"
    init = {"method": "PUT", "headers": {"Content-Type": "application/json", "X-Correlation-ID": "c-1"}, "body": "{}"}

    fake_interview.script("start_put", {"status": 409, "cors": False}, {"status": 409})
    refused = fetch(d, url, **init)
    assert refused["error"] == "TypeError", refused
    # It did reach the service: only its answer was kept from the page.
    assert [r.endpoint for r in fake_interview.log() if r.method == "PUT"] == ["start_put"]

    assert fetch(d, url, **init)["status"] == 409
