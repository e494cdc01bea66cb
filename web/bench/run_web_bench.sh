#!/usr/bin/env bash
# run_web_bench.sh [ORV_SERVE_EXE INPUT_SCREEN_EXE [PRESSES]]
# The console's click-to-pixels figures: the native orv_web (a release build in build/bench, made
# or brought up to date here: the debug build's sanitizers slow its decoding tenfold) holds a
# real orv_serve under Wine whose witness inverts its picture on every press, and headless
# Chromium measures the page (web_latency_bench.py). Figures, not pass/fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
serve_exe=$(readlink -f "${1:-$root/build/win64/server/orv_serve.exe}")
input_screen=$(readlink -f "${2:-$root/build/win64/testing/input_screen/orv_input_screen.exe}")
presses=${3:-30}

source "$root/testing/wine/lib.sh"
source "$root/testing/e2e/web_console.sh"
if [ -z "${ORV_IN_NETNS:-}" ] && [ -z "${ORV_WEB:-}" ]; then
    [ -f "$root/build/bench/CMakeCache.txt" ] || (cd "$root" && cmake --preset bench >/dev/null)
    cmake --build "$root/build/bench" -j8 --target orv_web >/dev/null
fi
export ORV_WEB=${ORV_WEB:-$root/build/bench/web/orv_web}
orv_own_network_unnamed "$0" "$serve_exe" "$input_screen" "$presses"

orv_scratch_run web-bench
orv_device_environment 800x480x16 "$run"
orv_web_device "$serve_exe" "$input_screen" --still --flip

# The console with the one device.
orv_web_console '{"devices": [
  {"name": "Web Panel", "address": "127.0.0.1", "port": 1899}
]}'

ORV_WEB_URL=https://127.0.0.1:8443/ timeout 600 /usr/bin/python3 "$here/web_latency_bench.py" "$presses"
