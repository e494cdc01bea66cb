"""The viewer's end-to-end harness: one run's device and viewer (each a display and a Wine
prefix, prepared by the run's script), the viewer's probe, its registry, starting and ending the
viewer, exact pictures of both displays and input on the device window.

The run's script exports ORV_RUN, ORV_DEVICE_DISPLAY, ORV_VIEWER_DISPLAY, ORV_DEVICE_PREFIX and
ORV_VIEWER_PREFIX; ORV_DEV_SIZE (default 320x240) is the device display's size.
"""
import os
import struct
import subprocess
import time

from e2e.xgetimage import grab  # noqa: F401 (the drivers' grab)
from e2e.common import env_for, fail, single_click_pause, started, wait_for, wine
from e2e import common

RUN = os.environ["ORV_RUN"]
DEV_DISPLAY = os.environ["ORV_DEVICE_DISPLAY"]
VIEW_DISPLAY = os.environ["ORV_VIEWER_DISPLAY"]
DEV_PREFIX = os.environ["ORV_DEVICE_PREFIX"]
VIEW_PREFIX = os.environ["ORV_VIEWER_PREFIX"]
VBIN = os.path.join(RUN, "vbin")
DBIN = os.path.join(RUN, "dbin")
INPUT_LOG = os.path.join(RUN, "input.log")
KEY = r"HKLM\SOFTWARE\NORVAX\Orvane"
DEV_W, DEV_H = (int(n) for n in os.environ.get("ORV_DEV_SIZE", "320x240").split("x"))

VIEW_ENV = env_for(VIEW_DISPLAY, VIEW_PREFIX)
DEV_ENV = env_for(DEV_DISPLAY, DEV_PREFIX)


def probe(*args):
    r = wine([os.path.join(VBIN, "orv_view_probe.exe")] + list(args), VIEW_ENV, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else None


# ---- registry ---------------------------------------------------------------------------------

def reg_clear():
    wine(["reg", "delete", KEY, "/f"], VIEW_ENV)


def reg_dword(name, value):
    wine(["reg", "add", KEY, "/v", name, "/t", "REG_DWORD", "/d", str(value), "/f"], VIEW_ENV, check=True)


def reg_binary(name, data):
    # Through a .reg file: 256 definitions do not fit a command line.
    path = os.path.join(RUN, "value.reg")
    common.reg_file(path, KEY, {name: bytes(data)})
    win_path = subprocess.run(["winepath", "-w", path], env=VIEW_ENV, capture_output=True, text=True).stdout.strip()
    wine(["regedit", "/S", win_path], VIEW_ENV, check=True)


def reg_values():
    """Every value of the settings key: name -> (type, data as text)."""
    r = wine(["reg", "query", KEY], VIEW_ENV)
    out = {}
    for line in r.stdout.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            out[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return out


def reg_word(values, name):
    t, v = values.get(name, (None, None))
    if t != "REG_DWORD":
        fail("%s is not stored as a DWORD: %r" % (name, values.get(name)))
    return int(v, 16)


def definition(name, kind=4, address=0x7F000001, scale=1, refresh=18, auto=1):
    words = [kind, 0, 0, scale, address, 0, 0, 1, auto, 0, refresh, 0, 0, 0, 0x00FFFFFF]
    raw = struct.pack("<15I", *words) + bytes(12)
    n = name.encode()[:63]
    return raw + n + bytes(64 - len(n))


# ---- the viewer process -----------------------------------------------------------------------

def start_viewer():
    p = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    wait_for("the connection manager", lambda: probe("manager"), 60)
    return p


def stop_viewer(p):
    probe("close", "manager")
    try:
        rc = p.wait(60)
    except subprocess.TimeoutExpired:
        fail("the viewer did not end after its manager closed")
    started.remove(p)
    if rc != 0:
        fail("the viewer ended with exit code %d" % rc)


# ---- pictures ----------------------------------------------------------------------------------

def turned(rows, w, h, rotation):
    """The device picture as the view shows it: turned clockwise by rotation."""
    if rotation == 0:
        return rows, w, h
    px = [[rows[y][2 * x:2 * x + 2] for x in range(w)] for y in range(h)]
    if rotation == 180:
        return [b"".join(reversed(r)) for r in reversed(px)], w, h
    if rotation == 90:  # view (vx, vy) shows device (vy, h-1-vx)
        return [b"".join(px[h - 1 - vx][vy] for vx in range(h)) for vy in range(w)], h, w
    return [b"".join(px[vx][w - 1 - vy] for vx in range(h)) for vy in range(w)], h, w


def scaled(rows, w, s):
    out = []
    for r in rows:
        line = b"".join(r[2 * x:2 * x + 2] * s for x in range(w)) if s > 1 else r
        out.extend([line] * s)
    return out


def probe_rect():
    """The device window's picture: x, y, width, height and toolbar height, or None."""
    r = probe("rect")
    return tuple(int(v) for v in r.split()) if r else None


def device_rect():
    # A probe run can fail once while Wine is busy; only a lasting failure means no window.
    return wait_for("the device window's place", probe_rect, 30, 0.5)


def picture_matches(scale, rotation, colours=None):
    """The viewer's picture equals the device display turned and scaled (one consistent moment);
    `colours` maps each device row to the row the view shows (16-colour mode)."""
    rect = probe_rect()
    if not rect:
        return False
    x, y, w, h, _ = rect
    want_w, want_h = (DEV_H, DEV_W) if rotation in (90, 270) else (DEV_W, DEV_H)
    if (w, h) != (want_w * scale, want_h * scale):
        return False
    before, _, _ = grab(DEV_DISPLAY)
    shown, _, _ = grab(VIEW_DISPLAY, x, y, w, h)
    after, _, _ = grab(DEV_DISPLAY)
    if before != after:
        return False
    if colours:
        before = [colours(r) for r in before]
    t, tw, _ = turned(before, DEV_W, DEV_H, rotation)
    return scaled(t, tw, scale) == shown


def mismatch_report(scale, rotation, colours=None):
    rect = probe_rect()
    if not rect:
        return "no device window"
    x, y, w, h, _ = rect
    dev, _, _ = grab(DEV_DISPLAY)
    shown, _, _ = grab(VIEW_DISPLAY, x, y, w, h)
    if colours:
        dev = [colours(r) for r in dev]
    t, tw, _ = turned(dev, DEV_W, DEV_H, rotation)
    want = scaled(t, tw, scale)
    bad = sum(1 for a, b in zip(want, shown) for i in range(0, min(len(a), len(b)), 2) if a[i:i + 2] != b[i:i + 2])
    return "rect %r, %d of %d pixels differ" % (rect, bad, w * h)


SCALE_IDS = {1: 40005, 2: 40006, 3: 40067, 4: 40068}
ROTATE_IDS = {0: 40075, 90: 40076, 180: 40077, 270: 40078}


def view_as(scale, rotation):
    probe("command", str(SCALE_IDS[scale]))
    probe("command", str(ROTATE_IDS[rotation]))
    want_w, want_h = (DEV_H, DEV_W) if rotation in (90, 270) else (DEV_W, DEV_H)
    wait_for("the window at scale %d rotation %d" % (scale, rotation),
             lambda: (probe_rect() or (0, 0, 0, 0, 0))[2:4] == (want_w * scale, want_h * scale), 30)


def check_picture(scale, rotation, colours=None):
    end = time.time() + 30
    while time.time() < end:
        if picture_matches(scale, rotation, colours):
            return
        time.sleep(0.15)
    fail("scale %d rotation %d%s: the picture differs from the device (%s)"
         % (scale, rotation, " in 16-colour mode" if colours else "",
            mismatch_report(scale, rotation, colours)))



# ---- input -------------------------------------------------------------------------------------

def log_lines():
    try:
        with open(INPUT_LOG, encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except FileNotFoundError:
        return []


def client_point(dx, dy, scale, rotation):
    vx, vy = {0: (dx, dy), 90: (DEV_H - 1 - dy, dx), 180: (DEV_W - 1 - dx, DEV_H - 1 - dy),
              270: (dy, DEV_W - 1 - dx)}[rotation]
    x, y, _, _, _ = device_rect()
    return x + vx * scale + scale // 2, y + vy * scale + scale // 2


def xdotool(*args):
    subprocess.run(["xdotool"] + list(args), env=VIEW_ENV, check=True, timeout=30)


def expect_log(lines, what):
    start = len(log_lines())

    def arrived():
        got = log_lines()[start:]
        return got[:len(lines)] == lines or None
    wait_for(what + " on the device (log: %r)" % log_lines()[-6:], arrived, 30)


def click_at(dx, dy, scale, rotation):
    n = len(log_lines())
    x, y = client_point(dx, dy, scale, rotation)
    single_click_pause(x, y)
    xdotool("mousemove", str(x), str(y), "click", "1")
    want = ["down %d %d" % (dx, dy), "up %d %d" % (dx, dy)]
    wait_for("a click at device %d,%d (scale %d rotation %d); log %r" % (dx, dy, scale, rotation, log_lines()[-4:]),
             lambda: log_lines()[n:n + 2] == want or None, 30)




def start_device(still=False, logger=True, flip=False):
    """Starts the device server (a LAN device named "E2E Panel") and, with `logger`, the input
    screen in front of it, which logs what the device receives to INPUT_LOG (`still`: its picture
    does not move; `flip`: it inverts most of its picture on every press). Returns the server."""
    server = common.start_device(DEV_ENV, DBIN, KEY, {"CommType": 2, "DeviceName": "E2E Panel"})
    if not logger:
        return server
    log = subprocess.run(["winepath", "-w", INPUT_LOG], env=DEV_ENV, capture_output=True, text=True).stdout.strip()
    options = (["--still"] if still else []) + (["--flip"] if flip else [])
    screen = subprocess.Popen(["wine64", os.path.join(DBIN, "orv_input_screen.exe")] + options + [log], env=DEV_ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(screen)
    wait_for("the device picture", lambda: "ready" in log_lines() or None, 30)
    return server


def frame_rect():
    r = probe("frame")
    return tuple(int(v) for v in r.split()) if r else None
