#!/usr/bin/env bash
# bench/frame_bytes_bench.sh [ORV_SERVE_EXE] [SECONDS] [REPEATS]: bytes per screen update of orv_serve's
# frames, the catalogue's LZW frames beside tile frames, and of x0vncserver's ZRLE (Debian's
# tigervnc-scraping-server, run as its X0tigervnc binary with its default polling) on the same
# 800x480 16-bit display while orv_scene animates it at 62 steps a second. One run, one display,
# each server read by a minimal client of our own (bench/frame_bytes_client.py) for SECONDS
# (default 10): the first whole screen, updates with content and their mean size, bytes per scene
# step (everything the server sent in the timed part, over the steps the scene really drew:
# bench/scene_rate.py counts them, since a loaded machine draws fewer), and the server's
# processor time per update (/proc, all threads of that server's own process). The orv clients
# ask 62 frames a second, one per scene step, as the RFB client keeps one request outstanding;
# again at the viewer's refresh of 18. The runs at 62 a second and the RFB runs are repeated
# REPEATS times (default 3), the codings taking turns, since a shared machine's load moves the
# figures from one run to the next. Then the same two orv codings over a serial pair paced at
# 115,200 baud (bench/serial_line.py), frames asked back to back: updates a second.
# Everything runs in a network namespace and Wine prefix of its own; everything started here is
# stopped at the end. Installs tigervnc-scraping-server when X0tigervnc is missing (root, apt).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
serve=$(readlink -f "${1:-$root/build/win64/server/orv_serve.exe}")
seconds=${2:-10}
repeats=${3:-3}
scene=$root/build/win64/testing/scene/orv_scene.exe
client=$root/bench/frame_bytes_client.py
steps_per_second=62
if ! command -v X0tigervnc >/dev/null; then
    echo "installing tigervnc-scraping-server for the comparison" >&2
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends \
        tigervnc-scraping-server >/dev/null || {
        echo "install tigervnc-scraping-server (apt-get install tigervnc-scraping-server)" >&2
        exit 1
    }
fi
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run frame-bytes
orv_device_environment 800x480x16 "$run"
mkdir -p "$run/bin"
cp "$serve" "$run/bin/"
reg() { wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }

# Processor time (ms) of one process, all its threads.
cpu_ms() { awk -v t="$(getconf CLK_TCK)" '{ print ($14 + $15) * 1000 / t }' "/proc/$1/stat"; }
# The process a `timeout` started (the program itself).
child_of() {
    local pid=$1 c
    for _ in $(seq 1 100); do
        c=$(cat /proc/"$pid"/task/*/children 2>/dev/null | awk '{ print $1 }' | head -1)
        [ -n "$c" ] && { echo "$c"; return; }
        sleep 0.05
    done
    return 1
}
server_pid=
start_server() {
    (cd "$run/bin" && exec timeout 1200 wine64 orv_serve.exe >/dev/null 2>&1) &
    ORV_RUN_PIDS+=($!)
    server_pid=$(child_of $!)
}
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    while kill -0 "$server_pid" 2>/dev/null; do sleep 0.1; done
}
# measure LABEL PID CLIENT-ARGS...: one client run with the server's processor time around it.
measure() {
    local label=$1 pid=$2 c0 c1 out
    shift 2
    c0=$(cpu_ms "$pid")
    python3 "$root/bench/scene_rate.py" "$DISPLAY" "$seconds" >"$run/rate" &
    local rate_pid=$!
    out=$(python3 "$client" "$@")
    c1=$(cpu_ms "$pid")
    wait $rate_pid
    echo "$out" | awk -v label="$label" -v c0="$c0" -v c1="$c1" -v sps="$(cat "$run/rate")" '{
        for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
        u = v["updates"] > 0 ? v["updates"] : 1
        printf "  %-24s whole screen %6d B | scene %4.1f steps/s | %5.1f updates/s, %5.0f B per update | %5.0f B per scene step | server cpu %.2f ms per update\n",
            label, v["whole"], sps, v["updates"] / v["seconds"], v["update_bytes"] / u,
            v["bytes_total"] / (v["seconds"] * (sps > 0 ? sps : 1)), (c1 - c0) / u
    }'
}

reg CommType 2
reg CaptureDelay 0
(exec timeout 1200 wine64 "$scene" --fps $steps_per_second >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
start_server
for _ in $(seq 1 150); do
    python3 -c 'import socket; socket.create_connection(("127.0.0.1", 1899), timeout=1).close()' \
        2>/dev/null && break
    sleep 0.2
done
sleep 1
echo "800x480x16, orv_scene at $steps_per_second steps/s, ${seconds} s per client, TCP loopback:"
rates=()
for _ in $(seq 1 "$repeats"); do rates+=("$steps_per_second"); done
for rate in "${rates[@]}" 18; do
    measure "orv_serve LZW, ${rate}/s" "$server_pid" orv 127.0.0.1:1899 "$seconds" catalogue $rate
    sleep 1
    measure "orv_serve tiles, ${rate}/s" "$server_pid" orv 127.0.0.1:1899 "$seconds" tiles $rate
    sleep 1
done
(exec timeout 1200 X0tigervnc -display "$DISPLAY" -rfbport 5900 -SecurityTypes None \
    >"$run/x0vnc.log" 2>&1) &
ORV_RUN_PIDS+=($!)
vnc_pid=$(child_of $!)
for _ in $(seq 1 150); do
    python3 -c 'import socket; socket.create_connection(("127.0.0.1", 5900), timeout=1).close()' \
        2>/dev/null && break
    sleep 0.2
done
for _ in $(seq 1 "$repeats"); do
    measure "x0vncserver ZRLE" "$vnc_pid" rfb 127.0.0.1:5900 "$seconds"
done
kill "$vnc_pid" 2>/dev/null || true
stop_server

# ---- serial at 115200 baud ----
socat pty,raw,echo=0,link="$run/devA" pty,raw,echo=0,link="$run/devB" </dev/null >/dev/null 2>&1 &
ORV_RUN_PIDS+=($!)
socat pty,raw,echo=0,link="$run/pcA" pty,raw,echo=0,link="$run/pcB" </dev/null >/dev/null 2>&1 &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 100); do [ -e "$run/devB" ] && [ -e "$run/pcB" ] && break; sleep 0.05; done
orv_hold_tty "$run/devA"
orv_hold_tty "$run/pcB"
python3 "$root/bench/serial_line.py" "$run/devB" "$run/pcA" 115200 &
ORV_RUN_PIDS+=($!)
ln -sf "$(readlink -f "$run/devA")" "$WINEPREFIX/dosdevices/com5"
reg CommType 1
reg ComPort 5
start_server
sleep 3
echo "serial pair at 115200 baud (11,520 bytes a second each way):"
measure "orv_serve LZW" "$server_pid" orv "serial:$run/pcB" "$seconds" catalogue
measure "orv_serve tiles" "$server_pid" orv "serial:$run/pcB" "$seconds" tiles
stop_server
