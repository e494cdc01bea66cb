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
orv_viewer_run view-e2e 320x240x16 1400x1400x16

cp "$1" "$3" "$run/vbin/"
cp "$2" "$4" "$run/dbin/"
timeout --kill-after=5 800 python3 "$here/view_e2e.py"
