#!/usr/bin/env bash
# Builds the benchmark programs in build/ and runs each once; arguments are not passed on.
# capture_bench needs an X display, so it runs inside the private desktop.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$repo/build"
[[ -f $build/CMakeCache.txt ]] || TALVORO_BUILD_JOBS=${TALVORO_BUILD_JOBS:-3} bash "$repo/scripts/build.sh" release
cmake --build "$build" -j "${TALVORO_BUILD_JOBS:-3}" --target capture_bench process_scan_bench

status=0
echo "== capture_bench"
"$repo/tests/harness/desktop-run" -- "$build/bench/capture_bench" || status=1
echo "== process_scan_bench"
"$build/bench/process_scan_bench" || status=1
exit $status
