#!/usr/bin/env bash
# Builds everything (optimised, in build/) and runs the 4800 Hz M-class
# estimator on the built-in source: one second of a balanced 50 Hz set,
# reported values only. Extra arguments go to pmusim run.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$root/build" -j "$(nproc 2>/dev/null || echo 4)"
"$root/build/bin/pmusim" run TorvixPMU_M_4800Hz_sf --hold --reports "$@"
