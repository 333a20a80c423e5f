"""bench/editor_completion: a keystroke's way to the completion list in the real app, beside the proxy and clangd.

In one run: (1) the app's playground with C++, 200 keystrokes, each one letter after `std::` inside main, timed
inside the page from keydown to the first option of the completion list, then Down to the option's information
panel; (2) the proxy benchmark's client (bench/lsp_proxy_bench --pairs) sending the same didChange plus
completion pairs through the proxy's WebSocket and straight to clangd over its standard streams. It prints the
three medians and 90th percentiles, what the app adds over the proxy, and the information panel's time.

Run it inside the private desktop (see bench/README.md):
    tests/harness/desktop-run -- /usr/bin/python3 bench/editor_completion.py [--keystrokes 200]
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
sys.path.insert(0, str(ROOT / "bench"))

from editor_completion_page import measure_page  # noqa: E402
from harness_app import start_app  # noqa: E402

TYPING_DELAY_MS = 100  # CodeMirror's activateOnTypingDelay, kept at its default
GOAL_ADDED_MS = 120
GOAL_INFO_MS = 16


def percentile(values, p):
    ordered = sorted(values)
    if not ordered:
        return float("nan")
    k = (len(ordered) - 1) * p
    low = int(k)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (k - low)


def run_proxy_bench(binary, pairs):
    """The proxy benchmark's pairs mode: {"proxy": [ms...], "direct": [ms...]}."""
    out = subprocess.run([str(binary), "--pairs", str(pairs), "--pairs-only"], capture_output=True, text=True,
                         timeout=600)
    if out.returncode not in (0, 1):
        raise RuntimeError(f"{binary} failed ({out.returncode}):\n{out.stdout}\n{out.stderr}")
    samples = {"proxy": [], "direct": []}
    for line in out.stdout.splitlines():
        match = re.fullmatch(r"pair (proxy|direct) ([0-9.]+)", line.strip())
        if match:
            samples[match.group(1)].append(float(match.group(2)))
    if not samples["proxy"] or not samples["direct"]:
        raise RuntimeError(f"no pair timings from {binary}:\n{out.stdout}\n{out.stderr}")
    return samples


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keystrokes", type=int, default=200)
    parser.add_argument("--program", default=str(ROOT / "build" / "talvoro-proctor"))
    parser.add_argument("--proxy-bench", default=str(ROOT / "build" / "bench" / "lsp_proxy_bench"))
    args = parser.parse_args()
    if not os.environ.get("HARNESS_XSERVER"):
        sys.exit("run it inside the private desktop: tests/harness/desktop-run -- /usr/bin/python3 "
                 "bench/editor_completion.py")

    print(f"app: {args.keystrokes} keystrokes in the playground (C++, clangd through the proxy)", flush=True)
    with tempfile.TemporaryDirectory(prefix="editor-bench-") as work:
        app = start_app(Path(work), binary=args.program)
        try:
            to_list, to_info = measure_page(app.driver, args.keystrokes, log=lambda s: print(s, flush=True))
        finally:
            app.quit()

    print(f"proxy and direct: {args.keystrokes} didChange + completion pairs", flush=True)
    pairs = run_proxy_bench(args.proxy_bench, args.keystrokes)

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
