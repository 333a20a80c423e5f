#!/usr/bin/env bash
# Builds and runs every benchmark against the release build; the capture benchmark inside the private desktop.
set -euo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake --build "$repo/build" -j "${TALVORO_BUILD_JOBS:-3}" --target process_scan_bench capture_bench
status=0
"$repo/build/bench/process_scan_bench" "$@" || status=1
"$repo/tests/harness/desktop-run" -- "$repo/build/bench/capture_bench" || status=1
exit $status
