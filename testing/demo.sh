#!/usr/bin/env bash
# make demo: a real session. orv_serve runs on a virtual 800x480 16-bit device display that
# orv_scene animates; orv_view starts with one stored WAN definition, "Demo Panel", that connects
# by itself at start-up, and shows the device in its device window.
#  - With DISPLAY set, the viewer appears on that display and the demo waits until you close the
#    viewer (its connection manager window).
#  - Without it, the viewer runs on a second virtual display; the demo writes screenshots of the
#    connection manager and of the device window to build/demo/ and says where.
# Either way the demo checks that the device window's screen pixels equal the device display's.
# Then the web console (orv_web) finds the device by LAN discovery and takes it: headless
# Chromium logs in and writes a screenshot of the wall and of the live view to build/demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/win64
out=$root/build/demo
mkdir -p "$out"
user_display=${DISPLAY:-}
source "$root/testing/wine/lib.sh"
# The console is the native orv_web: built here, before the run leaves the host's network.
if [ -z "${ORV_IN_NETNS:-}" ]; then
    if [ -f "$root/build/native/CMakeCache.txt" ]; then
        cmake --build "$root/build/native" --target orv_web >/dev/null
    else
        (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target orv_web >/dev/null)
    fi
fi
# A network of its own keeps port 1899 ours; a user's display may need the host's network.
[ -z "$user_display" ] && orv_own_network "$0" "$@"
orv_scratch_run demo

echo "== Device: orv_serve on a virtual 800x480 16-bit display, animated by orv_scene"
orv_start_xvfb 800x480x16
device_display=$DISPLAY
orv_make_template "$run/template"
orv_start_prefix "$run/template" "$run/device"
if [ -n "$user_display" ]; then
    viewer_display=$user_display
else
    orv_start_xvfb 1440x900x16
    viewer_display=$DISPLAY
fi
orv_start_prefix "$run/template" "$run/viewer"
mkdir -p "$run/vbin"
cp "$build/viewer/shell/orv_view.exe" "$build/viewer/shell/orv_view_probe.exe" "$run/vbin/"

key='HKLM\SOFTWARE\NORVAX\Orvane'
export DISPLAY=$device_display WINEPREFIX=$run/device
wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Line 3 Panel" /f >/dev/null 2>&1
(cd "$build/server" && exec wine64 orv_serve.exe >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 200); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null && break
    sleep 0.1
done
(exec wine64 "$build/testing/scene/orv_scene.exe" --fps 4 >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)

echo "== Viewer: orv_view with the stored WAN definition \"Demo Panel\" (127.0.0.1), connecting at start-up"
export ORV_RUN=$run ORV_DEMO_OUT=$out
export ORV_DEVICE_DISPLAY=$device_display ORV_VIEWER_DISPLAY=$viewer_display ORV_VIEWER_PREFIX=$run/viewer
export ORV_DEMO_INTERACTIVE=${user_display:+1}
python3 "$root/testing/demo_view.py"

echo "== Console: orv_web (native) finds the device by LAN discovery now the viewer has let it go; headless Chromium logs in"
# Debian's own python3 has Selenium (python3-selenium).
ORV_WEB=$root/build/native/web/orv_web timeout 300 /usr/bin/python3 "$root/testing/demo_web.py"
