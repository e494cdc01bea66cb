#!/usr/bin/env bash
# with-wine.sh COMMAND...: runs COMMAND (usually ctest) with a Wine prefix and an X display of its
# own: one Xvfb on a free display, one prefix made by wineboot once, a persistent wineserver.
# Everything started here is stopped at the end, also when the command fails.
# ORV_SCREEN sets the display geometry (default 800x480x16).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"

run_dir=$(mktemp -d /tmp/orv-wine.XXXXXX)
export ORV_WINE_RUNDIR=$run_dir
trap 'orv_wine_cleanup; rm -rf "$run_dir"' EXIT
trap 'exit 130' INT TERM

orv_start_xvfb "${ORV_SCREEN:-800x480x16}"
orv_make_template "$run_dir/template"
export ORV_WINE_TEMPLATE=$run_dir/template
orv_start_prefix "$run_dir/template" "$run_dir/prefix"
export WINEPREFIX=$run_dir/prefix

set +e
"$@"
status=$?
set -e
exit $status
