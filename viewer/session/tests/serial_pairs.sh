#!/usr/bin/env bash
# serial_pairs.sh TEST_EXE: runs the serial link tests with two socat pty pairs mapped into the
# Wine prefix: com7 <-> com8 (COM kind) and wceusbsh007 <-> com29 (USB kind). Everything the
# pairs started is ended when the test is done.
set -u
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../../testing/wine/lib.sh"
trap orv_serial_cleanup EXIT
if command -v socat >/dev/null; then
    orv_serial_pair com7 com8 && orv_serial_pair wceusbsh007 com29 && export ORV_SERIAL_PAIRS=1
fi
"$here/../../../testing/wine/wine-exec.sh" "$exe"
