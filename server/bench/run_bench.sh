#!/usr/bin/env bash
# run_bench.sh [BUILD_DIR] [SECONDS]: frames per second, bytes per frame and the server's
# processor time per frame of orv_serve over loopback, on an 800x480 16-bit device display that
# orv_scene animates at 60 steps per second. The run has a network of its own (the server's fixed
# port is this run's alone) and measures the server it started, not any other on the machine.
# Everything started here is stopped at the end.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
build=$(cd "${1:-build/win64}" && pwd)
seconds=${2:-5}

orv_scratch_run bench
orv_device_environment 800x480x16 "$run"
export WINEDEBUG=-all
wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1

# The Linux process named NAME among the descendants of PID (Wine may start it a level down).
descendant() {
    local pid=$1 name=$2 child found
    for child in $(pgrep -P "$pid"); do
        if [ "$(cat "/proc/$child/comm" 2>/dev/null)" = "$name" ]; then
            echo "$child"
            return 0
        fi
        found=$(descendant "$child" "$name") && { echo "$found"; return 0; }
    done
    return 1
}

(cd "$build/server" && exec timeout --kill-after=5 300 wine64 orv_serve.exe >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
started=$!
server_pid=
for _ in $(seq 1 200); do
    if [ -z "$server_pid" ]; then server_pid=$(descendant "$started" orv_serve.exe) || true; fi
    if [ -n "$server_pid" ] && python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null; then
        break
    fi
    sleep 0.1
done
if [ -z "$server_pid" ] || ! kill -0 "$server_pid" 2>/dev/null; then
    echo "run_bench: the server never started" >&2
    exit 1
fi
(exec timeout --kill-after=5 300 wine64 "$build/testing/scene/orv_scene.exe" --fps 60 >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
sleep 2
# Processor time (ms) of a Linux process, all threads.
cpu_ms() { awk '{ print ($14 + $15) * 1000 / '"$(getconf CLK_TCK)"' }' "/proc/$1/stat"; }
xvfb_pid=${ORV_STARTED_XVFB[0]}
for mode in R S; do
    s0=$(cpu_ms "$server_pid") x0=$(cpu_ms "$xvfb_pid")
    out=$(timeout 300 wine64 "$build/server/bench/orv_serve_bench.exe" "$seconds" $mode)
    s1=$(cpu_ms "$server_pid") x1=$(cpu_ms "$xvfb_pid")
    frames=$(echo "$out" | awk '{ for (i = 1; i < NF; i++) if ($i == "frames/s") print $(i + 1) }')
    echo "$out"
    awk -v s0="$s0" -v s1="$s1" -v x0="$x0" -v x1="$x1" -v f="$frames" -v t="$seconds" \
        'BEGIN { n = f * t; s = s1 - s0; x = x1 - x0; printf "          /proc: server cpu ms/frame %.2f, X server cpu ms/frame %.2f (%d frames)\n", s / n, x / n, n }'
done
timeout 300 wine64 "$build/server/bench/orv_serve_bench.exe" 1 copy
