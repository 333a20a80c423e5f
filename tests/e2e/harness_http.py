"""A real HTTP server on 127.0.0.1 with routes set up by the test: status, headers, body, delays, stalled bodies,
redirect chains and answer sequences. Every request is recorded.

    server.route("/api/x", status=200, body={"a": 1})                 # dict/list bodies are sent as JSON
    server.route("/flaky", Route(status=503), Route(body="fine"))      # answers in turn, the last one repeats
    server.route("/slow", delay=2.0)                                   # waits before the status line
    server.route("/stuck", body=b"x" * 1000, stall=True, stall_after=10)  # headers + 10 bytes, then hangs
    server.redirect_chain("/start", hops=3, final=Route(body="end"))   # /start -> /start/1 -> /start/2 -> /start/3
    server.route("/echo", handler=lambda request: Route(body=request.body))
    server.route("/gone", abort=True)                                  # closes the connection, no answer

FakeHttpServer(tls=(certificate_chain_file, key_file)) serves https instead (see harness_tls.make_test_ca).
"""

import json
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from typing import Callable, Optional


@dataclass
class Route:
    status: int = 200
    headers: dict = field(default_factory=dict)
    body: object = b""
    delay: float = 0.0  # seconds before anything is sent
    stall: bool = False  # send the headers and `stall_after` bytes, then hang until release() or stop()
    stall_after: int = 0
    redirect: Optional[str] = None  # Location; the status becomes 302 unless a 3xx is given
    content_length: Optional[int] = None  # announce this length instead of the real one
    close: bool = False  # close the connection after answering
    abort: bool = False  # close the connection without answering (after `delay`): a network failure
    handler: Optional[Callable] = None  # handler(request) -> Route, for answers computed per request

    def body_bytes(self) -> bytes:
        if isinstance(self.body, bytes):
            return self.body
        if isinstance(self.body, str):
            return self.body.encode()
        return json.dumps(self.body).encode()


@dataclass
class Request:
    method: str
    path: str  # without the query
    query: dict  # name -> list of values
    target: str  # as sent: path and query
    headers: dict  # lower-case names
    body: bytes
    time: float


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeHttp/1"

    def log_message(self, *args):
        pass

    def _read_body(self) -> bytes:
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            chunks = []
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                        pass
                    return b"".join(chunks)
                chunks.append(self.rfile.read(size))
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def _serve(self):
        fake = self.server.fake
        parsed = urllib.parse.urlsplit(self.path)
        request = Request(method=self.command, path=parsed.path, query=urllib.parse.parse_qs(parsed.query),
                          target=self.path, headers={k.lower(): v for k, v in self.headers.items()},
                          body=self._read_body(), time=time.monotonic())
        fake._record(request)
        route = fake._pick(request)
        while route.handler is not None:
            route = route.handler(request)
        if route.delay and fake._stopping.wait(route.delay):
            self.close_connection = True
            return
        if route.abort:
            self.close_connection = True
            return
        status = route.status
        headers = dict(route.headers)
        if route.redirect is not None:
            status = status if 300 <= status < 400 else 302
            headers["Location"] = route.redirect
        body = route.body_bytes()
        if not isinstance(route.body, (bytes, str)) and not any(k.lower() == "content-type" for k in headers):
            headers["Content-Type"] = "application/json"
        self.send_response(status)
        for name, value in headers.items():
            self.send_header(name, value)
        length = route.content_length if route.content_length is not None else len(body)
        self.send_header("Content-Length", str(length))
        if route.close or route.stall:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        if self.command == "HEAD":
            return
        if route.stall:
            self.wfile.write(body[:route.stall_after])
            self.wfile.flush()
            fake._wait_released()
            if fake._stopping.is_set():
                return
            self.wfile.write(body[route.stall_after:])
        else:
            self.wfile.write(body)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = do_HEAD = do_OPTIONS = _serve


class FakeHttpServer:
    def __init__(self, tls=None):
        self._lock = threading.Lock()
        self._routes = {}  # (method or None, path) -> [Route, ...]
        self._requests = []
        self._stopping = threading.Event()
        self._released = threading.Event()
        self._httpd = ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._httpd.daemon_threads = True
        self._httpd.fake = self
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self._httpd.socket = context.wrap_socket(self._httpd.socket, server_side=True)
        self.port = self._httpd.server_address[1]
        self.base_url = f"{'https' if tls is not None else 'http'}://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever, kwargs={"poll_interval": 0.05},
                                        name="fake-http", daemon=True)
        self._thread.start()

    def url(self, path: str = "/") -> str:
        return self.base_url + (path if path.startswith("/") else "/" + path)

    def route(self, path: str, *answers: Route, method: str = None, **fields) -> None:
        """Sets what `path` answers (for `method` only, if given). Several answers are given in turn."""
        if answers and fields:
            raise ValueError("give Route objects or Route fields, not both")
        with self._lock:
            self._routes[(method.upper() if method else None, path)] = list(answers) or [Route(**fields)]

    def redirect_chain(self, path: str, hops, final: Route = None, status: int = 302) -> list:
        """`path` redirects through `hops` (a count or a list of paths) to the last hop, which answers `final`.
        Returns the list of paths in order, starting with `path`."""
        if isinstance(hops, int):
            hops = [f"{path.rstrip('/')}/{i}" for i in range(1, hops + 1)]
        chain = [path] + list(hops)
        for here, there in zip(chain, chain[1:]):
            self.route(here, status=status, redirect=there)
        self.route(chain[-1], final or Route())
        return chain

    def release(self) -> None:
        """Lets stalled answers send the rest of their body."""
        self._released.set()

    @property
    def requests(self) -> list:
        with self._lock:
            return list(self._requests)

    def requests_to(self, path: str) -> list:
        return [r for r in self.requests if r.path == path]

    def wait_for_requests(self, count: int, path: str = None, timeout: float = 10.0) -> list:
        deadline = time.monotonic() + timeout
        while True:
            seen = self.requests if path is None else self.requests_to(path)
            if len(seen) >= count:
                return seen
            if time.monotonic() >= deadline:
                raise AssertionError(f"wanted {count} request(s) to {path or 'any path'} within {timeout}s, "
                                     f"got {len(seen)}: {[r.target for r in self.requests]}")
            time.sleep(0.02)

    def stop(self) -> None:
        self._stopping.set()
        self._released.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join(timeout=5)

    def _record(self, request: Request) -> None:
        with self._lock:
            self._requests.append(request)

    def _pick(self, request: Request) -> Route:
        with self._lock:
            answers = self._routes.get((request.method, request.path)) or self._routes.get((None, request.path))
            if not answers:
                return Route(status=404, body=b"not found")
            return answers.pop(0) if len(answers) > 1 else answers[0]

    def _wait_released(self) -> None:
        # Bounded so a forgotten stall cannot keep a thread forever.
        self._released.wait(timeout=600)
