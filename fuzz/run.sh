#!/usr/bin/env bash
# Builds the two libFuzzer targets and runs each for a bounded time. A
# crash, a sanitizer report, a failed check of a harness or a hang fails
# the run.
#   ./fuzz/run.sh [SECONDS]    each fuzzer for SECONDS (default 60)
#   ./fuzz/run.sh --build      build them only
#
# The fuzz build is its own CMake build, in build/fuzz (PMU_FUZZ_BUILD_DIR
# chooses another folder): clang, the project's sanitizers (PMU_SANITIZE)
# and libFuzzer's coverage instrumentation on everything it compiles, the
# plug-ins included.
#
# Each fuzzer starts from its committed seeds in fuzz/corpus/NAME (and
# fuzz/NAME.dict, if there is one) and adds what it finds to
# BUILD/corpus/NAME. The CSV seeds are readable: a layout line, then the
# CSV. The glue seeds are inputs an earlier run found, cut down to a few
# that reach most of the glue; any bytes are a valid input, so they never
# go stale, they only get less useful. A fuzzer's output is in
# BUILD/logs/NAME.log. An input that failed lands in BUILD/artifacts/, and
#   BUILD/fuzz/NAME_fuzzer FILE
# replays it.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PMU_FUZZ_BUILD_DIR:-$root/build/fuzz}"
jobs="$(nproc 2>/dev/null || echo 4)"
fuzzers=(glue csv_reader)

seconds=60
build_only=false
case "${1:-}" in
  --build) build_only=true ;;
  "") ;;
  *[!0-9]* | 0)
    echo "usage: $0 [SECONDS | --build]" >&2
    exit 2
    ;;
  *) seconds="$1" ;;
esac

# fuzzer-no-link instruments for coverage without libFuzzer's main, which
# only the two fuzzer executables link (fuzz/CMakeLists.txt).
coverage=-fsanitize=fuzzer-no-link
CC=clang CXX=clang++ cmake -S "$root" -B "$build" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS="$coverage" -DCMAKE_CXX_FLAGS="$coverage" \
  -DPMU_SANITIZE=ON -DPMU_BUILD_FUZZERS=ON \
  -DPMU_BUILD_TESTS=OFF -DPMU_BUILD_BENCHMARKS=OFF
cmake --build "$build" -j "$jobs" --target pmu_fuzzers
if $build_only; then exit 0; fi

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"

mkdir -p "$build/logs" "$build/artifacts"
failed=()
for name in "${fuzzers[@]}"; do
  corpus="$build/corpus/$name"
  log="$build/logs/$name.log"
  mkdir -p "$corpus"
  dict=()
  if [ -f "$root/fuzz/$name.dict" ]; then dict=(-dict="$root/fuzz/$name.dict"); fi
  echo "---- ${name}_fuzzer for ${seconds} s (log: $log)"
  # New inputs go to the first folder; the committed seeds stay as they are.
  if "$build/fuzz/${name}_fuzzer" "$corpus" "$root/fuzz/corpus/$name" \
      "${dict[@]}" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" >"$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::new_units_added|stat::peak_rss_mb)' "$log" || true
  else
    tail -n 150 "$log"
    echo "---- ${name}_fuzzer FAILED; the input is in $build/artifacts/"
    failed+=("$name")
  fi
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzzers failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzzers passed: ${fuzzers[*]}"
