#!/usr/bin/env bash
# fuzz/run.sh SECONDS [NAME...]: runs every fuzz target (or the named ones) for SECONDS each, with
# the options of its fuzz/<name>_fuzz.flags, growing a scratch copy of its corpus under
# build/fuzz/work (new finds are not committed automatically).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
    for bin in build/fuzz/fuzz/*_fuzz; do names+=("$(basename "$bin" _fuzz)"); done
fi
for name in "${names[@]}"; do
    bin=build/fuzz/fuzz/${name}_fuzz
    work=build/fuzz/work/$name
    mkdir -p "$work"
    [ -d fuzz/corpus/$name ] && cp -n fuzz/corpus/$name/* "$work"/ 2>/dev/null || true
    flags=()
    [ -f fuzz/${name}_fuzz.flags ] && read -r -a flags <<<"$(grep '^-' fuzz/${name}_fuzz.flags | tr '\n' ' ')"
    echo "== $name ($seconds s) ${flags[*]}"
    "$bin" -max_total_time="$seconds" -print_final_stats=1 "${flags[@]}" "$work" 2>&1 | tail -n 3
done
