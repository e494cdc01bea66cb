#!/usr/bin/env bash
# fuzz/run.sh SECONDS: runs every fuzz target for SECONDS each, growing a scratch copy of its
# corpus under build/fuzz/work (new finds are not committed automatically).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
for bin in build/fuzz/fuzz/*_fuzz; do
    name=$(basename "$bin" _fuzz)
    work=build/fuzz/work/$name
    mkdir -p "$work"
    [ -d fuzz/corpus/$name ] && cp -n fuzz/corpus/$name/* "$work"/ 2>/dev/null || true
    echo "== $name ($seconds s)"
    "$bin" -max_total_time="$seconds" -print_final_stats=1 "$work" 2>&1 | tail -n 3
done
