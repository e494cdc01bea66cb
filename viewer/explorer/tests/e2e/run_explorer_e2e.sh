#!/usr/bin/env bash
# run_explorer_e2e.sh VIEW_EXE SERVE_EXE PROBE_EXE
# The file explorer of the real orv_view against the real orv_serve: in a network namespace of its
# own, the device on a small display in one Wine prefix (its C: drive is the device's file
# system), the viewer on a display of its own in another (its C: drive is the PC's). The driver
# (explorer_e2e.py) uses the explorer through X as a user would and through the probe where X
# input cannot aim, and checks both file systems directly.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run "explorer-e2e"

orv_start_xvfb 320x240x16
export ORV_DEVICE_DISPLAY=$DISPLAY
orv_make_template "$run/template"
orv_start_prefix "$run/template" "$run/device"
orv_start_xvfb 1024x768x16
export ORV_VIEWER_DISPLAY=$DISPLAY
orv_start_prefix "$run/template" "$run/viewer"

mkdir -p "$run/vbin" "$run/dbin"
cp "$1" "$3" "$run/vbin/"
cp "$2" "$run/dbin/"
export ORV_RUN=$run ORV_DEVICE_PREFIX=$run/device ORV_VIEWER_PREFIX=$run/viewer
timeout --kill-after=5 800 python3 "$here/explorer_e2e.py"
