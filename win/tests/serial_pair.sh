#!/usr/bin/env bash
# serial_pair.sh EMULATOR TEST_EXE: runs the serial set-up tests on a socat pseudo-terminal pair
# mapped into the Wine prefix as COM51 <-> COM52, removed again at the end. Without socat the
# tests skip themselves (ORV_SERIAL_SKIP).
set -u
emulator=$1
shift
if ! command -v socat >/dev/null 2>&1; then
    export ORV_SERIAL_SKIP="socat is not installed"
    exec "$emulator" "$@"
fi
if [ -z "${WINEPREFIX:-}" ]; then
    echo "serial_pair: run the Windows tests through testing/wine/with-wine.sh" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../testing/wine/lib.sh"
trap orv_serial_cleanup EXIT
trap 'exit 130' INT TERM
orv_serial_pair com51 com52 || exit 1
export ORV_SERIAL_A='COM51' ORV_SERIAL_B='COM52'
"$emulator" "$@"
exit $?
