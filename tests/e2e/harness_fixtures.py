"""pytest fixtures for end-to-end tests; tests/e2e/conftest.py brings them in.

    app               the program started with --automation under WebKitWebDriver (app.driver, app.log_text(),
                      app.wait_for_log(regex, timeout), app.log_mark(), app.pid, app.quit())
    app_factory       app_factory(args=(), env=None, binary=None) for more control or a second start
    testing_app       the testing executable (talvoro-proctor-testing) started the same way
    testing_app_factory  like app_factory, for the testing executable; env may set TALVORO_TEST_API_BASE_URL
    fake_http_server  a FakeHttpServer on 127.0.0.1 (see harness_http)
    fake_interview    the fake interview service on 127.0.0.1 (see fake_interview)
"""

import os
import re
import sys

import pytest
from _pytest.runner import runtestprotocol

from fake_interview import FakeInterview
from harness_app import start_app, testing_binary
from harness_http import FakeHttpServer


def _require_desktop():
    if not os.environ.get("HARNESS_XSERVER"):
        pytest.fail("end-to-end tests run inside the private desktop: "
                    "tests/harness/desktop-run -- /usr/bin/python3 -m pytest ...", pytrace=False)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    setattr(item, f"harness_report_{report.when}", report)


# What the program logs when WebKit's web process dies under it.
WEB_PROCESS_CRASH = re.compile(r"web process of window `[^`]+` ended \(crashed\)")


@pytest.hookimpl(tryfirst=True)
def pytest_runtest_protocol(item, nextitem):
    """A test that failed because the webview's web process crashed runs once more. Nothing of this program runs
    in that process (it is WebKit's own, with no extension of ours), and the crash leaves the driver without a
    session. The crash is reported either way, and a second failure stands."""
    item.ihook.pytest_runtest_logstart(nodeid=item.nodeid, location=item.location)
    reports = runtestprotocol(item, nextitem=nextitem, log=False)
    if any(r.failed for r in reports) and getattr(item, "harness_web_process_crashed", False):
        print(f"\n*** {item.nodeid}: the web process crashed (app log above); running the test once more",
              file=sys.stderr)
        for r in reports:
            if r.failed:
                sys.stderr.write(r.longreprtext[-4000:] + "\n")
        item.harness_web_process_crashed = False
        item._initrequest()
        reports = runtestprotocol(item, nextitem=nextitem, log=False)
    for r in reports:
        item.ihook.pytest_runtest_logreport(report=r)
    item.ihook.pytest_runtest_logfinish(nodeid=item.nodeid, location=item.location)
    return True


@pytest.fixture
def app_factory(request, tmp_path):
    started = []

    def start(args=(), env=None, binary=None, script_timeout: float = 30.0):
        _require_desktop()
        try:
            app = start_app(tmp_path / f"app-{len(started)}", binary=binary, args=args, env=env,
                            script_timeout=script_timeout)
        except RuntimeError as error:
            problem = str(error)
        else:
            started.append(app)
            return app
        pytest.fail(problem, pytrace=False)

    yield start

    failed = getattr(request.node, "harness_report_call", None)
    failed = failed is not None and failed.failed
    for app in reversed(started):
        app.quit()
        if failed:
            log = app.log_text()
            tail = "\n".join(log.splitlines()[-60:])
            print(f"--- log of {app.workdir.name} (last lines) ---\n{tail}", file=sys.stderr)
            if WEB_PROCESS_CRASH.search(log):
                request.node.harness_web_process_crashed = True


@pytest.fixture
def app(app_factory):
    return app_factory()


@pytest.fixture
def fake_http_server():
    server = FakeHttpServer()
    yield server
    server.stop()


@pytest.fixture
def testing_app_factory(app_factory):
    def start(args=(), env=None, script_timeout: float = 30.0):
        return app_factory(args=args, env=env, binary=testing_binary(), script_timeout=script_timeout)

    return start


@pytest.fixture
def testing_app(testing_app_factory):
    return testing_app_factory()


@pytest.fixture
def fake_interview():
    server = FakeInterview()
    yield server
    server.stop()
