# End-to-end tests: the real program under WebKitWebDriver inside the private desktop (tests/harness/README.md).
import os
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness_app import default_binary, testing_binary  # noqa: E402
from harness_fixtures import (app, app_factory, fake_http_server, fake_interview,  # noqa: E402,F401
                              pytest_runtest_makereport, pytest_runtest_protocol, testing_app,
                              testing_app_factory)

# Tests that start the program themselves find it where the fixtures do, also when run by hand.
os.environ.setdefault("TALVORO_BINARY", str(default_binary()))
os.environ.setdefault("TALVORO_TESTING_BINARY", str(testing_binary()))
