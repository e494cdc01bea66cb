#!/usr/bin/env bash
# run_responsive_e2e.sh VIEW_EXE SERVE_EXE PROBE_EXE
# Whether the viewer's windows keep answering while the network makes them wait: the real
# orv_view against two real orv_serve in a network namespace of their own (one answering WAN
# connections, its C: drive the device's file system; one dialling the viewer's inbound port),
# a proxy that trickles its bytes and hosts that connect and say nothing (played by the driver).
# responsive_e2e.py holds the cases and prints what it measured.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_viewer_run responsive-e2e 320x240x16 1024x768x16
# Device Two on a display of its own: the clicks sent to it land there.
orv_start_xvfb 320x240x16
export ORV_DEVICE2_DISPLAY=$DISPLAY
orv_start_prefix "$run/template" "$run/device2"

mkdir -p "$run/dbin2"
cp "$1" "$3" "$run/vbin/"
cp "$2" "$run/dbin/"
cp "$2" "$run/dbin2/"
export ORV_DEVICE2_PREFIX=$run/device2
timeout --kill-after=5 800 python3 "$here/responsive_e2e.py"
