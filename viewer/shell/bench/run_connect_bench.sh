#!/usr/bin/env bash
# run_connect_bench.sh [BUILD_DIR] [ROUNDS]: the viewer's WAN and inbound flows timed from a
# device able to answer to the first full frame in its window, on loopback. One orv_serve in a
# Wine prefix of its own answers WAN connections on 1899 and dials the bench's listening port
# every second while no viewer holds it; orv_connect_bench (a second prefix, same display) runs
# the manager's own flows. In a network namespace of its own; everything started here is stopped.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
build=$(cd "${1:-build/win64}" && pwd)
rounds=${2:-5}
port=21980
run=$(mktemp -d /tmp/orv-connect-bench.XXXXXX)
trap 'orv_wine_cleanup; rm -rf "$run"' EXIT
trap 'exit 130' INT TERM

orv_start_xvfb 800x480x16
template=${ORV_WINE_TEMPLATE:-$run/template}
[ -d "$template" ] || orv_make_template "$template"
orv_start_prefixes "$template" "$run/device" "$run/viewer"
mkdir -p "$run/bin"
cp "$build/server/orv_serve.exe" "$build/viewer/shell/orv_connect_bench.exe" "$run/bin/"
key='HKLM\SOFTWARE\NORVAX\Orvane'
(
    export WINEPREFIX=$run/device
    wine64 reg add "$key" /v CommType /t REG_DWORD /d 3 /f >/dev/null 2>&1
    wine64 reg add "$key" /v Prefs /t REG_DWORD /d 4 /f >/dev/null 2>&1
    wine64 reg add "$key" /v ClientIP /t REG_SZ /d 127.0.0.1 /f >/dev/null 2>&1
    wine64 reg add "$key" /v Port1 /t REG_SZ /d $port /f >/dev/null 2>&1
    wine64 reg add "$key" /v Freq /t REG_SZ /d 1 /f >/dev/null 2>&1
    wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Bench Device" /f >/dev/null 2>&1
    cd "$run/bin" && exec timeout 600 wine64 orv_serve.exe >/dev/null 2>&1
) &
for _ in $(seq 1 600); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" \
        2>/dev/null && break
    sleep 0.1
done
export WINEPREFIX=$run/viewer
timeout 600 wine64 "$run/bin/orv_connect_bench.exe" "$rounds" $port
