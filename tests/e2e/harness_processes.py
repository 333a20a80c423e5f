"""Processes the native scan reports, for the end-to-end tests."""
import os
import shutil
import subprocess
import tempfile
import time

import pytest


@pytest.fixture
def prohibited():
    """A copy of sleep saved as "Discord-<pid>" and started: the kernel reports that name for it."""
    folder = tempfile.mkdtemp(prefix="talvoro-e2e-proc-")
    name = f"Discord-{os.getpid()}"
    path = os.path.join(folder, name)
    shutil.copy("/bin/sleep", path)
    child = subprocess.Popen([path, "300"])
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        with open(f"/proc/{child.pid}/comm") as comm:
            if comm.read().strip() == name:
                break
        time.sleep(0.02)
    yield name, child
    child.kill()
    child.wait()
    shutil.rmtree(folder, ignore_errors=True)
