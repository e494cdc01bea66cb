#!/usr/bin/env bash
# run_web_win_e2e.sh ORV_WEB_EXE ORV_SERVE_EXE PAGE_DIR
# The Windows build of the web console under Wine: orv_web.exe holds a real orv_serve.exe on a
# device display of its own, inside a network namespace, and a native client (web_win_check.py)
# reads the login page over TLS, logs in, and lists the device through the JSON API with a token.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network_unnamed "$0" "$@"
web_exe=$1 serve_exe=$2 page_dir=$3

orv_scratch_run web-win-e2e
orv_device_environment 320x240x16 "$run"
mkdir -p "$run/bin" "$run/state"
cp "$web_exe" "$serve_exe" "$run/bin/"

wait_until() { # wait_until COMMAND...: up to 60 s
    for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}
port_open() { /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2).close()"; }
json_path() { winepath -w "$1" 2>/dev/null | sed 's/\\/\\\\/g'; }

key='HKLM\SOFTWARE\NORVAX\Orvane'
wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Wine Panel" /f >/dev/null 2>&1
(cd "$run/bin" && exec timeout --kill-after=5 300 wine64 orv_serve.exe >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
wait_until port_open 1899 || { echo "FAIL orv_serve.exe did not listen"; exit 1; }

config=$run/orv_web.json
cat >"$config" <<JSON
{"listen": "127.0.0.1", "port": 8443, "state_dir": "$(json_path "$run/state")",
 "page_dir": "$(json_path "$page_dir")"}
JSON
# Made on the Linux side with mode 0600, which Wine shows as an access list of the owner and the
# system alone: the console's owner-only rule lets it in.
cat >"$run/state/devices.json" <<JSON
{"devices": [{"name": "Wine Panel", "address": "127.0.0.1", "port": 1899}]}
JSON
chmod 600 "$run/state/devices.json"

web() { (cd "$run/bin" && timeout --kill-after=5 60 wine64 orv_web.exe --config "$(winepath -w "$config")" "$@"); }
printf 'secret-pass\nsecret-pass\n' | web --add-user ann >/dev/null
token=$(web --add-token ann | tr -d '\r')
[ -n "$token" ] || { echo "FAIL orv_web.exe made no token"; exit 1; }

(cd "$run/bin" && exec timeout --kill-after=5 300 wine64 orv_web.exe \
    --config "$(winepath -w "$config")" >"$run/web.out" 2>&1) &
web_pid=$!
ORV_RUN_PIDS+=($web_pid)
# Listening, or gone (a refused devices file ends it at once).
up_or_gone() { port_open 8443 || ! kill -0 "$web_pid" 2>/dev/null; }
wait_until up_or_gone
port_open 8443 || { echo "FAIL orv_web.exe did not listen"; tr -d '\r' <"$run/web.out"; exit 1; }
fingerprint=$(tr -d '\r' <"$run/web.out" | sed -n 's/.*SHA-256 \([0-9A-F:]*\).*/\1/p' | head -n 1)
[ -n "$fingerprint" ] || { echo "FAIL orv_web.exe printed no fingerprint"; cat "$run/web.out"; exit 1; }

ORV_WEB_PORT=8443 ORV_FINGERPRINT=$fingerprint ORV_TOKEN=$token ORV_USER=ann \
ORV_PASSWORD=secret-pass ORV_DEVICE="Wine Panel" ORV_WIDTH=320 ORV_HEIGHT=240 \
    timeout 120 /usr/bin/python3 "$here/web_win_check.py" ||
    { echo "--- orv_web.exe's output"; tr -d '\r' <"$run/web.out"; exit 1; }
