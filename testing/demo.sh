#!/usr/bin/env bash
# make demo: a device and a viewer session on virtual displays, as far as the product is built.
#  1. orv_serve on an 800x480 16-bit device display that orv_scene animates; a screenshot of the
#     device display goes to build/demo/device.png, and a client measures the frame stream.
#  2. The viewer's session engine connects to the real orv_serve, keeps its frame bitmap current
#     while the device screen animates, and checks it pixel for pixel against the display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64
out=$root/build/demo
mkdir -p "$out"
source "$root/testing/wine/lib.sh"

run=$(mktemp -d /tmp/orv-demo.XXXXXX)
trap 'orv_wine_cleanup; rm -rf "$run"' EXIT
trap 'exit 130' INT TERM

echo "== Device: orv_serve on a virtual 800x480 16-bit display, animated by orv_scene"
orv_start_xvfb 800x480x16
orv_make_template "$run/template"
export ORV_WINE_TEMPLATE=$run/template
orv_start_prefix "$run/template" "$run/prefix"
export WINEPREFIX=$run/prefix
key='HKLM\SOFTWARE\NORVAX\Orvane'
wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Demo Panel" /f >/dev/null 2>&1
(cd "$build/server" && exec timeout 120 wine64 orv_serve.exe >/dev/null 2>&1) &
sleep 3
import -display "$DISPLAY" -window root "$out/server-window.png"
(exec timeout 120 wine64 "$build/testing/scene/orv_scene.exe" --fps 20 >/dev/null 2>&1) &
sleep 3
import -display "$DISPLAY" -window root "$out/device.png"
echo "   device display: $out/device.png (the server's own window: $out/server-window.png)"
echo "== A client streams frames from the device over loopback TCP for 5 s (GETFRAME, then GETFRAME4)"
for mode in R S; do
    timeout 60 wine64 "$build/server/bench/orv_serve_bench.exe" 5 $mode
done
orv_wine_cleanup

echo "== Viewer: the session engine against the real orv_serve, frame bitmap vs. device display"
bash "$root/viewer/session/tests/e2e/run_viewer_e2e.sh" gdi16 "$build/server/orv_serve.exe" \
    "$build/viewer/session/orv_session_e2e_tests.exe"
echo "== Demo done: the viewer session kept the device screen current pixel for pixel."
