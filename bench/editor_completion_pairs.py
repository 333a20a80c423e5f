"""The server side of bench/editor_completion: didChange plus completion pairs, timed from the didChange's send
to the completion's answer, through the app's language-server proxy (its WebSocket, with the page's Origin and
start message) and straight to a clangd of our own over its standard streams, on the same small C++ file.

The WebSocket client is a few lines over the standard library: the machine's Python has no WebSocket package,
and the benchmark needs no more than text messages, pings and the close."""
import base64
import json
import os
import socket
import struct
import subprocess
import time
from pathlib import Path
from urllib.parse import urlparse

PAGE_ORIGIN = "kestrel://localhost"

SOURCE = """#include <algorithm>
#include <iostream>
#include <vector>

struct Point { int x; int y; };

int area(const Point& p) { return p.x * p.y; }

int main() {
    std::vector<Point> points{{1, 2}, {3, 4}};
    int total = 0;
    for (const auto& p : points) total += area(p);
    std::%s
    return total;
}
"""
COMPLETE_LINE = 12  # the "std::" line, 0-based
WARM_ITEMS = 5


class WebSocketChannel:
    """One client connection to ws://host:port/path: whole text messages out and in."""

    def __init__(self, url, origin=PAGE_ORIGIN, timeout=30.0):
        parts = urlparse(url)
        self.sock = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        key = base64.b64encode(os.urandom(16)).decode()
        request = (f"GET {parts.path or '/'} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                   f"Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                   f"Sec-WebSocket-Version: 13\r\nOrigin: {origin}\r\n\r\n")
        self.sock.sendall(request.encode())
        self.buffer = b""
        while b"\r\n\r\n" not in self.buffer:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the proxy closed the connection during the handshake")
            self.buffer += chunk
        head, self.buffer = self.buffer.split(b"\r\n\r\n", 1)
        status = head.split(b"\r\n", 1)[0].decode(errors="replace")
        if " 101 " not in status + " ":
            raise ConnectionError(f"handshake refused: {status}")

    def _exact(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the proxy closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def _frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 0x80 | 127, n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, message):
        self._frame(0x1, json.dumps(message).encode())

    def receive(self):
        parts = []
        while True:
            b0, b1 = self._exact(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack("!H", self._exact(2))[0]
            elif n == 127:
                n = struct.unpack("!Q", self._exact(8))[0]
            mask = self._exact(4) if b1 & 0x80 else None
            payload = self._exact(n)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = b0 & 0x0F
            if opcode == 0x9:
                self._frame(0xA, payload)
                continue
            if opcode == 0x8:
                raise ConnectionError("the proxy closed the WebSocket")
            if opcode in (0x0, 0x1):
                parts.append(payload)
                if b0 & 0x80:
                    return json.loads(b"".join(parts))

    def close(self):
        try:
            self._frame(0x8, struct.pack("!H", 1000))
        except OSError:
            pass
        self.sock.close()


class StdioChannel:
    """A clangd of our own, started as the proxy's launch table starts it, over its framed standard streams."""

    def __init__(self, log_path):
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(["clangd", "--background-index"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log)

    def send(self, message):
        body = json.dumps(message).encode()
        self.process.stdin.write(b"Content-Length: %d\r\n\r\n" % len(body) + body)
        self.process.stdin.flush()

    def receive(self):
        length = None
        while True:
            line = self.process.stdout.readline()
            if not line:
                raise ConnectionError("clangd closed its output")
            line = line.strip()
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.lower() == b"content-length":
                length = int(value)
        return json.loads(self.process.stdout.read(length))

    def close(self):
        self.process.kill()
        self.process.wait()
        self.log.close()


class Client:
    """A language-server client over a channel; through the proxy every message names its language."""

    def __init__(self, channel, language=None):
        self.channel = channel
        self.language = language
        self.next_id = 0

    def _send(self, message):
        if self.language:
            message["language"] = self.language
        self.channel.send(message)

    def notify(self, method, params):
        self._send({"jsonrpc": "2.0", "method": method, "params": params})

    def request(self, method, params, timeout=60.0):
        # Text ids: the proxy hands the server's output to every client of that server, the page's too.
        self.next_id += 1
        rid = f"bench-{self.next_id}"
        self._send({"jsonrpc": "2.0", "id": rid, "method": method, "params": params})
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self.channel.receive()
            if message.get("id") == rid and "method" not in message:
                if "error" in message:
                    raise RuntimeError(f"{method} failed: {message['error']}")
                return message.get("result")
            if "method" in message and "id" in message:  # a request from the server
                self.channel.send({"jsonrpc": "2.0", "id": message["id"], "result": None,
                                   **({"language": self.language} if self.language else {})})
        raise TimeoutError(f"no answer to {method} within {timeout} s")


def _open(client, folder_uri):
    client.request("initialize", {"processId": None, "rootUri": folder_uri,
                                  "capabilities": {"textDocument": {"completion": {"completionItem": {
                                      "snippetSupport": True}}}},
                                  "workspaceFolders": [{"uri": folder_uri, "name": "bench"}]})
    client.notify("initialized", {})
    uri = f"{folder_uri}/editor_bench.cpp"
    client.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "cpp", "version": 1,
                                                            "text": SOURCE % ""}})
    return uri


class Side:
    def __init__(self, client, uri):
        self.client = client
        self.uri = uri
        self.version = 1

    def pair(self, letter, minimum=1):
        """One didChange (the letter after `std::`) and the completion there: milliseconds to the answer."""
        elapsed, items = self.complete(letter)
        if len(items) < minimum:
            raise RuntimeError(f"{len(items)} completion items after std::{letter}")
        return elapsed

    def warm_up(self, timeout=60.0):
        """Until the headers are parsed clangd completes only the file's own words: a handful after std::a."""
        deadline = time.monotonic() + timeout
        while len(self.complete("a")[1]) < WARM_ITEMS:
            if time.monotonic() > deadline:
                raise TimeoutError(f"clangd gave no completion from the headers within {timeout} s")
            time.sleep(0.2)

    def complete(self, letter):
        self.version += 1
        start = time.perf_counter()
        self.client.notify("textDocument/didChange", {
            "textDocument": {"uri": self.uri, "version": self.version},
            "contentChanges": [{"text": SOURCE % letter}]})
        result = self.client.request("textDocument/completion", {
            "textDocument": {"uri": self.uri},
            "position": {"line": COMPLETE_LINE, "character": len("    std::") + 1}})
        elapsed = (time.perf_counter() - start) * 1000
        return elapsed, result.get("items", []) if isinstance(result, dict) else (result or [])


def measure_pairs(proxy_url, pairs, letters, work_dir, block=20):
    """{"proxy": [ms...], "direct": [ms...]}: the sides take turns in blocks, the first side alternating."""
    channel = WebSocketChannel(proxy_url)
    proxy_client = Client(channel, "cpp")
    started = proxy_client.request("start_server", {"language": "cpp"})
    workspace = (started or {}).get("workspaceUri")
    if not workspace:
        raise RuntimeError(f"the proxy's start reply names no workspace: {started}")
    direct_folder = Path(work_dir) / "direct-cpp"
    direct_folder.mkdir(parents=True, exist_ok=True)
    stdio = StdioChannel(Path(work_dir) / "direct-clangd.log")
    try:
        direct_client = Client(stdio)
        sides = {"proxy": Side(proxy_client, _open(proxy_client, workspace)),
                 "direct": Side(direct_client, _open(direct_client, direct_folder.resolve().as_uri()))}
        for side in sides.values():
            side.warm_up()
        samples = {"proxy": [], "direct": []}
        done = 0
        order = ["proxy", "direct"]
        while done < pairs:
            count = min(block, pairs - done)
            for name in order:
                for i in range(count):
                    samples[name].append(sides[name].pair(letters[(done + i) % len(letters)]))
            done += count
            order.reverse()
        return samples
    finally:
        channel.close()
        stdio.close()
