#!/usr/bin/env bash
# run_flows_e2e.sh VIEW_EXE SERVE_EXE RELAY_EXE PROBE_EXE
# The connection flows that find their devices, with the real orv_view against three real
# orv_serve copies. The run gets a network namespace of its own; inside it each device has a
# namespace of its own too (its wineserver started there, so its sockets live there), joined to
# the viewer's by a bridge on the test range 198.18.0.0/24: the viewer is 198.18.0.1, device i is
# 198.18.0.1i. Broadcasts to 255.255.255.255 leave the viewer by the bridge and reach the three
# devices only. Serial devices are socat pty pairs whose device end is a COM port in the device's
# prefix and whose viewer end is a USB serial port in the viewer's prefix.
# flows_e2e.py drives the viewer through X (xdotool) and reads it through the probe.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run "flows-e2e"

ip link add br0 type bridge
ip addr add 198.18.0.1/24 dev br0
ip link set br0 up
ip route add default dev br0 src 198.18.0.1

orv_start_xvfb 320x240x16
export ORV_DEVICE_DISPLAY=$DISPLAY
orv_make_template "$run/template"
orv_start_xvfb 1000x800x16
export ORV_VIEWER_DISPLAY=$DISPLAY
orv_start_prefix "$run/template" "$run/viewer"

pids=() boots=()
for i in 1 2 3; do
    unshare -n sleep 100000 &
    pid=$!
    ORV_RUN_PIDS+=($pid)
    pids+=($pid)
    # The sleeper is in its own namespace only once unshare has run.
    while [ "$(readlink /proc/$pid/ns/net)" = "$(readlink /proc/$$/ns/net)" ]; do sleep 0.02; done
    ip link add vd$i type veth peer name eth0 netns $pid
    ip link set vd$i master br0
    ip link set vd$i up
    nsenter -t $pid -n sh -c "ip link set lo up && ip addr add 198.18.0.1$i/24 dev eth0 &&
        ip link set eth0 up && ip route add default dev eth0"
    cp -a "$run/template" "$run/device$i"
    ORV_STARTED_PREFIXES+=("$run/device$i")
    # Wine's desktop takes the screen of the display it boots on: the device display.
    DISPLAY=$ORV_DEVICE_DISPLAY WINEPREFIX=$run/device$i nsenter -t $pid -n wineserver -p >/dev/null 2>&1
    DISPLAY=$ORV_DEVICE_DISPLAY WINEPREFIX=$run/device$i timeout 300 nsenter -t $pid -n \
        wine64 wineboot -u >/dev/null 2>&1 </dev/null &
    boots+=($!)
done
for b in "${boots[@]}"; do wait "$b" || true; done

# Serial pairs: device i's COM2i is the viewer's USB serial port 2i (the viewer probes 1 to 32).
serial=$run/serial
mkdir -p "$serial"
for i in 1 2 3; do
    socat pty,raw,echo=0,link="$serial/dev$i" pty,raw,echo=0,link="$serial/view$i" </dev/null >>"$serial/socat.log" 2>&1 &
    ORV_RUN_PIDS+=($!)
done
for i in 1 2 3; do
    for _ in $(seq 1 200); do [ -e "$serial/dev$i" ] && [ -e "$serial/view$i" ] && break; sleep 0.05; done
    orv_hold_tty "$serial/dev$i"
    orv_hold_tty "$serial/view$i"
    ln -sfn "$(readlink -f "$serial/dev$i")" "$run/device$i/dosdevices/com2$i"
    ln -sfn "$(readlink -f "$serial/view$i")" "$run/viewer/dosdevices/wceusbsh02$i"
done
# The viewer's COM5 is device 1's line as well, for the serial definitions.
ln -sfn "$(readlink -f "$serial/view1")" "$run/viewer/dosdevices/com5"

mkdir -p "$run/vbin" "$run/dbin"
cp "$1" "$3" "$4" "$run/vbin/"
cp "$2" "$run/dbin/"
export ORV_RUN=$run ORV_VIEWER_PREFIX=$run/viewer ORV_DEVICE_NETNS="${pids[*]}"
timeout --kill-after=5 900 python3 "$here/flows_e2e.py"
