# Self-test of the end-to-end fixtures, driving tests/harness/webview-standin.c instead of the program.
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))

from harness_fixtures import (app, app_factory, fake_http_server, pytest_runtest_makereport,  # noqa: E402,F401
                              pytest_runtest_protocol)
