#!/usr/bin/env bash
# run_wall_bench.sh COUNT SECONDS [MARKS] [--live SECONDS]
# The wall under load: the native orv_web (a release build in build/bench, made or brought up to
# date here: the debug build's sanitizers would double its memory and CPU) holds
# COUNT devices of orv_device_standin (native devices that speak the link: HELLO, GETDEVINFO,
# frames from the link's encoder of a picture that keeps changing), and headless Chromium shows
# the wall (wall_bench.py): thumbnails per device per second, the console's CPU and memory.
# MARKS: seconds at which memory is reported, e.g. 600,1200,1800. Figures, not pass/fail.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
count=${1:?COUNT}
seconds=${2:?SECONDS}
shift 2

if [ -z "${ORV_IN_NETNS:-}" ] && [ -z "${ORV_WEB:-}" ]; then
    [ -f "$root/build/bench/CMakeCache.txt" ] || (cd "$root" && cmake --preset bench >/dev/null)
    cmake --build "$root/build/bench" -j8 --target orv_web orv_device_standin >/dev/null
fi
web=${ORV_WEB:-$root/build/bench/web/orv_web}
standin=${ORV_STANDIN:-$root/build/bench/web/bench/orv_device_standin}
export ORV_WEB=$web ORV_STANDIN=$standin

source "$root/testing/wine/lib.sh"
orv_own_network_unnamed "$0" "$count" "$seconds" "$@"
orv_scratch_run wall-bench

ulimit -n 65536 2>/dev/null || true
base=21000
"$standin" --port $base --count "$count" --stats "$run/standin.stats" >"$run/standin.out" 2>&1 &
ORV_RUN_PIDS+=($!)
for _ in $(seq 1 100); do grep -q ready "$run/standin.out" && break; sleep 0.1; done

state=$run/state
mkdir -p "$state"
page=""
[ -n "${ORV_WEB_PAGE_DIR:-}" ] && page=", \"page_dir\": \"$ORV_WEB_PAGE_DIR\""
cat >"$run/orv_web.json" <<JSON
{"listen": "127.0.0.1", "port": 8443, "state_dir": "$state"$page}
JSON
/usr/bin/python3 - "$count" "$base" >"$state/devices.json" <<'PY'
import json, sys
n, base = int(sys.argv[1]), int(sys.argv[2])
print(json.dumps({"devices": [{"name": f"Panel {i + 1:03d}", "address": "127.0.0.1",
                               "port": base + i} for i in range(n)]}))
PY
chmod 600 "$state/devices.json"
printf 'secret-pass\nsecret-pass\n' | "$web" --config "$run/orv_web.json" --add-user ann >/dev/null
"$web" --config "$run/orv_web.json" >"$run/web.out" 2>&1 &
web_pid=$!
ORV_RUN_PIDS+=($web_pid)
for _ in $(seq 1 300); do
    /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 8443), 0.2).close()" \
        2>/dev/null && break
    sleep 0.2
done

echo "devices: $count orv_device_standin devices, 800x480x16, loopback; console pid $web_pid"
ORV_WEB_URL=https://127.0.0.1:8443/ ORV_WEB_PID=$web_pid ORV_STANDIN_STATS=$run/standin.stats \
    /usr/bin/python3 "$here/wall_bench.py" "$count" "$seconds" "$@"
