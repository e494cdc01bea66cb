#!/usr/bin/env bash
# run_flows_bench.sh [BUILD_DIR] [ROUNDS]: time from Connect to the first full frame painted, for
# a LAN device found by discovery and for a device attached through orv_relay. The set-up is the
# flows' end-to-end run (real orv_view, orv_serve and orv_relay; see run_flows_e2e.sh); the clock
# starts at the X click on the dialog's Connect button and stops when an X GetImage of the device
# window equals the device's display. Reports median, minimum and maximum over ROUNDS (default 5).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
export ORV_FLOWS_BENCH=${2:-5}
exec bash "$root/viewer/shell/tests/e2e/run_flows_e2e.sh" "$build/viewer/shell/orv_view.exe" \
    "$build/server/orv_serve.exe" "$build/relay/orv_relay.exe" "$build/viewer/shell/orv_flows_probe.exe"
