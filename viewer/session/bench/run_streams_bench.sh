#!/usr/bin/env bash
# run_streams_bench.sh [BUILD_DIR] [DEVICES] [SECONDS]: real device servers streaming into one
# viewer at refresh 18. One 800x480 16-bit display, animated by orv_scene; DEVICES copies of
# orv_serve, each in a Wine prefix of its own (one server per prefix), dial out to listening
# ports of the viewer (one each); orv_session_streams_bench accepts them all and reports frames
# per second per device, bytes per second and the viewer's processor time per frame. Runs in a
# network namespace of its own; everything started here is stopped at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
build=$(cd "${1:-build/win64}" && pwd)
devices=${2:-16}
seconds=${3:-10}
run=$(mktemp -d /tmp/orv-streams.XXXXXX)
trap 'orv_wine_cleanup; rm -rf "$run"' EXIT
trap 'exit 130' INT TERM
port=21950

orv_start_xvfb 800x480x16
template=${ORV_WINE_TEMPLATE:-$run/template}
[ -d "$template" ] || orv_make_template "$template"
mkdir -p "$run/bin"
cp "$build/server/orv_serve.exe" "$run/bin/"

key='HKLM\SOFTWARE\NORVAX\Orvane'
for i in $(seq 1 "$devices"); do
    orv_start_prefix "$template" "$run/device$i" 2>/dev/null
done
for i in $(seq 1 "$devices"); do
    (
        export WINEPREFIX=$run/device$i
        wine64 reg add "$key" /v CommType /t REG_DWORD /d 3 /f >/dev/null 2>&1
        wine64 reg add "$key" /v Prefs /t REG_DWORD /d 4 /f >/dev/null 2>&1
        wine64 reg add "$key" /v ClientIP /t REG_SZ /d 127.0.0.1 /f >/dev/null 2>&1
        wine64 reg add "$key" /v Port1 /t REG_SZ /d $((port + i - 1)) /f >/dev/null 2>&1
        wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Bench $i" /f >/dev/null 2>&1
        cd "$run/bin" && exec timeout 600 wine64 orv_serve.exe >/dev/null 2>&1
    ) &
done
orv_start_prefix "$template" "$run/viewer" 2>/dev/null
export WINEPREFIX=$run/viewer
(exec timeout 600 wine64 "$build/testing/scene/orv_scene.exe" --fps 30 >/dev/null 2>&1) &
sleep 2
echo "== $devices orv_serve instances dial in to one viewer; orv_scene animates at 30 steps/s"
timeout 600 wine64 "$build/viewer/session/orv_session_streams_bench.exe" "$devices" "$seconds" $port
