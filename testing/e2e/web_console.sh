# Shell functions for the web console's runs (its end-to-end test and its benchmark): the native
# orv_web, a real orv_serve under Wine with the input witness in front of it, and the console
# holding that device. Sourced after testing/wine/lib.sh, inside the run's network namespace and
# scratch folder ($run) and device environment (DISPLAY, WINEPREFIX).

# orv_web_build ROOT: builds the native orv_web in ROOT/build/native when it is missing or stale
# (before entering the network namespace) and exports ORV_WEB, unless ORV_WEB is given.
orv_web_build() {
    local root=$1
    if [ -z "${ORV_IN_NETNS:-}" ] && [ -z "${ORV_WEB:-}" ]; then
        if [ -f "$root/build/native/CMakeCache.txt" ]; then
            cmake --build "$root/build/native" --target orv_web >/dev/null
        else
            (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target orv_web >/dev/null)
        fi
    fi
    export ORV_WEB=${ORV_WEB:-$root/build/native/web/orv_web}
}

# orv_wait_until COMMAND...: runs COMMAND until it succeeds, for at most 60 s.
orv_wait_until() {
    for _ in $(seq 1 300); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}

# orv_port_open PORT: something accepts a connection on 127.0.0.1:PORT.
orv_port_open() { /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2).close()"; }

# orv_web_device SERVE_EXE INPUT_SCREEN_EXE WITNESS_OPTION...: copies both into $run/bin, starts
# the input witness (its log is $run/input.log, exported as log) and the LAN device "Web Panel",
# and writes $run/start_server.sh and $run/stop_server.sh, which start the server and wait until
# it listens on 1899, and end it and wait until nothing listens.
orv_web_device() {
    local serve_exe=$1 input_screen=$2
    shift 2
    mkdir -p "$run/bin" "$WINEPREFIX/drive_c/orvtest"
    cp "$serve_exe" "$input_screen" "$run/bin/"
    log=$run/input.log
    (cd "$run/bin" && exec timeout --kill-after=5 800 wine64 "$(basename "$input_screen")" "$@" "$(winepath -w "$log")" >/dev/null 2>&1) &
    ORV_RUN_PIDS+=($!)
    orv_wait_until grep -q ready "$log"

    local key='HKLM\SOFTWARE\NORVAX\Orvane'
    wine64 reg add "$key" /v CommType /t REG_DWORD /d 2 /f >/dev/null 2>&1
    wine64 reg add "$key" /v DeviceName /t REG_SZ /d "Web Panel" /f >/dev/null 2>&1
    wine64 reg add "$key" /v CaptureDelay /t REG_DWORD /d 0 /f >/dev/null 2>&1
    cat >"$run/start_server.sh" <<SH
cd "$run/bin" && (timeout --kill-after=5 800 wine64 orv_serve.exe >/dev/null 2>&1 &)
for _ in \$(seq 1 300); do /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null && exit 0; sleep 0.2; done
exit 1
SH
    cat >"$run/stop_server.sh" <<SH
wine64 taskkill /f /im orv_serve.exe >/dev/null 2>&1 || true
for _ in \$(seq 1 100); do /usr/bin/python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null || exit 0; sleep 0.2; done
SH
    bash "$run/start_server.sh"
}

# orv_web_console DEVICES_JSON: starts $ORV_WEB on 127.0.0.1:8443 with its state in $run/state
# (exported as state), the devices file DEVICES_JSON and the user "ann" (password "secret-pass");
# fails when it does not listen.
orv_web_console() {
    state=$run/state
    mkdir -p "$state"
    cat >"$run/orv_web.json" <<JSON
{"listen": "127.0.0.1", "port": 8443, "state_dir": "$state"}
JSON
    printf '%s\n' "$1" >"$state/devices.json"
    chmod 600 "$state/devices.json"
    printf 'secret-pass\nsecret-pass\n' | "$ORV_WEB" --config "$run/orv_web.json" --add-user ann >/dev/null
    "$ORV_WEB" --config "$run/orv_web.json" >"$run/web.out" 2>&1 &
    ORV_RUN_PIDS+=($!)
    orv_wait_until orv_port_open 8443 || { echo "FAIL orv_web did not listen"; cat "$run/web.out"; return 1; }
    if grep -q "SHA-256 " "$run/web.out"; then echo "ok   the console printed its certificate's fingerprint"; fi
}
