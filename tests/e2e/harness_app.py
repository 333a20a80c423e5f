"""Starts the real program through WebKitWebDriver, with its stdout and stderr captured in a log file."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import time
from pathlib import Path

from selenium.webdriver.remote.webdriver import WebDriver as RemoteWebDriver
from selenium.webdriver.webkitgtk.options import Options
from selenium.webdriver.webkitgtk.service import Service

REPO = Path(__file__).resolve().parents[2]


def default_binary() -> Path:
    return Path(os.environ.get("TALVORO_BINARY") or REPO / "build" / "talvoro-proctor")


def testing_binary() -> Path:
    """The testing executable: reads TALVORO_TEST_API_BASE_URL, carries the test pages, may navigate anywhere
    under --automation."""
    return Path(os.environ.get("TALVORO_TESTING_BINARY") or REPO / "build" / "talvoro-proctor-testing")


def _tail(path: Path, lines: int = 40) -> str:
    try:
        text = path.read_text(errors="replace")
    except OSError:
        return "(no file)"
    return "\n".join(text.splitlines()[-lines:]) or "(empty)"


def _pid_alive(pid: int) -> bool:
    try:
        with open(f"/proc/{pid}/stat") as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except (OSError, IndexError):
        return False
    return state != "Z"


class _AppOptions(Options):
    """WebKitWebDriver compares browserName with the program's own application name: ask for no name."""

    def to_capabilities(self):
        caps = dict(super().to_capabilities())
        for key in ("browserName", "version", "platform"):
            caps.pop(key, None)
        return caps


class _Driver(RemoteWebDriver):
    """A session with its own WebKitWebDriver process, stopped on quit()."""

    def __init__(self, service: Service, options: Options):
        self.service = service
        service.start()
        try:
            super().__init__(command_executor=service.service_url, options=options)
        except BaseException:
            service.stop()
            raise

    def quit(self):
        try:
            super().quit()
        finally:
            self.service.stop()


class App:
    """One running program. `driver` is the Selenium session; the log holds everything the program printed."""

    def __init__(self, driver, workdir: Path):
        self.driver = driver
        self.workdir = workdir
        self.log_path = workdir / "app.log"
        self.webdriver_log_path = workdir / "webdriver.log"
        self._pid_path = workdir / "app.pid"

    def log_text(self) -> str:
        try:
            return self.log_path.read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def log_mark(self) -> int:
        """Current end of the log; pass as `after=` to wait only for lines printed from now on."""
        return len(self.log_text())

    def wait_for_log(self, pattern, timeout: float = 10.0, after: int = 0) -> re.Match:
        regex = re.compile(pattern) if isinstance(pattern, str) else pattern
        deadline = time.monotonic() + timeout
        while True:
            text = self.log_text()
            match = regex.search(text, after)
            if match:
                return match
            if time.monotonic() >= deadline:
                raise AssertionError(
                    f"log did not show /{regex.pattern}/ within {timeout}s; last lines:\n{_tail(self.log_path)}")
            time.sleep(0.05)

    @property
    def pid(self):
        try:
            return int(self._pid_path.read_text().strip())
        except (OSError, ValueError):
            return None

    def alive(self) -> bool:
        pid = self.pid
        return pid is not None and _pid_alive(pid)

    def window(self) -> str:
        """The X window id of the program's visible window, once it is mapped."""
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(self.pid)],
                               capture_output=True, text=True, timeout=20)
        return found.stdout.split()[0]

    def quit(self, timeout: float = 5.0) -> None:
        """Ends the session, then makes sure the program is gone (TERM, then KILL)."""
        driver, self.driver = self.driver, None
        if driver is not None:
            try:
                driver.quit()
            except Exception:  # the program may already be gone; the service is stopped either way
                try:
                    driver.service.stop()
                except Exception:
                    pass
        pid = self.pid
        if pid is None:
            return
        for sig, wait in ((None, timeout), (signal.SIGTERM, 3.0), (signal.SIGKILL, 2.0)):
            if sig is not None:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    return
            deadline = time.monotonic() + wait
            while time.monotonic() < deadline:
                if not _pid_alive(pid):
                    return
                time.sleep(0.05)


def _write_wrapper(workdir: Path, binary: Path, env: dict) -> Path:
    """WebKitWebDriver starts the binary itself, so it starts this script, which records the pid and output."""
    lines = [
        "#!/bin/sh",
        f"echo $$ > {shlex.quote(str(workdir / 'app.pid'))}",
        f"printf '%s\\n' \"$*\" > {shlex.quote(str(workdir / 'app.argv'))}",
    ]
    for key, value in env.items():
        if value is None:
            lines.append(f"unset {key}")
        else:
            lines.append(f"export {key}={shlex.quote(str(value))}")
    lines.append(f"exec {shlex.quote(str(binary))} \"$@\" >> {shlex.quote(str(workdir / 'app.log'))} 2>&1")
    wrapper = workdir / "app-wrapper.sh"
    wrapper.write_text("\n".join(lines) + "\n")
    wrapper.chmod(0o755)
    return wrapper


def start_app(workdir: Path, binary=None, args=(), env=None, script_timeout: float = 30.0) -> App:
    """Starts `binary` (default: TALVORO_BINARY or build/talvoro-proctor) with --automation under WebKitWebDriver.

    `env` adds (or, with None values, removes) environment variables for the program only.
    """
    binary = Path(binary) if binary else default_binary()
    if not os.access(binary, os.X_OK):
        raise RuntimeError(f"program not found or not executable: {binary} (build it, or set TALVORO_BINARY)")
    driver_exe = os.environ.get("WEBKIT_WEBDRIVER") or shutil.which("WebKitWebDriver")
    if not driver_exe:
        raise RuntimeError("WebKitWebDriver not found (Debian package webkit2gtk-driver)")
    workdir.mkdir(parents=True, exist_ok=True)
    wrapper = _write_wrapper(workdir, binary, env or {})

    options = _AppOptions()
    options.binary_location = str(wrapper)
    options.add_argument("--automation")
    for arg in args:
        options.add_argument(str(arg))
    app = App(None, workdir)
    try:
        driver = _Driver(Service(driver_exe, log_path=str(app.webdriver_log_path)), options)
    except Exception as error:
        app.quit(timeout=1.0)
        raise RuntimeError(
            f"could not start {binary} under WebKitWebDriver: {error}\n"
            f"--- program log ---\n{_tail(app.log_path)}\n"
            f"--- WebKitWebDriver log ---\n{_tail(app.webdriver_log_path)}") from error
    driver.set_script_timeout(script_timeout)
    app.driver = driver
    return app
