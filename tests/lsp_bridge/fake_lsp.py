#!/usr/bin/env python3
"""A scripted language server for the proxy's tests, started under a launch-table name (solargraph, ...).

It reads $FAKE_LSP_DIR/<name>.json, a script of actions:
    {"start": [actions], "on": {"<method>": [actions]}, "on_nth": {"<method>": [[actions], [actions], ...]}}
where "on_nth" gives the actions for the first, second, ... message of that method (the last list serves the
rest) and comes before "on".
and appends one line per event to $FAKE_LSP_DIR/<name>.log: {"started": pid, "args": [...], "cwd": "..."} at
start, then {"t": seconds since start, "body": "<message text>"} for every message it receives.

Actions: {"send": json} (framed, compact), {"send_text": "..."} (framed as is), {"raw": "..."} (bytes as
Latin-1, unframed), {"stderr": "..."} (Latin-1), {"stderr_bytes": n} (n bytes of noise with line ends),
{"reply": json} (a response with the request's id), {"reply_error": json} (an error response with the request's
id), {"sleep": s}, {"exit": code}, {"stop_reading": true}.
Without a script, `initialize` is answered with empty capabilities.
"""
import json
import os
import sys
import time

name = os.path.basename(sys.argv[0])
folder = os.environ["FAKE_LSP_DIR"]
started_at = time.monotonic()
out = sys.stdout.buffer
err = sys.stderr.buffer

try:
    with open(os.path.join(folder, name + ".json")) as f:
        script = json.load(f)
except FileNotFoundError:
    script = {}

log = open(os.path.join(folder, name + ".log"), "a")


def note(entry):
    log.write(json.dumps(entry) + "\n")
    log.flush()


def frame(body):
    data = body.encode("utf-8")
    out.write(b"Content-Length: %d\r\n\r\n" % len(data) + data)
    out.flush()


def run(actions, request=None):
    for a in actions:
        if "send" in a:
            frame(json.dumps(a["send"], separators=(",", ":")))
        elif "send_text" in a:
            frame(a["send_text"])
        elif "raw" in a:
            out.write(a["raw"].encode("latin-1"))
            out.flush()
        elif "stderr" in a:
            err.write(a["stderr"].encode("latin-1"))
            err.flush()
        elif "stderr_bytes" in a:
            line = b"\xff noise \xfe" * 7 + b"\n"
            left = a["stderr_bytes"]
            while left > 0:
                err.write(line[:left])
                left -= len(line)
            err.flush()
        elif "reply" in a:
            frame(json.dumps({"jsonrpc": "2.0", "id": request.get("id"), "result": a["reply"]},
                             separators=(",", ":")))
        elif "reply_error" in a:
            frame(json.dumps({"jsonrpc": "2.0", "id": request.get("id"), "error": a["reply_error"]},
                             separators=(",", ":")))
        elif "sleep" in a:
            time.sleep(a["sleep"])
        elif "exit" in a:
            sys.exit(a["exit"])
        elif "stop_reading" in a:
            while True:
                time.sleep(3600)


def read_message():
    length = None
    while True:
        line = sys.stdin.buffer.readline()
        if not line:
            return None
        if line in (b"\r\n", b"\n"):
            if length is not None:
                break
            continue
        if line.startswith(b"Content-Length: "):
            length = int(line[16:].strip())
    body = sys.stdin.buffer.read(length)
    return body.decode("utf-8") if len(body) == length else None


seen = {}
note({"started": os.getpid(), "args": sys.argv[1:], "cwd": os.getcwd()})
run(script.get("start", []))
while True:
    text = read_message()
    if text is None:
        break
    note({"t": round(time.monotonic() - started_at, 3), "body": text})
    try:
        message = json.loads(text)
    except ValueError:
        continue
    method = message.get("method") if isinstance(message, dict) else None
    seen[method] = seen.get(method, 0) + 1
    nth = script.get("on_nth", {}).get(method)
    actions = nth[min(seen[method], len(nth)) - 1] if nth else script.get("on", {}).get(method)
    if actions is None and method == "initialize":
        actions = [{"reply": {"capabilities": {}}}]
    run(actions or [], message)
