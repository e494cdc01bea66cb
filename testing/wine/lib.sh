# Shell functions for running the Win32 programs under Wine on a virtual X display.
# Sourced by with-wine.sh and by test scripts that need a device of their own (a second display
# and prefix). Every function remembers what it started so that orv_wine_cleanup stops only that.

export PATH=/usr/lib/wine:$PATH
export WINEDEBUG=-all WINEARCH=win64
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winealsa.drv,winepulse.drv=d"
# The end-to-end drivers import the harness package testing/e2e; ctest sets PYTHONPATH, and a run
# started by hand (a benchmark, a demo) finds it here.
export PYTHONPATH=${PYTHONPATH:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}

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
        # The display is ours only when its lock names our server: two runs that picked the same
        # free number both see the socket the winner made, and the loser dies a moment later.
        local owner=
        while kill -0 $pid 2>/dev/null; do
            owner=$(tr -d ' \n' 2>/dev/null </tmp/.X$n-lock || true)
            [ -n "$owner" ] && [ "$owner" != "$pid" ] && break
            [ "$owner" = "$pid" ] && [ -e /tmp/.X11-unix/X$n ] && break
            sleep 0.05
        done
        if [ "$owner" = "$pid" ] && kill -0 $pid 2>/dev/null; then
            ORV_STARTED_XVFB+=($pid)
            export DISPLAY=:$n
            return 0
        fi
        kill $pid 2>/dev/null || true
        tries=$((tries + 1))
        [ $tries -lt 5 ] || { echo "wine: no X display could be started" >&2; return 1; }
    done
}

# orv_make_template DIR: a fresh initialised prefix with the settings our tests rely on.
orv_make_template() {
    local dir=$1
    mkdir -p "$dir"
    WINEPREFIX=$dir timeout 120 wine64 wineboot -i >/dev/null 2>&1
    # Wine's own fonts (fonts-wine: Marlett draws the title-bar buttons, Tahoma and MS Sans Serif
    # the dialogs) are loaded only from the prefix's Fonts folder, and this Wine does not copy
    # them there: without them the buttons show as letters and dialogs take a substitute face.
    local fonts=/usr/share/wine/fonts
    if [ -d "$fonts" ]; then
        mkdir -p "$dir/drive_c/windows/Fonts"
        cp "$fonts"/*.ttf "$fonts"/*.fon "$dir/drive_c/windows/Fonts/" 2>/dev/null || true
    fi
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

# orv_start_prefixes TEMPLATE DIR...: orv_start_prefix for several prefixes, booted side by side
# (a run with one prefix per program would otherwise wait for each wineboot in turn).
orv_start_prefixes() {
    local template=$1 dir pids=() pid
    shift
    for dir in "$@"; do
        cp -a "$template" "$dir"
        ORV_STARTED_PREFIXES+=("$dir")
        WINEPREFIX=$dir wineserver -p
    done
    for dir in "$@"; do
        WINEPREFIX=$dir timeout 120 wine64 wineboot -u >/dev/null 2>&1 </dev/null &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid" || true; done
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

# Serial pairs: orv_serial_pair DOS_A DOS_B makes a socat pseudo-terminal pair and maps its ends
# into $WINEPREFIX/dosdevices as DOS_A and DOS_B (com41, wceusbsh041, ...), so two Win32
# programs (or one test) talk over a real serial device. orv_serial_cleanup removes them all.
ORV_SERIAL_PIDS=()
ORV_SERIAL_LINKS=()
ORV_SERIAL_DIR=""

# Each pty end is first made the controlling terminal of a session of its own: otherwise the
# persistent wineserver (a session leader without a terminal) takes it on when it opens the port
# and, on the hang-up when socat goes away, dumps its object tables into the test output.
orv_hold_tty() {
    setsid sh -c 'exec sleep 100000 <"$1"' holder "$1" &
    local pid=$! tries=0
    ORV_SERIAL_PIDS+=($pid)
    while [ "$(awk '{print $7}' /proc/$pid/stat 2>/dev/null)" = 0 ] && [ $tries -lt 100 ]; do
        tries=$((tries + 1))
        sleep 0.02
    done
}

orv_serial_pair() {
    local a=$1 b=$2 tries=0
    [ -n "$ORV_SERIAL_DIR" ] || ORV_SERIAL_DIR=$(mktemp -d /tmp/orv-serial.XXXXXX)
    local d=$ORV_SERIAL_DIR
    socat pty,raw,echo=0,link="$d/$a" pty,raw,echo=0,link="$d/$b" </dev/null >>"$d/socat.log" 2>&1 &
    ORV_SERIAL_PIDS+=($!)
    while [ ! -e "$d/$a" ] || [ ! -e "$d/$b" ]; do
        tries=$((tries + 1))
        if [ $tries -gt 200 ]; then
            echo "serial: socat made no pty pair" >&2
            cat "$d/socat.log" >&2
            return 1
        fi
        sleep 0.05
    done
    orv_hold_tty "$d/$a"
    orv_hold_tty "$d/$b"
    ln -sfn "$d/$a" "$WINEPREFIX/dosdevices/$a"
    ln -sfn "$d/$b" "$WINEPREFIX/dosdevices/$b"
    ORV_SERIAL_LINKS+=("$WINEPREFIX/dosdevices/$a" "$WINEPREFIX/dosdevices/$b")
}

orv_serial_cleanup() {
    local p l
    for l in "${ORV_SERIAL_LINKS[@]}"; do rm -f "$l"; done
    for p in "${ORV_SERIAL_PIDS[@]}"; do kill "$p" 2>/dev/null; done
    for p in "${ORV_SERIAL_PIDS[@]}"; do wait "$p" 2>/dev/null; done
    [ -n "$ORV_SERIAL_DIR" ] && rm -rf "$ORV_SERIAL_DIR"
    ORV_SERIAL_PIDS=()
    ORV_SERIAL_LINKS=()
    ORV_SERIAL_DIR=""
}

# orv_own_network SCRIPT ARGS...: runs the calling script again, once, in a network namespace of
# its own with only loopback up, so the link's fixed ports are this run's alone and no datagram
# leaves the machine. Call it before starting anything: orv_own_network "$0" "$@".
orv_own_network() {
    [ -n "${ORV_IN_NETNS:-}" ] && return 0
    export ORV_IN_NETNS=1
    exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$@"
}

# orv_own_network_unnamed SCRIPT ARGS...: as orv_own_network, and the machine's own name does not
# resolve inside (a hosts file of localhost alone is mounted over /etc/hosts), as on a fresh
# machine: a program that looks its name up then waits for a name server that never answers.
orv_own_network_unnamed() {
    [ -n "${ORV_IN_NETNS:-}" ] && return 0
    export ORV_IN_NETNS=1
    local hosts
    hosts=$(mktemp /tmp/orv-hosts.XXXXXX)
    printf '127.0.0.1 localhost\n::1 localhost\n' >"$hosts"
    exec unshare -n -m bash -c 'mount --bind "$0" /etc/hosts && rm -f "$0" && ip link set lo up &&
        exec bash "$1" "${@:2}"' "$hosts" "$@"
}

# orv_device_environment GEOMETRY RUN_DIR: a device display of that geometry and a Wine prefix in
# RUN_DIR/prefix, copied from ORV_WINE_TEMPLATE or from a template made in RUN_DIR; exports
# DISPLAY and WINEPREFIX.
orv_device_environment() {
    local geometry=$1 run=$2 template=${ORV_WINE_TEMPLATE:-}
    orv_start_xvfb "$geometry"
    if [ -z "$template" ]; then
        template=$run/template
        orv_make_template "$template"
    fi
    orv_start_prefix "$template" "$run/prefix"
    export WINEPREFIX=$run/prefix
}

# orv_viewer_run NAME DEVICE_GEOMETRY VIEWER_GEOMETRY: the scratch folder of a viewer end-to-end
# run (see orv_scratch_run) with a device and a viewer, each on a display of its own (the device's
# made first: a prefix's desktop takes its display's size) and in a Wine prefix of its own
# (run/device, run/viewer, copies of one template), and the folders run/vbin and run/dbin for their
# programs. Exports what the harness (testing/e2e/viewer.py) reads: ORV_RUN, ORV_DEVICE_DISPLAY,
# ORV_VIEWER_DISPLAY, ORV_DEVICE_PREFIX and ORV_VIEWER_PREFIX.
orv_viewer_run() {
    orv_scratch_run "$1"
    orv_start_xvfb "$2"
    export ORV_DEVICE_DISPLAY=$DISPLAY
    orv_make_template "$run/template"
    orv_start_prefix "$run/template" "$run/device"
    orv_start_xvfb "$3"
    export ORV_VIEWER_DISPLAY=$DISPLAY
    orv_start_prefix "$run/template" "$run/viewer"
    mkdir -p "$run/vbin" "$run/dbin"
    export ORV_RUN=$run ORV_DEVICE_PREFIX=$run/device ORV_VIEWER_PREFIX=$run/viewer
}

# orv_scratch_run NAME: makes the run's scratch folder (exported as run) and arranges that on any
# exit the background programs listed in ORV_RUN_PIDS are stopped, serial pairs, displays and
# prefixes cleaned up, and the folder removed.
ORV_RUN_PIDS=()
orv_scratch_run() {
    run=$(mktemp -d "/tmp/orv-$1.XXXXXX")
    trap orv_scratch_cleanup EXIT
    trap 'exit 130' INT TERM
}
orv_scratch_cleanup() {
    local p
    for p in "${ORV_RUN_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
    orv_serial_cleanup || true
    orv_wine_cleanup
    rm -rf "$run"
}
