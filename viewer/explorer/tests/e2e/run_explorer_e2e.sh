#!/usr/bin/env bash
# run_explorer_e2e.sh VIEW_EXE SERVE_EXE PROBE_EXE [usb]
# The file explorer of the real orv_view against the real orv_serve: in a network namespace of its
# own, the device on a small display in one Wine prefix (its C: drive is the device's file
# system), the viewer on a display of its own in another (its C: drive is the PC's). The driver
# (explorer_e2e.py) uses the explorer through X as a user would and through the probe where X
# input cannot aim, and checks both file systems directly. With "usb" the link is a serial pair
# whose viewer end is a USB serial port (raw chunks in both directions) instead of TCP, and only
# the browsing and copying scenarios run.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_viewer_run explorer-e2e 320x240x16 1024x768x16

if [ "${4:-}" = usb ]; then
    # The device's COM21 is the viewer's USB serial port 21 (the viewer probes 1 to 32).
    socat pty,raw,echo=0,link="$run/dev21" pty,raw,echo=0,link="$run/view21" </dev/null >/dev/null 2>&1 &
    ORV_RUN_PIDS+=($!)
    for _ in $(seq 1 200); do [ -e "$run/dev21" ] && [ -e "$run/view21" ] && break; sleep 0.05; done
    orv_hold_tty "$run/dev21"
    orv_hold_tty "$run/view21"
    ln -sfn "$(readlink -f "$run/dev21")" "$run/device/dosdevices/com21"
    ln -sfn "$(readlink -f "$run/view21")" "$run/viewer/dosdevices/wceusbsh021"
    export ORV_EXPLORER_LINK=usb
fi
cp "$1" "$3" "$run/vbin/"
cp "$2" "$run/dbin/"
timeout --kill-after=5 800 python3 "$here/explorer_e2e.py"
