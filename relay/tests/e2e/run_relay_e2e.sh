#!/usr/bin/env bash
# run_relay_e2e.sh SERVER_EXE RELAY_EXE TEST_EXE
# The relay between real device servers and the viewer's session engine, in a network namespace
# of its own: one device display, three copies of orv_serve (each in a prefix of its own, so each
# has its own registry and name) set to dial out to the relay every second, orv_relay and the
# viewer-side test program in a fourth prefix.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
server_exe=$1 relay_exe=$2 test_exe=$3
device_port=21960 viewer_port=21961

orv_scratch_run "relay-e2e"
orv_start_xvfb 800x480x16
template=${ORV_WINE_TEMPLATE:-}
if [ -z "$template" ]; then
    template=$run/template
    orv_make_template "$template"
fi

orv_start_prefixes "$template" "$run/device1" "$run/device2" "$run/device3" "$run/viewer"
for i in 1 2 3; do
    mkdir -p "$run/bin$i"
    cp "$server_exe" "$run/bin$i/"
    # A WAN device (its own listener may find port 1899 taken by a sibling: it only dials out),
    # preset with one regedit call.
    cat >"$run/device$i.reg" <<REG
REGEDIT4

[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVAX\\Orvane]
"DeviceName"="Relay Device $i"
"CommType"=dword:00000003
"Prefs"=dword:00000004
"ClientIP"="127.0.0.1"
"Port1"="$device_port"
"Freq"="1"
REG
    (
        export WINEPREFIX=$run/device$i
        wine64 regedit /S "$(winepath -w "$run/device$i.reg" 2>/dev/null)" >/dev/null 2>&1
        cd "$run/bin$i" && exec timeout --kill-after=5 600 wine64 orv_serve.exe >/dev/null 2>&1
    ) &
    ORV_RUN_PIDS+=($!)
done

export WINEPREFIX=$run/viewer
mkdir -p "$run/viewer-bin"
cp "$relay_exe" "$test_exe" "$run/viewer-bin/"
(cd "$run/viewer-bin" && exec timeout --kill-after=5 600 wine64 orv_relay.exe \
    --devices 127.0.0.1:$device_port --viewers 127.0.0.1:$viewer_port >"$run/relay.log" 2>&1) &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 300); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $viewer_port), 0.2).close()" \
        2>/dev/null && break
    sleep 0.1
done

export ORV_RELAY_VIEWER_PORT=$viewer_port
status=0
timeout --kill-after=5 600 wine64 "$run/viewer-bin/$(basename "$test_exe")" || status=$?
echo "--- relay log"
cat "$run/relay.log" || true
exit $status
