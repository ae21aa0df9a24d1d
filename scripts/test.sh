#!/usr/bin/env bash
# Builds everything and runs every test in one kind of build.
#   ./scripts/test.sh release   optimised build, in build/release
#   ./scripts/test.sh asan      address and undefined-behaviour sanitizers
#                               (any report fails the run), in build/asan
# PMU_BUILD_DIR chooses another build folder.
set -euo pipefail

kind="${1:-release}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc 2>/dev/null || echo 4)"

case "$kind" in
  release)
    flags=(-DCMAKE_BUILD_TYPE=Release -DPMU_SANITIZE=OFF)
    ;;
  asan)
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DPMU_SANITIZE=ON)
    # Stop at the first report, whatever the sanitizer.
    export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
    export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
    ;;
  *)
    echo "usage: $0 release|asan" >&2
    exit 2
    ;;
esac

build="${PMU_BUILD_DIR:-$root/build/$kind}"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$build" "${flags[@]}"
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
