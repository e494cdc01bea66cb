#!/usr/bin/env bash
# serial_env.sh EMULATOR TEST_EXE [ARGS...]: runs the serial transport tests against two socat
# pseudo-terminal pairs mapped into the Wine prefix: COM41 <-> COM42 (a COM link and its peer)
# and WCEUSBSH041 <-> COM43 (a USB serial link and its peer). The pairs and the device links are
# removed at the end, also when the test fails or is interrupted. Without socat the tests are run
# with ORV_SERIAL_SKIP set and skip themselves.
set -u
emulator=$1
shift

if ! command -v socat >/dev/null 2>&1; then
    export ORV_SERIAL_SKIP="socat is not installed: no pseudo-terminal pairs for the serial tests"
    exec "$emulator" "$@"
fi
if [ -z "${WINEPREFIX:-}" ]; then
    echo "serial_env: run the Windows tests through testing/wine/with-wine.sh" >&2
    exit 2
fi

dir=$(mktemp -d /tmp/orv-serial.XXXXXX)
dosdevices=$WINEPREFIX/dosdevices
names=(com41 com42 wceusbsh041 com43)
pids=()

cleanup() {
    local p n
    for n in "${names[@]}"; do
        [ -L "$dosdevices/$n" ] && rm -f "$dosdevices/$n"
    done
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null; done
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_pair A B: a socat pty pair whose ends appear as $dir/A and $dir/B.
start_pair() {
    socat pty,raw,echo=0,link="$dir/$1" pty,raw,echo=0,link="$dir/$2" 2>>"$dir/socat.log" &
    pids+=($!)
    local tries=0
    while [ ! -e "$dir/$1" ] || [ ! -e "$dir/$2" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "serial_env: socat made no pty pair" >&2
            cat "$dir/socat.log" >&2
            exit 1
        fi
        sleep 0.05
    done
}

# hold_tty END: makes the pty end the controlling terminal of a session of its own. Otherwise the
# persistent wineserver (a session leader without a terminal) takes it on when it opens the port,
# and gets a hang-up signal, on which it dumps its object tables, when socat goes away.
hold_tty() {
    setsid sh -c 'exec sleep 100000 <"$1"' holder "$dir/$1" &
    local pid=$! tries=0
    pids+=($pid)
    while [ "$(awk '{print $7}' /proc/$pid/stat 2>/dev/null)" = 0 ] && [ $tries -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.02
    done
}

start_pair a b
start_pair u v
for end in a b u v; do hold_tty $end; done
ln -sfn "$dir/a" "$dosdevices/com41"
ln -sfn "$dir/b" "$dosdevices/com42"
ln -sfn "$dir/u" "$dosdevices/wceusbsh041"
ln -sfn "$dir/v" "$dosdevices/com43"

export ORV_SERIAL_COM='COM41:' ORV_SERIAL_COM_PEER='COM42:'
export ORV_SERIAL_USB='\\.\WCEUSBSH041' ORV_SERIAL_USB_PEER='COM43:'
"$emulator" "$@"
exit $?
