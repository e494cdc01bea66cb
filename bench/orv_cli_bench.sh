#!/usr/bin/env bash
# bench/orv_cli_bench.sh [ORV] [ORV_SERVE_EXE]: times orv against the real orv_serve under Wine on
# an 800x480 16-bit display showing the animated scene: screenshots from command start to file
# written (the figure orv reports), and push and pull throughput of a 16 MB file (half random,
# half zeros). Defaults: build/bench/cli/orv and build/win64/server/orv_serve.exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orv=$(readlink -f "${1:-$root/build/bench/cli/orv}")
serve=$(readlink -f "${2:-$root/build/win64/server/orv_serve.exe}")
scene=$root/build/win64/testing/scene/orv_scene.exe
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run cli-bench
orv_device_environment 800x480x16 "$run"
mkdir -p "$run/bin" "$WINEPREFIX/drive_c/bench"
cp "$serve" "$run/bin/"
wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v CaptureDelay /t REG_DWORD /d 0 /f >/dev/null 2>&1
if [ -f "$scene" ]; then
    (exec timeout 600 wine64 "$scene" >/dev/null 2>&1) &
    ORV_RUN_PIDS+=($!)
fi
(cd "$run/bin" && exec timeout 600 wine64 orv_serve.exe >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 150); do "$orv" -d 127.0.0.1 --timeout 1 info >/dev/null 2>&1 && break; sleep 0.2; done

seconds() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['seconds'])" "$1"; }
echo "screenshot 800x480x16 (seconds, command start to PNG written):"
for i in $(seq 1 10); do
    "$orv" -d 127.0.0.1 --json screenshot "$run/shot$i.png" >"$run/j"
    printf ' %s' "$(seconds "$run/j")"
done
echo
{ head -c 8388608 /dev/urandom; head -c 8388608 /dev/zero; } >"$run/file.bin"
for dir in push pull; do
    if [ $dir = push ]; then
        "$orv" -d 127.0.0.1 --json push "$run/file.bin" 'C:\bench\file.bin' >"$run/j"
    else
        "$orv" -d 127.0.0.1 --json pull 'C:\bench\file.bin' "$run/back.bin" >"$run/j"
    fi
    s=$(seconds "$run/j")
    python3 -c "import sys; print('%s 16 MB: %.2f s, %.1f MB/s' % (sys.argv[1], float(sys.argv[2]), 16 / float(sys.argv[2])))" $dir "$s"
done
cmp "$run/file.bin" "$run/back.bin"
