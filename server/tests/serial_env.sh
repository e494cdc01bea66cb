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

here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../testing/wine/lib.sh"
trap orv_serial_cleanup EXIT
trap 'exit 130' INT TERM
orv_serial_pair com41 com42 || exit 1
orv_serial_pair wceusbsh041 com43 || exit 1

export ORV_SERIAL_COM='COM41:' ORV_SERIAL_COM_PEER='COM42:'
export ORV_SERIAL_USB='\\.\WCEUSBSH041' ORV_SERIAL_USB_PEER='COM43:'
"$emulator" "$@"
exit $?
