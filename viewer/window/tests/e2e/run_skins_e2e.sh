#!/usr/bin/env bash
# run_skins_e2e.sh VIEW_EXE SERVE_EXE VIEW_PROBE_EXE INPUT_LOG_EXE SKINS_PROBE_EXE SKINS_DIR
#                  [GX_DLL GAPI_HOLD_EXE]
# Skins, captures and AVI video of the real orv_view against the real orv_serve: the device on a
# 240x320 16-bit display (orv_input_screen shows a picture there and logs the input it receives),
# the viewer on a large display of its own with our two skins beside it, each in its own Wine
# prefix and the whole run in a network namespace of its own. skins_e2e.py drives the viewer
# through X (xdotool) and the probes and reads both displays with X GetImage.
# ORV_SKINS_DEVICE_DEPTH=8 gives the device an 8-bit display instead, ORV_SKINS_DEVICE_DEPTH=4 a
# 4-bit frame buffer (320x240 as the viewer sees it) read through the GAPI stand-in GX_DLL and
# held by GAPI_HOLD_EXE; either runs the captures of that depth alone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
depth=${ORV_SKINS_DEVICE_DEPTH:-16}
orv_viewer_run skins-e2e 240x320x$([ "$depth" = 8 ] && echo 8 || echo 16) 1920x1920x16
export ORV_DEV_DEPTH=$depth

cp "$1" "$3" "$5" "$run/vbin/"
cp "$6/SKINS.INI" "$6/handheld.bmp" "$6/panel.bmp" "$run/vbin/"
cp "$2" "$4" "$run/dbin/"
size=240x320
if [ "$depth" = 4 ]; then
    cp "$7" "$8" "$run/dbin/"
    size=320x240
fi
export ORV_DEV_SIZE=$size ORV_FAIL_SHOT=${ORV_FAIL_SHOT:-/tmp/orv-skins-e2e-failure.png}
timeout --kill-after=5 800 python3 "${ORV_SKINS_DRIVER:-$here/skins_e2e.py}"
