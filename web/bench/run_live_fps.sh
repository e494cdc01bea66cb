#!/usr/bin/env bash
# run_live_fps.sh [SCENE_FPS [SECONDS]]
# The live view against a real orv_serve under Wine whose screen orv_scene animates at SCENE_FPS
# (30): the updates the page draws per second against the frames with a change the console
# received from the device in the same window (live_fps.py, headless Chromium). Uses the
# release orv_web of build/bench and this tree's build/win64. Figures, not pass/fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
fps=${1:-30}
seconds=${2:-15}
if [ -z "${ORV_IN_NETNS:-}" ]; then
    [ -f "$root/build/bench/CMakeCache.txt" ] || (cd "$root" && cmake --preset bench >/dev/null)
    cmake --build "$root/build/bench" -j8 --target orv_web >/dev/null
fi
web=$root/build/bench/web/orv_web
source "$root/testing/wine/lib.sh"
orv_own_network_unnamed "$0" "$fps" "$seconds"
orv_scratch_run live-fps
orv_device_environment 800x480x16 "$run"
mkdir -p "$run/bin" "$run/state"
cp "$root/build/win64/server/orv_serve.exe" "$run/bin/"
key='HKLM\SOFTWARE\NORVAX\Orvane'
wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add "$key" /v CaptureDelay /t REG_DWORD /d 0 /f >/dev/null 2>&1
(cd "$run/bin" && exec timeout 300 wine64 orv_serve.exe >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 300); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" \
        2>/dev/null && break
    sleep 0.2
done
(exec timeout 300 wine64 "$root/build/win64/testing/scene/orv_scene.exe" --fps "$fps" >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
cat >"$run/orv_web.json" <<JSON
{"listen": "127.0.0.1", "port": 8443, "state_dir": "$run/state"}
JSON
echo '{"devices": [{"name": "Panel", "address": "127.0.0.1", "port": 1899}]}' >"$run/state/devices.json"
chmod 600 "$run/state/devices.json"
printf 'secret-pass\nsecret-pass\n' | "$web" --config "$run/orv_web.json" --add-user ann >/dev/null
"$web" --config "$run/orv_web.json" >"$run/web.out" 2>&1 &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 300); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 8443), 0.2).close()" \
        2>/dev/null && break
    sleep 0.2
done
echo "device: orv_serve under Wine, 800x480x16, orv_scene --fps $fps; loopback"
ORV_WEB_URL=https://127.0.0.1:8443/ timeout 300 /usr/bin/python3 "$here/live_fps.py" "$seconds"
