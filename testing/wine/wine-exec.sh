#!/usr/bin/env bash
# The emulator through which ctest runs Windows test programs: wine64 in the prefix and on the
# display that with-wine.sh prepared, bounded in time so a stuck dialog cannot hang the run.
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
    echo "wine-exec: run the Windows tests through testing/wine/with-wine.sh" >&2
    exit 2
fi
export PATH=/usr/lib/wine:$PATH
exec timeout --kill-after=10 "${ORV_WINE_TIMEOUT:-900}" wine64 "$@"
