#!/usr/bin/env bash
# serial_pairs.sh TEST_EXE: runs the serial link tests with two socat pty pairs mapped into the
# Wine prefix: com7 <-> com8 (COM kind) and wceusbsh007 <-> com29 (USB kind). socat is ended by
# its process id when the test is done.
set -u
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d /tmp/orv-serial.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -f "$WINEPREFIX/dosdevices/com7" "$WINEPREFIX/dosdevices/com8" \
          "$WINEPREFIX/dosdevices/wceusbsh007" "$WINEPREFIX/dosdevices/com29"
    rm -rf "$dir"
}
trap cleanup EXIT
pair() { # pair NAME DEV_A DEV_B
    socat pty,raw,echo=0,link=$dir/$1a pty,raw,echo=0,link=$dir/$1b </dev/null >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 250); do [ -e $dir/$1a ] && [ -e $dir/$1b ] && break; sleep 0.02; done
    ln -sfn $dir/$1a "$WINEPREFIX/dosdevices/$2"
    ln -sfn $dir/$1b "$WINEPREFIX/dosdevices/$3"
}
if command -v socat >/dev/null; then
    pair com com7 com8
    pair usb wceusbsh007 com29
    export ORV_SERIAL_PAIRS=1
fi
"$here/../../../testing/wine/wine-exec.sh" "$exe"
