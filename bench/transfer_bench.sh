#!/usr/bin/env bash
# bench/transfer_bench.sh [ORV] [ORV_SERVE_EXE]: file transfer throughput of the transfer job (orv
# push and pull run the viewer's job) against the real orv_serve under Wine.
#   TCP loopback: 64 MB of text and 64 MB of random bytes, each pushed and pulled, beside the bound
#   of one 32 KB chunk per round trip measured in the same run (chunk_round_trip.py).
#   Serial: 256 KB of random bytes and 256 KB of text pushed and pulled over a pseudo-terminal pair
#   paced at 115200 baud (serial_line.py), beside the line rate of 11520 bytes a second.
#   Listing: a device folder of 2,000 files, command start to the printed list (orv ls), the
#   connection and handshake included, so the request alone takes less.
# Defaults: build/bench/cli/orv and build/win64/server/orv_serve.exe. Figures, not pass/fail.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
orv=$(readlink -f "${1:-$root/build/bench/cli/orv}")
serve=$(readlink -f "${2:-$root/build/win64/server/orv_serve.exe}")
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
orv_scratch_run transfer-bench
orv_device_environment 320x240x16 "$run"
mkdir -p "$run/bin" "$WINEPREFIX/drive_c/bench/many"
cp "$serve" "$run/bin/"
reg() { wine64 reg add 'HKLM\SOFTWARE\NORVAX\Orvane' /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }
server_pid=
start_server() {
    (cd "$run/bin" && exec timeout 1200 wine64 orv_serve.exe >/dev/null 2>&1) &
    server_pid=$!
    ORV_RUN_PIDS+=($server_pid)
}
stop_server() {
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
}
mbps() { python3 -c "import json,sys; d=json.load(open(sys.argv[1])); print('%.2f' % (int(sys.argv[2]) / 1e6 / float(d['seconds'])))" "$1" "$2"; }

python3 - "$run" <<'PY'
import random, sys
run = sys.argv[1]
line = b"Orvane benchmark text: the quick brown fox, 0123456789, jumps over the lazy dog.\r\n"
with open(run + "/text.bin", "wb") as f:
    f.write((line * (64 * 1048576 // len(line) + 1))[:64 * 1048576])
with open(run + "/random.bin", "wb") as f:
    f.write(random.Random(7).randbytes(64 * 1048576))
for name in ("text", "random"):
    with open(run + "/%s.bin" % name, "rb") as f:
        data = f.read(262144)
    with open(run + "/%s1.bin" % name, "wb") as f:
        f.write(data)
PY
for i in $(seq 1 2000); do : >"$WINEPREFIX/drive_c/bench/many/file$i.txt"; done

# ---- TCP ----
reg CommType 2
start_server
for _ in $(seq 1 150); do "$orv" -d 127.0.0.1 --timeout 1 info >/dev/null 2>&1 && break; sleep 0.2; done
echo "TCP loopback, 64 MB (MB/s):"
for name in text random; do
    "$orv" -d 127.0.0.1 --json push "$run/$name.bin" "C:\\bench\\$name.bin" >"$run/j"
    up=$(mbps "$run/j" 67108864)
    "$orv" -d 127.0.0.1 --json pull "C:\\bench\\$name.bin" "$run/$name.back" >"$run/j"
    down=$(mbps "$run/j" 67108864)
    cmp "$run/$name.bin" "$run/$name.back"
    echo "  $name: push $up, pull $down"
done
python3 "$root/bench/chunk_round_trip.py" 127.0.0.1 1899 'C:\bench\random.bin' 5 >"$run/bound"
echo "  bound, one 32 KB chunk per round trip: push $(sed -n 's/^up //p' "$run/bound"), pull $(sed -n 's/^down //p' "$run/bound")"
python3 - "$orv" <<'PY'
import subprocess, sys, time
times = []
for _ in range(5):
    # The server takes a new connection on its 500 ms timer tick once the last session ended:
    # wait that out, or the figure is the tick, not the listing.
    time.sleep(1.2)
    start = time.perf_counter()
    out = subprocess.run([sys.argv[1], "-d", "127.0.0.1", "ls", "C:\\bench\\many"], capture_output=True, check=True).stdout
    times.append(time.perf_counter() - start)
print("listing 2,000 files, command start to printed list (ms): %s (%d lines)" % (
    " ".join("%.0f" % (t * 1000) for t in times), out.count(b"\n")))
PY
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
S() { "$orv" -d "serial:$run/pcB" "$@"; }
for _ in $(seq 1 150); do S --timeout 2 info >/dev/null 2>&1 && break; sleep 0.2; done
echo "serial at 115200 baud, 256 KB (KB/s; the line carries 11.52 KB/s):"
for name in random text; do
    S --json push "$run/${name}1.bin" "C:\\bench\\s$name.bin" >"$run/j"
    up=$(python3 -c "import json,sys; print('%.2f' % (262144 / 1e3 / float(json.load(open(sys.argv[1]))['seconds'])))" "$run/j")
    S --json pull "C:\\bench\\s$name.bin" "$run/s$name.back" >"$run/j"
    down=$(python3 -c "import json,sys; print('%.2f' % (262144 / 1e3 / float(json.load(open(sys.argv[1]))['seconds'])))" "$run/j")
    cmp "$run/${name}1.bin" "$run/s$name.back"
    echo "  $name: push $up, pull $down"
done
stop_server
