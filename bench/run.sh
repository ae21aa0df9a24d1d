#!/usr/bin/env bash
# Builds the optimised tree and runs the benchmarks, then prints each ratio
# with its target and PASS or MISS. Not part of the test run.
#   bench/run.sh [BUILD_DIR] [benchmark flags...]
# BUILD_DIR defaults to build/bench. The figures are medians over
# repetitions run in random interleaved order, so that a machine that
# changes speed during the run moves both sides of a ratio alike.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$root/build/bench}"
shift || true
jobs="$(nproc 2>/dev/null || echo 4)"

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DPMU_SANITIZE=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target pmu_benchmarks
"$build/bin/pmu_benchmarks" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 "$@"
