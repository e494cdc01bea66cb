#!/usr/bin/env bash
# run_web_e2e.sh ORV_SERVE_EXE INPUT_SCREEN_EXE
# The web console end to end: the native orv_web (built in build/native when missing or stale)
# holds a real orv_serve under Wine, on a device display of its own inside a network namespace,
# and headless Chromium drives the page (web_e2e.py).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
serve_exe=$1 input_screen=$2

source "$root/testing/wine/lib.sh"
source "$root/testing/e2e/web_console.sh"
orv_web_build "$root"
orv_own_network_unnamed "$0" "$@"

orv_scratch_run web-e2e
orv_device_environment 320x240x16 "$run"
orv_web_device "$serve_exe" "$input_screen" --still

# A device that another viewer holds accepts the connection and answers nothing; this listener
# does the same on a port of its own, so the wall's "in use" does not depend on which of two
# console entries reached the real device first.
/usr/bin/python3 -c '
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 1897)); s.listen(8); held = []
while True:
    c, _ = s.accept(); held.append(c)
' &
ORV_RUN_PIDS+=($!)
orv_wait_until orv_port_open 1897

# A second device, in a prefix of its own, dials out to a relay (the native orv_relay, guarded by
# a secret), as a device behind NAT does.
relay=${ORV_RELAY:-$root/build/native/relay/orv_relay}
if [ -z "${ORV_RELAY:-}" ]; then
    cmake --build "$root/build/native" --target orv_relay >/dev/null
fi
echo relay-secret >"$run/relay.secret"
"$relay" --devices 127.0.0.1:1896 --viewers 127.0.0.1:1900 --secret-file "$run/relay.secret" \
    --quiet >"$run/relay.out" 2>&1 &
ORV_RUN_PIDS+=($!)
orv_wait_until orv_port_open 1900
template=${ORV_WINE_TEMPLATE:-$run/template}
orv_start_prefix "$template" "$run/prefix2"
mkdir -p "$run/bin2"
cp "$serve_exe" "$run/bin2/"
cat >"$run/device2.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVAX\\Orvane]
"DeviceName"="Relay Panel"
"CommType"=dword:00000003
"Prefs"=dword:00000004
"ClientIP"="127.0.0.1"
"Port1"="1896"
"Freq"="1"
REG
(
    export WINEPREFIX=$run/prefix2
    wine64 regedit /S "$(winepath -w "$run/device2.reg" 2>/dev/null)" >/dev/null 2>&1
    cd "$run/bin2" && exec timeout --kill-after=5 800 wine64 orv_serve.exe >/dev/null 2>&1
) &
ORV_RUN_PIDS+=($!)
relay_lists() {
    /usr/bin/python3 -c '
import socket, struct
s = socket.create_connection(("127.0.0.1", 1900), 2)
s.sendall(b"K" + bytes([12]) + b"relay-secret" + b"\\")
b = b""
while len(b) < 4:
    c = s.recv(4 - len(b))
    if not c: raise SystemExit(1)
    b += c
raise SystemExit(0 if struct.unpack("<I", b)[0] >= 1 else 1)'
}
orv_wait_until relay_lists || { echo "FAIL the relay did not list the dialling device"; exit 1; }

# The console: the real device, the held one, an address where nothing listens, and the relay.
orv_web_console '{"devices": [
  {"name": "Web Panel", "address": "127.0.0.1", "port": 1899},
  {"name": "Held Panel", "address": "127.0.0.1", "port": 1897},
  {"name": "Nowhere", "address": "127.0.0.1", "port": 1898}
],
 "relays": [{"name": "site", "address": "127.0.0.1", "port": 1900, "secret": "relay-secret"}]}'

ORV_WEB_URL=https://127.0.0.1:8443/ ORV_INPUT_LOG=$log ORV_DEVICE_DISPLAY=$DISPLAY \
ORV_DEVICE_DIR=$WINEPREFIX/drive_c/orvtest ORV_RUN=$run ORV_ROOT=$root ORV_AUDIT=$state/audit.log \
ORV_START_SERVER="bash $run/start_server.sh" ORV_STOP_SERVER="bash $run/stop_server.sh" \
ORV_FAIL_SHOT=${ORV_FAIL_SHOT:-/tmp/orv-web-e2e-failure.png} \
    timeout 600 /usr/bin/python3 "$here/web_e2e.py" || { echo "--- orv_web's output"; cat "$run/web.out"; exit 1; }
