#!/usr/bin/env bash
# run_tools_e2e.sh VIEW_EXE SERVE_EXE VIEW_PROBE_EXE INPUT_SCREEN_EXE TOOLS_PROBE_EXE TARGET_EXE
# The device tools as a user meets them: the real orv_view against the real orv_serve, each on a
# display and in a Wine prefix of its own inside a network namespace (the viewer's harness,
# viewer/shell/tests/e2e). tools_e2e.py opens Device Information and compares every line with the
# server's own figures as orv reads them, then starts a program on the device and lists, activates
# and ends it through Process Info, driving the dialog with xdotool.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)

# orv (native) reads the server's figures independently of the viewer.
if [ -z "${ORV_IN_NETNS:-}" ]; then
    if [ -f "$root/build/native/CMakeCache.txt" ]; then
        cmake --build "$root/build/native" --target orv >/dev/null
    else
        (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target orv >/dev/null)
    fi
fi
export ORV_NATIVE=${ORV_NATIVE:-$root/build/native/cli/orv}

source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_viewer_run tools-e2e 320x240x16 1400x1400x16

cp "$1" "$3" "$5" "$run/vbin/"
cp "$2" "$4" "$5" "$6" "$run/dbin/"
export ORV_FAIL_SHOT=${ORV_FAIL_SHOT:-/tmp/orv-tools-e2e-failure.png}
timeout --kill-after=5 600 python3 "$here/tools_e2e.py"
