"""What every end-to-end driver shares: an environment per display and Wine prefix, waiting with
a bound, Wine commands, and a failure that leaves a picture of the viewer's display behind.

`started` holds the processes a failure stops, shared by every driver of one run.
"""
import os
import socket
import subprocess
import sys
import time

started = []

# Two clicks within the double-click time (500 ms) and a few pixels of each other are one double
# click to Windows. A user who clicks, watches the window answer and clicks at the same place
# again has paused longer than that; a driver on a fast machine has not, unless it waits.
DOUBLE_CLICK_S = 0.6
DOUBLE_CLICK_PX = 4
_last_click = {"at": -1e9, "x": None, "y": None}


def single_click_pause(x, y):
    """Call right before a click at (x, y): waits out the double-click time when the last click
    was at the same place, so that the two stay single clicks."""
    x, y = int(x), int(y)
    last = _last_click
    if last["x"] is not None and abs(last["x"] - x) <= DOUBLE_CLICK_PX and abs(last["y"] - y) <= DOUBLE_CLICK_PX:
        time.sleep(max(0.0, last["at"] + DOUBLE_CLICK_S - time.monotonic()))
    last.update(at=time.monotonic(), x=x, y=y)


def env_for(display, prefix):
    e = dict(os.environ)
    e["DISPLAY"] = display
    e["WINEPREFIX"] = prefix
    return e


def fail(why):
    print("FAIL:", why, flush=True)
    # What the viewer showed, for the person reading the failure.
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0].replace("_", "-")
    shot = os.environ.get("ORV_FAIL_SHOT", "/tmp/orv-%s-failure.png" % name)
    display = os.environ.get("ORV_VIEWER_DISPLAY")
    if display:
        subprocess.run(["import", "-display", display, "-window", "root", shot], capture_output=True,
                       timeout=60)
        print("     the viewer's display at the failure:", shot, flush=True)
    for p in started:
        p.kill()
    sys.exit(1)


def passed(what):
    """Ends a passing run: stops what it started and says so."""
    for p in started:
        p.kill()
    print("%s: all scenarios passed" % what, flush=True)


def shot(name):
    """With ORV_SHOT_DIR set, keeps a picture of the viewer's display as NAME.png there, for a
    person to look at what a window shows."""
    folder = os.environ.get("ORV_SHOT_DIR")
    display = os.environ.get("ORV_VIEWER_DISPLAY")
    if folder and display:
        os.makedirs(folder, exist_ok=True)
        subprocess.run(["import", "-display", display, "-window", "root", os.path.join(folder, name + ".png")],
                       capture_output=True, timeout=60)


def poll(check, seconds=60.0, every=0.2):
    """The first true answer of `check` within `seconds`, else None."""
    end = time.time() + seconds
    while time.time() < end:
        got = check()
        if got:
            return got
        time.sleep(every)
    return None


def wait_for(what, check, seconds=60.0, every=0.2):
    """The first true answer of `check` within `seconds`; fails naming `what` (a text, or a
    function giving one, called only then) otherwise."""
    got = poll(check, seconds, every)
    if not got:
        fail("timed out waiting for " + (what() if callable(what) else what))
    return got


def reg_file(path, key, values, replace=False):
    """Writes a registry file for regedit that sets `values` under `key` (HKLM may stand for
    HKEY_LOCAL_MACHINE): an int as a DWORD, bytes as binary, any other value as a string. With
    `replace` the key is deleted first, so that only these values remain."""
    if key.startswith("HKLM\\"):
        key = "HKEY_LOCAL_MACHINE" + key[4:]
    lines = ["REGEDIT4", ""] + (["[-%s]" % key, ""] if replace else []) + ["[%s]" % key]
    for name, v in values.items():
        if isinstance(v, int):
            lines.append('"%s"=dword:%08x' % (name, v))
        elif isinstance(v, bytes):
            lines.append('"%s"=hex:%s' % (name, ",".join("%02x" % b for b in v)))
        else:
            lines.append('"%s"="%s"' % (name, v))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def run(args, env, timeout=60):
    """A finished command; one that outlived its time counts as failed (a loaded machine)."""
    try:
        return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, 124, "", "timed out")


def wine(args, env, timeout=60, check=False):
    r = subprocess.run(["wine64"] + args, env=env, capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        fail("wine64 %s: exit %d %s" % (" ".join(args)[:200], r.returncode, r.stderr[-300:]))
    return r


def device_listening(port=1899):
    """True when something accepts a connection on 127.0.0.1:port (a device server), else None."""
    try:
        socket.create_connection(("127.0.0.1", port), 0.2).close()
        return True
    except OSError:
        return None


def start_device(env, bin_dir, key, values, cwd=None, wait=True):
    """Sets the device server's `values` under `key` in env's prefix (an int as REG_DWORD, any
    other value as REG_SZ), starts bin_dir's orv_serve.exe in `cwd` (default bin_dir) and, with
    `wait`, waits until it listens on port 1899. The process is in `started`."""
    for name, value in values.items():
        kind, data = ("REG_DWORD", str(value)) if isinstance(value, int) else ("REG_SZ", value)
        wine(["reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f"], env, check=True)
    server = subprocess.Popen(["wine64", os.path.join(bin_dir, "orv_serve.exe")], env=env, cwd=cwd or bin_dir,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(server)
    if wait:
        wait_for("orv_serve listening on 1899", device_listening, 60)
    return server
