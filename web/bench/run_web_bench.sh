#!/usr/bin/env bash
# run_web_bench.sh [ORV_SERVE_EXE INPUT_SCREEN_EXE [PRESSES]]
# The console's click-to-pixels figures: the native orv_web (built in build/native when missing
# or stale) holds a real orv_serve under Wine whose witness inverts its picture on every press,
# and headless Chromium measures the page (web_latency_bench.py). Figures, not pass/fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
serve_exe=$(readlink -f "${1:-$root/build/win64/server/orv_serve.exe}")
input_screen=$(readlink -f "${2:-$root/build/win64/testing/input_screen/orv_input_screen.exe}")
presses=${3:-30}

if [ -z "${ORV_IN_NETNS:-}" ]; then
    if [ -f "$root/build/native/CMakeCache.txt" ]; then
        cmake --build "$root/build/native" --target orv_web >/dev/null
    else
        (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target orv_web >/dev/null)
    fi
fi
web=${ORV_WEB:-$root/build/native/web/orv_web}
export ORV_WEB=$web

source "$root/testing/wine/lib.sh"
orv_own_network_unnamed "$0" "$serve_exe" "$input_screen" "$presses"

orv_scratch_run web-bench
orv_device_environment 800x480x16 "$run"
mkdir -p "$run/bin" "$run/state" "$WINEPREFIX/drive_c/orvtest"
cp "$serve_exe" "$input_screen" "$run/bin/"

wait_until() { # wait_until COMMAND...: up to 60 s
    for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}
port_open() { /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2).close()"; }

log=$run/input.log
(cd "$run/bin" && exec timeout --kill-after=5 800 wine64 "$(basename "$input_screen")" --still --flip "$(winepath -w "$log")" >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
wait_until grep -q ready "$log"

key='HKLM\SOFTWARE\NORVAX\Orvane'
wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Web Panel" /f >/dev/null 2>&1
wine64 reg add "$key" /v CaptureDelay /t REG_DWORD /d 0 /f >/dev/null 2>&1
cat >"$run/start_server.sh" <<SH
cd "$run/bin" && (timeout --kill-after=5 800 wine64 orv_serve.exe >/dev/null 2>&1 &)
for _ in \$(seq 1 300); do /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null && exit 0; sleep 0.2; done
exit 1
SH
cat >"$run/stop_server.sh" <<SH
wine64 taskkill /f /im orv_serve.exe >/dev/null 2>&1 || true
for _ in \$(seq 1 100); do /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null || exit 0; sleep 0.2; done
SH
bash "$run/start_server.sh"

# The console with the one device.
state=$run/state
cat >"$run/orv_web.json" <<JSON
{"listen": "127.0.0.1", "port": 8443, "state_dir": "$state"}
JSON
cat >"$state/devices.json" <<JSON
{"devices": [
  {"name": "Web Panel", "address": "127.0.0.1", "port": 1899}
]}
JSON
chmod 600 "$state/devices.json"
printf 'secret-pass\nsecret-pass\n' | "$web" --config "$run/orv_web.json" --add-user ann >/dev/null
"$web" --config "$run/orv_web.json" >"$run/web.out" 2>&1 &
ORV_RUN_PIDS+=($!)
wait_until port_open 8443 || { echo "FAIL orv_web did not listen"; cat "$run/web.out"; exit 1; }
grep -q "SHA-256 " "$run/web.out" && echo "ok   the console printed its certificate's fingerprint"

ORV_WEB_URL=https://127.0.0.1:8443/ timeout 600 /usr/bin/python3 "$here/web_latency_bench.py" "$presses"
