# End-to-end tests: the real program under WebKitWebDriver inside the private desktop (tests/harness/README.md).
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

from harness_fixtures import app, app_factory, fake_http_server, pytest_runtest_makereport  # noqa: E402,F401
