#!/usr/bin/env bash
# Installs what is missing, builds both configurations (warnings are errors) and runs the tests: the whole CTest
# suite of build/ and the unit tests of the sanitizer build in build-asan/. Fails when either fails.
set -uo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
jobs=$(nproc)

bash "$repo/scripts/setup.sh" || exit 1
# Warnings fail the tested builds (the option stays in each build directory's cache).
export TALVORO_CMAKE_ARGS="-DTALVORO_WERROR=ON ${TALVORO_CMAKE_ARGS:-}"
bash "$repo/scripts/build.sh" release || exit 1
bash "$repo/scripts/build.sh" asan || exit 1

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$repo/tests/sanitizer/lsan.supp:print_suppressions=0"

status=0
echo "=== tests (build/) ==="
ctest --test-dir "$repo/build" --output-on-failure --no-tests=error --timeout 300 -j "$jobs" || status=1
echo "=== unit tests under ASan+UBSan (build-asan/) ==="
ctest --test-dir "$repo/build-asan" -L unit --output-on-failure --no-tests=error --timeout 300 -j "$jobs" || status=1

if ((status)); then
    echo "test.sh: FAILED" >&2
else
    echo "test.sh: all tests passed"
fi
exit "$status"
