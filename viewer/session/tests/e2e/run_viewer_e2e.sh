#!/usr/bin/env bash
# run_viewer_e2e.sh SCENARIO SERVER_EXE TEST_EXE [GX_DLL]
# The viewer's session engine against the real device server: runs in a network namespace of its
# own (so port 1899 is this run's alone), starts a device display (Xvfb) and a Wine prefix,
# presets the server's registry, starts orv_serve and runs the viewer-side test program in the
# same prefix and display (it also draws the animation the device shows). Scenarios:
#   gdi16, gdi8  LAN link, GDI capture of a 16- or 8-bit display
#   inbound      the server dials out (WAN) to the viewer's listening socket
#   password     the device asks for a password: cancel, a wrong and then the right answer
#   gapi         GAPI frame buffers through the stand-in GX_DLL (the test starts the server copies)
#   sixteen      16-colour mode of a 16-bit display
#   alternate    the alternate screen (flip state) of a GDI display
#   com, usb     the serial link kinds over a socat pty pair, on a 320x240 display
#   activesync   the ActiveSync link kind, its address rotation reaching the device at 127.0.0.1
#   faults       LAN link through a test proxy that damages the frame stream (16-bit display)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../../.." && pwd)
source "$root/testing/wine/lib.sh"
orv_own_network "$0" "$@"
scenario=$1 server_exe=$2 test_exe=$3 gx_dll=${4:-}

orv_scratch_run "viewer-e2e"

depth=16
[ "$scenario" = gdi8 ] && depth=8
screen=800x480x$depth
case $scenario in com | usb) screen=320x240x16 ;; esac
orv_device_environment "$screen" "$run"

mkdir -p "$run/bin"
cp "$server_exe" "$test_exe" "$run/bin/"
export ORV_XGETIMAGE=$root/testing/e2e/xgetimage.py
export ORV_PYTHON=$(readlink -f /usr/bin/python3)
export ORV_DEVICE_DISPLAY=$DISPLAY ORV_UNIX_TMP=$run ORV_E2E_SCENARIO=$scenario

key='HKLM\SOFTWARE\NORVAX\Orvane'
reg_dword() { wine64 reg add "$key" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }
reg_sz() { wine64 reg add "$key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1; }
reg_sz DeviceName "E2E Device"
# Each scenario runs the tests its arm names (the RealDevice suite unless it says otherwise).
export GTEST_FILTER='RealDevice.*'
case $scenario in
gdi16 | gdi8) reg_dword CommType 2 ;;
inbound)
    reg_dword CommType 3
    reg_dword Prefs 4
    reg_sz ClientIP 127.0.0.1
    reg_sz Port1 21950
    ;;
faults)
    reg_dword CommType 2
    export GTEST_FILTER='*'
    ;;
password)
    # The device asks for a password (kept as a digest once the server has started).
    reg_dword CommType 2
    reg_dword Prefs 2
    reg_sz Password "Secret7"
    export GTEST_FILTER='RealDevicePassword.*'
    ;;
gapi)
    # GX.DLL beside a copy of the server: the test starts and stops it per frame-buffer layout.
    mkdir -p "$run/gapi"
    cp "$server_exe" "$gx_dll" "$run/gapi/"
    export ORV_GAPI_SERVER_EXE=$(winepath -w "$run/gapi/orv_serve.exe" 2>/dev/null)
    export GTEST_FILTER='Layouts/Gapi.*'
    reg_dword CommType 2
    own_server=1
    ;;
sixteen)
    export GTEST_FILTER='Screens.SixteenColour*'
    reg_dword CommType 2
    ;;
alternate)
    export GTEST_FILTER='Screens.Alternate*'
    reg_dword CommType 2
    ;;
com)
    export GTEST_FILTER='Screens.SerialLink*'
    orv_serial_pair com5 com6
    reg_dword CommType 1
    reg_dword ComPort 5
    no_port=1
    ;;
usb)
    # The server finds its USB serial port through the driver keys (COM9); the viewer opens the
    # USB-named end.
    export GTEST_FILTER='Screens.SerialLink*'
    orv_serial_pair com9 wceusbsh009
    wine64 reg add 'HKLM\Drivers\BuiltIn\SerialUSB' /v Index /t REG_DWORD /d 9 /f >/dev/null 2>&1
    reg_dword CommType 5
    no_port=1
    ;;
activesync)
    # The device's ActiveSync link is TCP on port 1899; the viewer finds it through its rotation.
    reg_dword CommType 4
    export GTEST_FILTER='RealDevice.FrameBitmapFollowsTheAnimatedDisplay'
    ;;
*) echo "run_viewer_e2e: unknown scenario $scenario" >&2; exit 2 ;;
esac

if [ -z "${own_server:-}" ]; then
    (cd "$run/bin" && exec timeout --kill-after=5 600 wine64 orv_serve.exe >/dev/null 2>&1) &
    ORV_RUN_PIDS+=($!)
fi
if [ "$scenario" != inbound ] && [ -z "${own_server:-}${no_port:-}" ]; then
    for _ in $(seq 1 200); do
        python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()" \
            2>/dev/null && break
        sleep 0.1
    done
    sleep 0.3
fi
timeout --kill-after=5 600 wine64 "$run/bin/$(basename "$test_exe")"
