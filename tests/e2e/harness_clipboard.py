"""The desktop's clipboard owned by another program, for the end-to-end tests."""
import subprocess

import pytest

from harness_wait import wait_until


class ClipboardOwner:
    """xclip owning the desktop's clipboard with `text/plain` (an owner offering only UTF8_STRING reads as "")."""

    def __init__(self, text: str):
        self.proc = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "text/plain", "-i", "-quiet"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        wait_until(lambda: subprocess.run(["xclip", "-selection", "clipboard", "-t", "text/plain", "-o"],
                                          capture_output=True, timeout=30).stdout == text.encode(),
                   timeout=30, what="xclip to own the clipboard")

    def kill(self):
        self.proc.kill()
        self.proc.wait()


@pytest.fixture
def clipboard():
    """clipboard(text): xclip owns the clipboard with `text` until the test ends."""
    owners = []

    def own(text):
        owners.append(ClipboardOwner(text))

    yield own
    for owner in owners:
        owner.kill()
