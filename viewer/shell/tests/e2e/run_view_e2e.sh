#!/usr/bin/env bash
# run_view_e2e.sh VIEW_EXE SERVE_EXE PROBE_EXE INPUT_LOG_EXE
# The real orv_view against the real orv_serve, as a user meets them: in a network namespace of
# its own, the device on a 320x240 16-bit display (orv_input_screen shows a picture there and logs
# the input it receives) and the viewer on a display of its own, each in its own Wine prefix.
# view_e2e.py drives the viewer through X (xdotool) and the probe, and reads both displays with
# X GetImage. Scenarios: start-up from an empty registry, out-of-range values, 256 definitions
# kept byte for byte, a second start, a stored WAN definition that connects by itself, the
# picture at every scale and rotation, mouse and keys at the mapped device points, 16-colour mode
# pixel for pixel, Paste, Soft Reset and Suspend reaching the server, closing the window frees the
# slot for the next connection, and the Scripts list fits its columns.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run "view-e2e"

orv_start_xvfb 320x240x16
export ORV_DEVICE_DISPLAY=$DISPLAY
orv_make_template "$run/template"
orv_start_prefix "$run/template" "$run/device"
orv_start_xvfb 1400x1400x16
export ORV_VIEWER_DISPLAY=$DISPLAY
orv_start_prefix "$run/template" "$run/viewer"

mkdir -p "$run/vbin" "$run/dbin"
cp "$1" "$3" "$run/vbin/"
cp "$2" "$4" "$run/dbin/"
export ORV_RUN=$run ORV_DEVICE_PREFIX=$run/device ORV_VIEWER_PREFIX=$run/viewer
export ORV_XGETIMAGE=$root/testing/xgetimage.py
timeout --kill-after=5 800 python3 "$here/view_e2e.py"
