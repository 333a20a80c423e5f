"""bench/editor_completion: a keystroke's way to the completion list in the real app, beside the proxy and clangd.

In one run: (1) the app's playground with C++, 200 keystrokes, each one letter after `std::` inside main, timed
inside the page from keydown to the first option of the completion list, then Down to the option's information
panel; (2) while the app still runs, a client sending the same didChange plus completion pairs through the
app's own proxy (its WebSocket, as the page connects) and straight to a clangd of its own over its standard
streams. It prints the three medians and 90th percentiles, what the app adds over the proxy, and the
information panel's time.

Run it inside the private desktop (see bench/README.md):
    tests/harness/desktop-run -- /usr/bin/python3 bench/editor_completion.py [--keystrokes 200]
"""
import argparse
import os
import re
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

from editor_completion_page import LETTERS, measure_page  # noqa: E402
from editor_completion_pairs import measure_pairs  # noqa: E402
from harness_app import start_app  # noqa: E402
from playground_driver import require_playground_parts  # noqa: E402

TYPING_DELAY_MS = 100  # CodeMirror's activateOnTypingDelay, kept at its default
GOAL_ADDED_MS = 120
GOAL_INFO_MS = 16
PROXY_READY = re.compile(r"\[App Setup\] ✅ WebSocket transport ready on port \d+ - URL: (\S+)\n")


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = (len(ordered) - 1) * p
    low = int(k)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (k - low)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keystrokes", type=int, default=200)
    parser.add_argument("--program", default=str(ROOT / "build" / "talvoro-proctor"))
    args = parser.parse_args()
    if not os.environ.get("HARNESS_XSERVER"):
        sys.exit("run it inside the private desktop: tests/harness/desktop-run -- /usr/bin/python3 "
                 "bench/editor_completion.py")

    print(f"app: {args.keystrokes} keystrokes in the playground (C++, clangd through the proxy)", flush=True)
    with tempfile.TemporaryDirectory(prefix="editor-bench-") as work:
        app = start_app(Path(work), binary=args.program)
        try:
            missing = require_playground_parts(app.driver)
            if missing:
                sys.exit(f"this build cannot run the benchmark: it {missing}")
            to_list, to_info = measure_page(app.driver, args.keystrokes, log=lambda s: print(s, flush=True))
            proxy_url = app.wait_for_log(PROXY_READY).group(1)
            print(f"proxy and direct: {args.keystrokes} didChange + completion pairs each", flush=True)
            pairs = measure_pairs(proxy_url, args.keystrokes, LETTERS, work)
        finally:
            app.quit()

    rows = [("app keydown to list", to_list), ("proxy pair", pairs["proxy"]), ("direct pair", pairs["direct"]),
            ("app Down to info panel", to_info)]
    print(f"\n{'':24} {'median':>9} {'p90':>9}   (ms)")
    for name, values in rows:
        print(f"{name:24} {percentile(values, 0.5):9.1f} {percentile(values, 0.9):9.1f}")
    added = percentile(to_list, 0.5) - percentile(pairs["proxy"], 0.5)
    info = percentile(to_info, 0.5)
    print(f"\nadded by the app over the proxy at the median: {added:.1f} ms "
          f"(of which {TYPING_DELAY_MS} ms typing delay; goal at most {GOAL_ADDED_MS}), "
          f"{added - TYPING_DELAY_MS:.1f} ms beside the delay")
    print(f"information panel at the median: {info:.1f} ms (goal at most {GOAL_INFO_MS})")
    sys.exit(0 if added <= GOAL_ADDED_MS and info <= GOAL_INFO_MS else 1)


if __name__ == "__main__":
    main()
