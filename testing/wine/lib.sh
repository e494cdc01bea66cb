# Shell functions for running the Win32 programs under Wine on a virtual X display.
# Sourced by with-wine.sh and by test scripts that need a device of their own (a second display
# and prefix). Every function remembers what it started so that orv_wine_cleanup stops only that.

export PATH=/usr/lib/wine:$PATH
export WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv,winepulse.drv=d"

ORV_STARTED_XVFB=()
ORV_STARTED_PREFIXES=()

# orv_free_display: prints the first display number from 90 on that no X server holds.
orv_free_display() {
    local n=90
    while [ -e /tmp/.X$n-lock ] || [ -e /tmp/.X11-unix/X$n ]; do n=$((n + 1)); done
    echo $n
}

# orv_start_xvfb GEOMETRY: starts Xvfb on a free display, exports DISPLAY, waits for its socket.
orv_start_xvfb() {
    local geometry=${1:-800x480x16} n tries=0
    while :; do
        n=$(orv_free_display)
        Xvfb :$n -screen 0 "$geometry" -nolisten tcp -noreset >/dev/null 2>&1 &
        local pid=$!
        while [ ! -e /tmp/.X11-unix/X$n ] && kill -0 $pid 2>/dev/null; do sleep 0.05; done
        if kill -0 $pid 2>/dev/null; then
            ORV_STARTED_XVFB+=($pid)
            export DISPLAY=:$n
            return 0
        fi
        tries=$((tries + 1))
        [ $tries -lt 5 ] || { echo "wine: no X display could be started" >&2; return 1; }
    done
}

# orv_make_template DIR: a fresh initialised prefix with the settings our tests rely on.
orv_make_template() {
    local dir=$1
    mkdir -p "$dir"
    WINEPREFIX=$dir timeout 120 wine64 wineboot -i >/dev/null 2>&1
    local reg=$dir/orv-preset.reg
    cat >"$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CLASSES_ROOT\.txt]
@="txtfile"
REG
    WINEPREFIX=$dir timeout 60 wine64 regedit /S "$(WINEPREFIX=$dir winepath -w "$reg" 2>/dev/null)" >/dev/null 2>&1
    WINEPREFIX=$dir timeout 30 wineserver -w
}

# orv_start_prefix TEMPLATE DIR: copies the template to DIR, starts a persistent wineserver there
# and brings Wine's own processes up before any test output pipe exists.
orv_start_prefix() {
    local template=$1 dir=$2
    cp -a "$template" "$dir"
    ORV_STARTED_PREFIXES+=("$dir")
    WINEPREFIX=$dir wineserver -p
    WINEPREFIX=$dir timeout 120 wine64 wineboot -u >/dev/null 2>&1 </dev/null
}

orv_wine_cleanup() {
    local dir pid
    for dir in "${ORV_STARTED_PREFIXES[@]}"; do
        WINEPREFIX=$dir timeout 20 wineserver -k >/dev/null 2>&1 || true
    done
    for pid in "${ORV_STARTED_XVFB[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${ORV_STARTED_XVFB[@]}"; do
        timeout 5 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -9 "$pid" 2>/dev/null || true
    done
    ORV_STARTED_PREFIXES=()
    ORV_STARTED_XVFB=()
}
