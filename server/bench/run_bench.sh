#!/usr/bin/env bash
# run_bench.sh [BUILD_DIR] [SECONDS]: frames per second, bytes per frame and the server's
# processor time per frame of orv_serve over loopback, on an 800x480 16-bit device display that
# orv_scene animates at 60 steps per second. Everything started here is stopped at the end.
set -euo pipefail
build=$(cd "${1:-build/win64}" && pwd)
seconds=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/testing/wine/lib.sh"
run=$(mktemp -d /tmp/orv-bench.XXXXXX)
trap 'orv_wine_cleanup; rm -rf "$run"' EXIT
orv_start_xvfb 800x480x16
template=${ORV_WINE_TEMPLATE:-$run/template}
[ -d "$template" ] || orv_make_template "$template"
orv_start_prefix "$template" "$run/prefix"
export WINEPREFIX=$run/prefix
wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
(cd "$build/server" && exec timeout 300 wine64 orv_serve.exe >/dev/null 2>&1) &
sleep 2
(exec timeout 300 wine64 "$build/testing/scene/orv_scene.exe" --fps 60 >/dev/null 2>&1) &
sleep 2
# Processor time (ms) of a Linux process, all threads.
cpu_ms() { awk '{ print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }
server_pid=$(pgrep -x orv_serve.exe | head -1)
xvfb_pid=${ORV_STARTED_XVFB[0]}
for mode in R S; do
    s0=$(cpu_ms "$server_pid") x0=$(cpu_ms "$xvfb_pid")
    out=$(timeout 300 wine64 "$build/server/bench/orv_serve_bench.exe" "$seconds" $mode)
    s1=$(cpu_ms "$server_pid") x1=$(cpu_ms "$xvfb_pid")
    frames=$(echo "$out" | awk '{ for (i = 1; i < NF; i++) if ($i == "frames/s") print $(i + 1) }')
    echo "$out"
    awk -v s0="$s0" -v s1="$s1" -v x0="$x0" -v x1="$x1" -v f="$frames" -v t="$seconds" \
        'BEGIN { n = f * t; s = s1 - s0; x = x1 - x0; printf "          /proc: server cpu ms/frame %.2f, X server cpu ms/frame %.2f (%d frames)\n", s / n, x / n, n }'
done
timeout 300 wine64 "$build/server/bench/orv_serve_bench.exe" 1 copy
