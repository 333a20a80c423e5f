#!/usr/bin/env bash
# Builds the program and its benchmarks, then runs every benchmark program inside a private desktop (they measure
# against X11, WebKit and /proc) and prints their figures. Exit status 1 when one of them misses its goal.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$repo/scripts/setup.sh" || exit 1
bash "$repo/scripts/build.sh" release || exit 1

status=0
for bench in "$repo"/build/bench/*; do
    [[ -f $bench && -x $bench ]] || continue
    echo "=== $(basename "$bench") ==="
    "$repo/tests/harness/desktop-run" -- "$bench" || status=1
done
# The screen recording in the real webview: two monitors, set to the wide layout by the script itself.
echo "=== recording_bench ==="
"$repo/tests/harness/desktop-run" --xorg-dummy --monitors 2 -- /usr/bin/python3 "$repo/bench/recording_bench.py" ||
    status=1
exit "$status"
