#!/usr/bin/env bash
# run_e2e.sh ORV_SERVE_EXE ORV_WIN_EXE INPUT_SCREEN_EXE
# The native orv against the real orv_serve under Wine, in a network namespace and on a device
# display of its own, where the machine's own name does not resolve (as on a fresh machine): over
# TCP (every command, discovery, the exit codes, the Windows orv.exe), with a password, and over a
# socat serial pair whose Linux end orv opens itself. The native orv comes from build/native
# (built here when missing or stale: `make test` builds it before).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
serve_exe=$1 orv_win=$2 input_screen=$3

if [ -z "${ORV_IN_NETNS:-}" ]; then
    if [ -f "$root/build/native/CMakeCache.txt" ]; then
        cmake --build "$root/build/native" --target orv >/dev/null
    else
        (cd "$root" && cmake --preset native >/dev/null && cmake --build --preset native --target orv >/dev/null)
    fi
fi
orv=${ORV_NATIVE:-$root/build/native/cli/orv}
export ORV_NATIVE=$orv

source "$root/testing/wine/lib.sh"
orv_own_network_unnamed "$0" "$@"
# Broadcasts to 255.255.255.255 stay inside the namespace's loopback.
ip route add default dev lo src 127.0.0.1 2>/dev/null || true

orv_scratch_run cli-e2e
orv_device_environment 800x480x16 "$run"
export WINEDEBUG=-all
mkdir -p "$run/bin" "$run/local" "$WINEPREFIX/drive_c/orvtest"
cp "$serve_exe" "$orv_win" "$input_screen" "$run/bin/"
dev_dir=$WINEPREFIX/drive_c/orvtest
unset ORV_PASSWORD ORV_PASSWORD_FILE ORV_DEVICE

failures=0
check() { # check NAME EXPECTED_CODE COMMAND...: runs COMMAND, compares its exit code
    local name=$1 want=$2 got=0
    shift 2
    "$@" >"$run/out" 2>"$run/err" || got=$?
    if [ "$got" = "$want" ]; then
        echo "ok   $name ($SECONDS s)"
    else
        echo "FAIL $name: exit $got, expected $want"
        sed 's/^/     /' "$run/err" "$run/out" | head -20
        failures=$((failures + 1))
    fi
}
expect() { # expect NAME CONDITION...: a plain condition
    local name=$1
    shift
    if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}
out_has() { grep -q -- "$1" "$run/out"; }

key='HKLM\SOFTWARE\NORVAX\Orvane'
reg_dword() { wine64 reg add "$key" /v "$1" /t REG_DWORD /d "$2" /f >/dev/null 2>&1; }
reg_sz() { wine64 reg add "$key" /v "$1" /t REG_SZ /d "$2" /f >/dev/null 2>&1; }
server_pid=
start_server() {
    (cd "$run/bin" && exec timeout --kill-after=5 800 wine64 orv_serve.exe >/dev/null 2>&1) &
    server_pid=$!
    ORV_RUN_PIDS+=($server_pid)
}
stop_server() {
    wine64 taskkill /f /im orv_serve.exe >/dev/null 2>&1 || true
    timeout 20 tail --pid="$server_pid" -f /dev/null 2>/dev/null || true
}
wait_until() { # wait_until COMMAND...: up to 30 s
    for _ in $(seq 1 150); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
    return 1
}
port_open() { python3 -c "import socket; socket.create_connection(('127.0.0.1', 1899), 0.2).close()"; }

# The witness: a still picture over the whole screen (screenshots have something exact to match),
# and a log of the input the device receives.
log=$run/input.log
(cd "$run/bin" && exec timeout --kill-after=5 800 wine64 "$(basename "$input_screen")" --still "$(winepath -w "$log")" >/dev/null 2>&1) &
ORV_RUN_PIDS+=($!)
wait_until grep -q ready "$log"

reg_dword CommType 2
reg_sz DeviceName "CLI Device"
reg_dword CaptureDelay 0
start_server
wait_until port_open
O() { "$orv" -d 127.0.0.1 "$@"; }

# ---- device information, discovery, screen ----
check "info" 0 O info --json
expect "info names the device and its screen" out_has '"name":"CLI Device","width":800,"height":480,"bits_per_pixel":16'
check "devices (broadcast)" 0 "$orv" devices --json --wait 2
expect "devices lists the server" out_has '"name":"CLI Device","address":"127.0.0.1","password":false'
check "screenshot png" 0 O screenshot "$run/shot.png"
python3 "$root/testing/e2e/xgetimage.py" "$DISPLAY" "$run/display.ximg"
check "screenshot equals the display (png)" 0 python3 "$here/compare_shot.py" "$run/display.ximg" "$run/shot.png"
check "screenshot bmp" 0 O screenshot "$run/shot.bmp"
check "screenshot equals the display (bmp)" 0 python3 "$here/compare_shot.py" "$run/display.ximg" "$run/shot.bmp"
check "screenshot gif and jpeg" 0 bash -c "'$orv' -d 127.0.0.1 screenshot '$run/shot.gif' && '$orv' -d 127.0.0.1 screenshot '$run/shot.jpg'"
check "wait --match the screenshot" 0 O wait --match "$run/shot.png" --limit 20
check "wait --still" 0 O wait --still 300 --limit 20

# ---- files ----
head -c 0 /dev/zero >"$run/local/empty.bin"
head -c 32768 /dev/urandom >"$run/local/exact.bin"
{ head -c 2000000 /dev/urandom; head -c 2000000 /dev/zero; } >"$run/local/big.bin"
for f in empty exact big; do
    check "push $f" 0 O push "$run/local/$f.bin" 'C:\orvtest\'
    check "push $f arrived whole" 0 cmp "$run/local/$f.bin" "$dev_dir/$f.bin"
    check "pull $f" 0 O pull "C:\\orvtest\\$f.bin" "$run/local/$f.back"
    check "pull $f byte-identical" 0 cmp "$run/local/$f.bin" "$run/local/$f.back"
done
check "pull into a folder keeps the name" 0 O pull 'C:\orvtest\exact.bin' "$run/local"
check "ls" 0 O ls 'C:\orvtest' --json
expect "ls shows the sizes" out_has '"name":"big.bin","folder":false,"size":4000000'
check "mv" 0 O mv 'C:\orvtest\exact.bin' 'C:\orvtest\moved.bin'
expect "mv moved the file" test -f "$dev_dir/moved.bin" -a ! -e "$dev_dir/exact.bin"
check "rm" 0 O rm 'C:\orvtest\moved.bin'
expect "rm removed the file" test ! -e "$dev_dir/moved.bin"
check "mkdir" 0 O mkdir 'C:\orvtest\made'
expect "mkdir made the folder" test -d "$dev_dir/made"
check "mkdir of an existing folder" 5 O mkdir 'C:\orvtest\made'
check "ls of an empty folder" 0 O ls 'C:\orvtest\made'
check "ls of a missing folder" 5 O ls 'C:\orvtest\nosuchfolder'
expect "ls says the folder is missing" grep -q "no folder" "$run/err"
check "ls of a file" 5 O ls 'C:\orvtest\big.bin'
expect "ls says it is a file" grep -q "is a file" "$run/err"
check "rm of the new folder" 0 O rm 'C:\orvtest\made'

# ---- processes ----
check "launch" 0 O launch 'C:\windows\system32\notepad.exe'
check "launch of a bare program name" 5 O launch notepad.exe
check "launch of a missing program" 5 O launch '\nonexistent.exe'
wait_until bash -c "'$orv' -d 127.0.0.1 ps | grep -qi notepad.exe"
check "ps" 0 O ps --json
expect "ps lists the server and the program" bash -c "grep -qi orv_serve.exe '$run/out' && grep -qi notepad.exe '$run/out'"
check "kill by name" 0 O kill notepad.exe
expect "the program is gone" wait_until bash -c "! '$orv' -d 127.0.0.1 ps | grep -qi notepad.exe"

# ---- input: a script's steps arrive in order, then tap and key ----
printf 'MOUSEDOWN,100,50\r\nMOUSEUP,100,50\r\nKEYDOWN,65\r\nKEYUP,65\r\nSLEEP,150\r\nRMOUSEDOWN,300,200\r\nRMOUSEUP,300,200\r\nKEYDOWN,66\r\nKEYUP,66\r\n' >"$run/steps.txt"
: >"$log"
check "run script" 0 O run "$run/steps.txt"
printf 'MOUSEDOWN,10,10\r\nthis is not a step\r\nMOUSEUP,10,10\r\n' >"$run/garbage.txt"
check "run of a script with a line that is not a step" 1 O run "$run/garbage.txt"
check "tap, key and a chord" 0 bash -c "'$orv' -d 127.0.0.1 tap 400 300 && '$orv' -d 127.0.0.1 key f1 && '$orv' -d 127.0.0.1 key shift+f2"
wait_until bash -c "grep -q 'keyup 16' '$log'"
check "the device received the input in order" 0 python3 - "$log" <<'PY'
import sys
want = [("down", 100, 50), ("up", 100, 50), ("key", 65), ("keyup", 65), ("rdown", 300, 200),
        ("rup", 300, 200), ("key", 66), ("keyup", 66), ("down", 400, 300), ("up", 400, 300),
        ("key", 112), ("keyup", 112), ("key", 16), ("key", 113), ("keyup", 113), ("keyup", 16)]
got = [l.split() for l in open(sys.argv[1]) if l.strip() and l.split()[0] != "ready"]
ok = len(got) == len(want) and all(
    g[0] == w[0] and all(abs(int(a) - b) <= 1 for a, b in zip(g[1:], w[1:])) for g, w in zip(got, want))
if not ok:
    print("received:", got)
sys.exit(0 if ok else 1)
PY

# ---- text beyond ASCII: converted between the terminal and the device's code page ----
: >"$log"
check "text with letters beyond ASCII" 0 env LC_ALL=C.UTF-8 "$orv" -d 127.0.0.1 text 'Grüße €'
wait_until grep -q '^paste' "$log"
log_has() { tr -d '\r' <"$log" | grep -qx -- "$1" || { sed 's/^/     log: /' "$log"; false; }; }
expect "the device received the letters" log_has 'paste Grüße €'
check "push to a name beyond ASCII" 0 O push "$run/local/exact.bin" 'C:\orvtest\Größe.txt'
expect "the device file has the name" test -f "$dev_dir/Größe.txt"
check "ls of a name beyond ASCII" 0 O ls 'C:\orvtest'
expect "ls shows the name as typed" out_has ' Größe.txt$'
check "pull of that name, in other case" 0 O pull 'C:\orvtest\GRÖßE.TXT' "$run/local/groesse.back"
check "pull of that name byte-identical" 0 cmp "$run/local/exact.bin" "$run/local/groesse.back"
check "a character the device cannot hold" 2 O push "$run/local/exact.bin" 'C:\orvtest\Ā.txt'
expect "the refusal names it" grep -q "U+0100" "$run/err"
check "rm of the name beyond ASCII" 0 O rm 'C:\orvtest\Größe.txt'

# ---- exit codes ----
check "usage error" 2 "$orv" frobnicate
# What the command line alone decides is decided before any link is opened (port 1 refuses).
check "bad coordinates, before connecting" 2 "$orv" -d 127.0.0.1:1 tap a b
check "an unknown key, before connecting" 2 "$orv" -d 127.0.0.1:1 key nosuchkey
check "a missing file to push, before connecting" 1 "$orv" -d 127.0.0.1:1 push /nonexistent 'C:\orvtest\x'
check "--version" 0 "$orv" --version
expect "--version names the program" out_has '^orv [0-9]'
check "an error with --json" 3 "$orv" --json -d 127.0.0.1:1 info
expect "the error is JSON" python3 -c "import json, sys; d = json.load(open(sys.argv[1])); sys.exit(0 if d['exit'] == 3 and not d['ok'] else 1)" "$run/err"
check "push --quiet" 0 O push --quiet "$run/local/exact.bin" 'C:\orvtest\quiet.bin'
expect "push --quiet prints nothing" test ! -s "$run/out"
check "connection failure" 3 "$orv" -d 127.0.0.1:1 info
check "device error" 5 O rm 'C:\orvtest\missing.bin'
check "local error, nothing left behind" 1 O pull 'C:\orvtest\big.bin' "$run/nowhere/big.bin"
# A GIF of the screen has fewer colours than the screen: it never matches.
check "time-out of a wait" 6 O wait --match "$run/shot.gif" --limit 1
python3 -c "
import socket, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 5599)); s.listen(5); held = []
while True: held.append(s.accept()[0])" &
silent=$!
ORV_RUN_PIDS+=($silent)
wait_until python3 -c "import socket; socket.create_connection(('127.0.0.1', 5599), 0.2)"
check "time-out of a silent peer" 6 "$orv" --timeout 1 -d 127.0.0.1:5599 info
kill "$silent" 2>/dev/null || true
# A device that answers HELLO only with PINGs: the run is capped as the viewer caps it, and a slow
# one ends within the time-out (orv waited forever on both).
fake() { # fake PORT MODE: a misbehaving device (fake_device.py) until the run ends
    python3 "$here/fake_device.py" "$1" "$2" &
    ORV_RUN_PIDS+=($!)
    wait_until python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 0.2).close()"
}
fake 5601 pings-fast
fake 5602 pings-slow
check "a device answering HELLO with endless PINGs" 5 timeout 30 "$orv" -d 127.0.0.1:5601 info
check "a device answering HELLO with slow PINGs, within --timeout" 6 timeout 30 "$orv" --timeout 2 -d 127.0.0.1:5602 info

# A device in a session with another viewer: orv says it is in use.
python3 -c "
import socket, time
s = socket.create_connection(('127.0.0.1', 1899)); s.sendall(bytes([0x50, 0xFF, 0x50, 0x11]))
s.recv(4); print('held', flush=True); time.sleep(20)" >"$run/held" &
holder=$!
ORV_RUN_PIDS+=($holder)
wait_until grep -q held "$run/held"
check "a device in use by another viewer" 3 O --timeout 3 info
expect "the refusal says it is in use" grep -q "in use by another viewer" "$run/err"
kill "$holder" 2>/dev/null || true
wait_until O info

# ---- the Windows build over TCP ----
W() { timeout 60 wine64 "$run/bin/$(basename "$orv_win")" -d 127.0.0.1 "$@"; }
check "orv.exe info" 0 W info --json
expect "orv.exe names the device" out_has '"name":"CLI Device"'
check "orv.exe push" 0 W push "$(winepath -w "$run/local/big.bin")" 'C:\orvtest\win.bin'
check "orv.exe pull" 0 W pull 'C:\orvtest\win.bin' "$(winepath -w "$run/local/win.back")"
check "orv.exe transfers byte-identical" 0 cmp "$run/local/big.bin" "$run/local/win.back"
check "orv.exe screenshot bmp" 0 W screenshot "$(winepath -w "$run/win.bmp")"
check "orv.exe refuses png" 2 W screenshot "$(winepath -w "$run/win.png")"

# ---- password ----
stop_server
reg_dword Prefs 2
reg_sz Password "Secret7"
start_server
wait_until port_open
check "no password given" 4 O info
check "wrong password" 4 env ORV_PASSWORD=wrong "$orv" -d 127.0.0.1 info
# The device answers each wrong password in a row later (1, 2, 4, 8 s, ...): orv waits for the
# answer beyond its time-out and says why it came late.
for _ in 1 2 3; do
    check "wrong password again, answered later" 4 env ORV_PASSWORD=wrong "$orv" --timeout 2 -d 127.0.0.1 info
done
expect "the refusal says the device is slowing guesses" grep -q "slowing guesses" "$run/err"
printf 'secret7\n' >"$run/pw"
check "password from a file" 0 O info --password-file "$run/pw"
check "password file through the environment" 0 env ORV_PASSWORD_FILE="$run/pw" "$orv" -d 127.0.0.1 ls 'C:\orvtest'
check "devices shows the password mark" 0 "$orv" devices --json --wait 2
expect "devices marks the password" out_has '"password":true'

# ---- serial: orv opens the Linux end of the pair, the server COM5 ----
stop_server
socat pty,raw,echo=0,link="$run/ptyA" pty,raw,echo=0,link="$run/ptyB" </dev/null >/dev/null 2>&1 &
ORV_RUN_PIDS+=($!)
wait_until test -e "$run/ptyB"
# Each end is some session's terminal first, so the wineserver never takes one on (lib.sh).
orv_hold_tty "$run/ptyA"
orv_hold_tty "$run/ptyB"
ln -sf "$(readlink -f "$run/ptyA")" "$WINEPREFIX/dosdevices/com5"
reg_dword Prefs 0
reg_dword CommType 1
reg_dword ComPort 5
start_server
S() { "$orv" -d "serial:$run/ptyB" "$@"; }
wait_until S info
check "serial info" 0 S info --json
expect "serial info names the device" out_has '"name":"CLI Device"'
check "serial screenshot" 0 S screenshot "$run/serial.png"
python3 "$root/testing/e2e/xgetimage.py" "$DISPLAY" "$run/display2.ximg"
check "serial screenshot equals the display" 0 python3 "$here/compare_shot.py" "$run/display2.ximg" "$run/serial.png"
for f in empty exact; do
    check "serial push $f" 0 S push "$run/local/$f.bin" "C:\\orvtest\\s$f.bin"
    check "serial pull $f" 0 S pull "C:\\orvtest\\s$f.bin" "$run/local/s$f.back"
    check "serial $f byte-identical" 0 cmp "$run/local/$f.bin" "$run/local/s$f.back"
done
check "serial ls" 0 S ls 'C:\orvtest'
check "serial rm" 0 S rm 'C:\orvtest\sexact.bin'
stop_server

echo "orv end-to-end: $failures failure(s)"
[ "$failures" = 0 ]
