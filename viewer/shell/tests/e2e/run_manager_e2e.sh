#!/usr/bin/env bash
# run_manager_e2e.sh VIEW_EXE SERVE_EXE PROBE_EXE
# The connection manager as a user drives it, against real device servers, in a network namespace
# of its own: the viewer on a display and prefix of its own; three copies of orv_serve, each in a
# prefix of its own (own registry and name), on one device display. Device One answers WAN
# connections on 1899 (started late, so the viewer's first attempt fails); Devices Two and Three
# dial the viewer's listening port. manager_e2e.py holds the scenarios.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run "manager-e2e"

orv_start_xvfb 320x240x16
export ORV_DEVICE_DISPLAY=$DISPLAY
template=${ORV_WINE_TEMPLATE:-}
if [ -z "$template" ]; then
    template=$run/template
    orv_make_template "$template"
fi
orv_start_xvfb 1400x1000x16
export ORV_VIEWER_DISPLAY=$DISPLAY
# One after the other: booted side by side on a busy machine, a prefix's start-up can outlast
# its time limit and leave the prefix waiting for good.
for prefix in viewer device1 device2 device3; do
    orv_start_prefix "$template" "$run/$prefix"
done

mkdir -p "$run/vbin" "$run/dbin"
cp "$1" "$3" "$run/vbin/"
# The skins that ship beside the viewer, as an installed viewer has them.
cp "$(dirname "$1")"/SKINS.INI "$(dirname "$1")"/*.bmp "$run/vbin/"
cp "$2" "$run/dbin/"
export ORV_RUN=$run ORV_DEVICE_PREFIX=$run/device1 ORV_VIEWER_PREFIX=$run/viewer
timeout --kill-after=5 800 python3 "$here/manager_e2e.py"
