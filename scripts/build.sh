#!/usr/bin/env bash
# Configures and builds with CMake + Ninja.
#   build.sh [release]  build/        RelWithDebInfo (the default)
#   build.sh debug      build-debug/  Debug
#   build.sh asan       build-asan/   Debug with AddressSanitizer + UndefinedBehaviorSanitizer
# Extra CMake options can be passed in TALVORO_CMAKE_ARGS; TALVORO_BUILD_JOBS caps the parallel jobs.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
config=${1:-release}
case $config in
    release) dir=build; cmake_args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
    debug) dir=build-debug; cmake_args=(-DCMAKE_BUILD_TYPE=Debug) ;;
    asan) dir=build-asan; cmake_args=(-DCMAKE_BUILD_TYPE=Debug -DTALVORO_SANITIZE=ON) ;;
    *) echo "usage: build.sh [release|debug|asan]" >&2; exit 2 ;;
esac
build="$repo/$dir"

# A directory configured with another generator cannot be reused.
if [[ -f $build/CMakeCache.txt ]] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$build/CMakeCache.txt"; then
    echo "build: $dir was configured with another generator; starting it afresh" >&2
    rm -rf "$build"
fi

read -r -a extra <<<"${TALVORO_CMAKE_ARGS:-}"
cmake -S "$repo" -B "$build" -G Ninja "${cmake_args[@]}" "${extra[@]}"
# One compiler process takes up to about 1 GB here; stay within the memory that is free.
jobs=${TALVORO_BUILD_JOBS:-$(nproc)}
avail_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo)
if [[ -n $avail_mb ]] && ((avail_mb / 1000 < jobs)); then jobs=$((avail_mb / 1000 > 0 ? avail_mb / 1000 : 1)); fi
cmake --build "$build" -j "$jobs"
