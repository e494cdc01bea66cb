#!/usr/bin/env bash
# with-serial-pairs.sh PAIR... -- COMMAND...: runs COMMAND (a serial test under the Wine emulator)
# with one socat pseudo-terminal pair per PAIR mapped into the Wine prefix. A PAIR names the two
# dosdevices it joins, "a:b" (com41:com42, wceusbsh041:com43). The pairs are removed at the end,
# also when COMMAND fails or is interrupted. With the pairs in place ORV_SERIAL_PAIRS=1 is set;
# without socat COMMAND runs with ORV_SERIAL_SKIP set instead, and the serial tests skip
# themselves. The one serial wrapper of the Windows tests; each test names its ports by `env`
# in COMMAND.
set -u
pairs=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    pairs+=("$1")
    shift
done
[ $# -gt 0 ] && shift
if [ $# -eq 0 ]; then
    echo "usage: with-serial-pairs.sh PAIR... -- COMMAND..." >&2
    exit 2
fi

if ! command -v socat >/dev/null 2>&1; then
    export ORV_SERIAL_SKIP="socat is not installed: no pseudo-terminal pairs for the serial tests"
    exec "$@"
fi
if [ -z "${WINEPREFIX:-}" ]; then
    echo "with-serial-pairs: run the Windows tests through testing/wine/with-wine.sh" >&2
    exit 2
fi

here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
trap orv_serial_cleanup EXIT
trap 'exit 130' INT TERM
for pair in "${pairs[@]}"; do
    orv_serial_pair "${pair%%:*}" "${pair#*:}" || exit 1
done
export ORV_SERIAL_PAIRS=1
"$@"
exit $?
