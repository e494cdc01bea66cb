#!/usr/bin/env bash
# run_latency_bench.sh [BUILD_DIR] [CLICKS]: input latency of the viewer, from an X click on the
# device window to the changed pixels appearing in that window. The real orv_view and orv_serve,
# each in its own Wine prefix and on its own display, in a network namespace of their own: the
# device is an 800x480 16-bit display where orv_input_screen --flip inverts the upper three
# quarters of the picture on each left click; the viewer shows it through a stored WAN definition
# (loopback) at refresh 18, scale 1. latency_bench.py clicks through XTEST and watches both
# displays with X GetImage; it reports the median and 95th percentile of the whole way and of its
# two parts (click to the device's own pixels; those to the viewer's). Not a test: it prints
# figures, which mean something only on a quiet machine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
clicks=${2:-60}
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_viewer_run latency-bench 800x480x16 1200x900x16

cp "$build/viewer/shell/orv_view.exe" "$build/viewer/shell/orv_view_probe.exe" "$run/vbin/"
cp "$build/server/orv_serve.exe" "$build/testing/input_screen/orv_input_screen.exe" "$run/dbin/"
export ORV_CLICKS=$clicks ORV_DEV_SIZE=800x480
timeout --kill-after=5 600 python3 "$here/latency_bench.py"
