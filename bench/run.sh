#!/usr/bin/env bash
# bench/run.sh [FILTER]: runs every benchmark program of the bench preset.
set -euo pipefail
cd "$(dirname "$0")/.."
for bin in build/bench/bench/*_bench; do
    [ -x "$bin" ] || continue
    echo "== $(basename "$bin")"
    "$bin" --benchmark_filter="${1:-.}" --benchmark_counters_tabular=true
done
