#!/usr/bin/env bash
# run_scripts_e2e.sh VIEW_EXE SERVE_EXE VIEW_PROBE_EXE SCRIPTS_PROBE_EXE INPUT_LOG_EXE
# Scripts and scenarios end to end: the real orv_view against the real orv_serve, in a network
# namespace of its own, the device on a 320x240 16-bit display (orv_input_screen logs the input
# it receives with its arrival times) and the viewer on a display of its own, each in its own Wine
# prefix. scripts_e2e.py records input through X, saves it through the save dialog, makes a
# scenario in the scenario dialog, and plays scenarios with loops, delays, logging, pause, stop,
# close and LAUNCH.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_viewer_run scripts-e2e 320x240x16 1024x768x16

cp "$1" "$3" "$4" "$run/vbin/"
cp "$2" "$5" "$run/dbin/"
timeout --kill-after=5 800 python3 "$here/scripts_e2e.py"
