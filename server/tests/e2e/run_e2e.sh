#!/usr/bin/env bash
# run_e2e.sh SCENARIO SERVER_DIR CLIENT_EXE GX_DLL WATCH_EXE
# Process-level tests of orv_serve under Wine: starts a device display (Xvfb) and a Wine prefix of
# its own, presets the registry, starts the real server, runs the protocol test client's tests
# of the scenario, and stops everything it started, also on failure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
source "$root/testing/wine/lib.sh"
# The Wine prefix and its server are started inside the run's own network.
orv_own_network "$0" "$@"
scenario=$1 server_dir=$2 client=$3 gx_dll=$4 watch_exe=$5
shift 5
extra=("$@") # more options for the client, e.g. a narrower --gtest_filter

orv_scratch_run "e2e-$scenario"

depth=16
[ "$scenario" = gdi8 ] && depth=8
orv_device_environment "800x480x$depth" "$run"

# The programs live in a folder of their own; GX.DLL goes beside the server only for GAPI runs.
mkdir -p "$run/bin"
cp "$server_dir/orv_serve.exe" "$client" "$watch_exe" "$run/bin/"
client_exe=$run/bin/$(basename "$client")
win() { winepath -w "$1" 2>/dev/null; }

export ORV_XGETIMAGE=$root/testing/e2e/xgetimage.py
export ORV_PYTHON=$(readlink -f /usr/bin/python3)
export ORV_DEVICE_DISPLAY=$DISPLAY
export ORV_UNIX_TMP=$run
export ORV_SERVER_EXE=$(win "$run/bin/orv_serve.exe")
export ORV_WATCH_EXE=$(win "$run/bin/orv_watch.exe")
export ORV_GX_DLL=$(win "$gx_dll")
export WINEDEBUG=-all

key='HKLM\SOFTWARE\NORVAX\Orvane'
reg_dword() { wine64 reg add "$key" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }
reg_sz() { wine64 reg add "$key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1; }

start_server() {
    (cd "$run/bin" && exec timeout --kill-after=5 500 wine64 orv_serve.exe >/dev/null 2>&1) &
    ORV_RUN_PIDS+=($!)
}

# Waits until the server's TCP port accepts (it then serves the link).
wait_port() {
    for _ in $(seq 1 200); do
        if python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" 2>/dev/null; then
            sleep 0.3
            return 0
        fi
        sleep 0.1
    done
    echo "run_e2e: the server never listened" >&2
    return 1
}

client() {
    timeout --kill-after=5 500 wine64 "$client_exe" "$@" "${extra[@]}"
}

stop_servers() {
    wine64 taskkill /f /im orv_serve.exe >/dev/null 2>&1 || true
    sleep 1
}

case $scenario in
lan)
    reg_dword CommType 2
    reg_sz DeviceName "E2E Device"
    reg_dword CaptureDelay 0
    start_server
    wait_port
    client --gtest_filter='Lan.*:Hostile.*'
    ;;
gdi8)
    reg_dword CommType 2
    reg_sz DeviceName "E2E Device"
    start_server
    wait_port
    client --gtest_filter='Gdi8.*'
    ;;
gapi)
    # GX.DLL beside a copy of the server: the client starts and stops it per frame-buffer layout.
    mkdir -p "$run/gapi"
    cp "$server_dir/orv_serve.exe" "$gx_dll" "$run/gapi/"
    export ORV_GAPI_SERVER_EXE=$(win "$run/gapi/orv_serve.exe")
    reg_dword CommType 2
    client --gtest_filter='Layouts/Gapi.*'
    ;;
password)
    reg_dword CommType 2
    reg_dword Prefs 2
    reg_sz Password "Secret7"
    reg_sz DeviceName "E2E Device"
    start_server
    wait_port
    client --gtest_filter='Password.FirstRun*'
    # The server saved at its exit: only the digest may remain, and the text nowhere readable.
    wine64 reg export 'HKLM\SOFTWARE\NORVAX' "$(win "$run/settings.reg")" /y >/dev/null 2>&1
    if ! [ -s "$run/settings.reg" ] || iconv -f UTF-16 -t UTF-8 "$run/settings.reg" | grep -qi 'secret7'; then
        echo "run_e2e: the password is readable on the device" >&2
        exit 1
    fi
    start_server
    wait_port
    client --gtest_filter='Password.AfterRestart*'
    # A digest of the wrong length with the switch on: the gate must fail closed.
    stop_servers
    wine64 reg add "$key" /v PasswordDigest /t REG_BINARY /d 0102030405 /f >/dev/null 2>&1
    start_server
    wait_port
    client --gtest_filter='Password.MissingDigest*'
    ;;
serial)
    socat -d -d pty,raw,echo=0,link="$run/ptyA" pty,raw,echo=0,link="$run/ptyB" 2>/dev/null &
    ORV_RUN_PIDS+=($!)
    for _ in $(seq 1 50); do [ -e "$run/ptyB" ] && break; sleep 0.1; done
    ln -sf "$(readlink -f "$run/ptyA")" "$run/prefix/dosdevices/com5"
    ln -sf "$(readlink -f "$run/ptyB")" "$run/prefix/dosdevices/com6"
    reg_dword CommType 1
    reg_dword ComPort 5
    reg_sz DeviceName "E2E Serial"
    start_server
    client --gtest_filter='Serial.*'
    stop_servers
    # The USB serial port: found through the driver keys, the first key with an "Index" wins.
    wine64 reg add 'HKLM\Drivers\BuiltIn\HpUsbSync' /v Index /t REG_DWORD /d 5 /f >/dev/null 2>&1
    wine64 reg add 'HKLM\Drivers\BuiltIn\UDCSer' /v Index /t REG_DWORD /d 9 /f >/dev/null 2>&1
    reg_dword CommType 5
    start_server
    client --gtest_filter='Usb.*'
    ;;
processes)
    reg_sz DeviceName "E2E Device"
    client --gtest_filter='Processes.*'
    stop_servers
    ;;
esac
