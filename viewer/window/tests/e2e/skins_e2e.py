#!/usr/bin/env python3
"""Skins, captures and AVI video end to end (started by run_skins_e2e.sh).

One viewer process against one device: each skin at rotation 0/90/180/270 and scale 1 and 2,
the hotspots' keys, captures in every format from 16-bit and 16-colour screens and to the
clipboard, and a few seconds of AVI video; on a device with an 8-bit display or a 4-bit frame
buffer (ORV_DEV_DEPTH 8 or 4) the captures of that depth alone. Each scenario prints one line; the first failure stops
the run with its reason. The shared helpers (Wine, registry, X grabs, the input log) are the
viewer harness's (e2e.viewer).
"""
import json
import os
import struct
import subprocess
import time

from e2e import common
from e2e import viewer as ve
from e2e.common import fail, wait_for

DEV_W, DEV_H = ve.DEV_W, ve.DEV_H
VBIN = ve.VBIN
RECORDINGS = os.path.join(VBIN, "RECORDED_DATA")

SCALE_IDS = {1: 40005, 2: 40006}
ROTATE_IDS = {0: 40075, 90: 40076, 180: 40077, 270: 40078}


def sprobe(*args):
    r = common.wine([os.path.join(VBIN, "orv_skins_probe.exe")] + [str(a) for a in args], ve.VIEW_ENV, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else None


def command(cid):
    # The probe posts the command; when Wine is too busy to start it, nothing was posted and it
    # is asked again.
    for attempt in range(3):
        if ve.probe("command", str(cid)) is not None:
            return
        time.sleep(0.5)
    fail("the command %d could not be posted to the device window" % cid)


def win_path(path):
    return subprocess.run(["winepath", "-w", path], env=ve.VIEW_ENV, capture_output=True,
                          text=True).stdout.strip()


# ---- our skins as the test reads them ----------------------------------------------------------

def read_ini(path):
    sections, cur = {}, None
    for line in open(path, encoding="latin-1").read().splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("["):
            cur = sections.setdefault(line[1:line.index("]")].lower(), {})
        elif "=" in line and cur is not None:
            k, v = line.split("=", 1)
            cur.setdefault(k.strip().lower(), v.strip())
    return sections


class Bmp:
    """A 24-bit bottom-up BMP as (r, g, b) per pixel."""

    def __init__(self, path):
        data = open(path, "rb").read()
        off = struct.unpack_from("<I", data, 10)[0]
        self.w, self.h, _, bits = struct.unpack_from("<iiHH", data, 18)
        if bits != 24:
            fail("%s: %d bits, the test reads 24" % (path, bits))
        self.data, self.off, self.stride = data, off, (self.w * 3 + 3) // 4 * 4

    def rgb(self, x, y):
        i = self.off + (self.h - 1 - y) * self.stride + 3 * x
        b, g, r = self.data[i:i + 3]
        return r, g, b


def skins():
    ini = read_ini(os.path.join(VBIN, "SKINS.INI"))
    out = []
    n = 0
    while ini.get("skins", {}).get("skin%d" % n):
        s = ini["skin%d" % n]
        spots = []
        h = ini.get("hotspots%d" % n, {})
        for i in range(32):
            key = int(h.get("key%d" % i, "0")) % 256
            if key:
                spots.append((int(h["x%d" % i]), int(h["y%d" % i]), int(h["cx%d" % i]), int(h["cy%d" % i]), key))
        out.append({"name": ini["skins"]["skin%d" % n], "bmp": Bmp(os.path.join(VBIN, s["image"])),
                    "x": int(s.get("xoffset", "0")), "y": int(s.get("yoffset", "0")), "spots": spots})
        n += 1
    return out


def placed(skin, rotation):
    """The screen's top-left in the turned picture."""
    X, Y, SW, SH = skin["x"], skin["y"], skin["bmp"].w, skin["bmp"].h
    return {0: (X, Y), 90: (SH - DEV_H - Y, X), 180: (SW - DEV_W - X, SH - DEV_H - Y),
            270: (Y, SW - DEV_W - X)}[rotation]


def turned_size(w, h, rotation):
    return (h, w) if rotation in (90, 270) else (w, h)


def rgb565(p):
    v = p[0] | p[1] << 8
    return v >> 11, (v >> 5) & 63, v & 31


# ---- the window --------------------------------------------------------------------------------

def view_as(scale, rotation, size):
    command(SCALE_IDS[scale])
    command(ROTATE_IDS[rotation])
    want = tuple(v * scale for v in turned_size(*size, rotation))
    wait_for("the window at scale %d rotation %d showing %dx%d" % ((scale, rotation) + want),
             lambda: (ve.probe_rect() or (0, 0, 0, 0, 0))[2:4] == want, 30)


def screen_area(skin, scale, rotation):
    x, y, _, _, _ = ve.device_rect()
    sx, sy = placed(skin, rotation) if skin else (0, 0)
    w, h = turned_size(DEV_W, DEV_H, rotation)
    return x + sx * scale, y + sy * scale, w * scale, h * scale


def shows_device(skin, scale, rotation):
    x, y, w, h = screen_area(skin, scale, rotation)
    before, _, _ = ve.grab(ve.DEV_DISPLAY)
    shown, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
    after, _, _ = ve.grab(ve.DEV_DISPLAY)
    if before != after:
        return False
    t, tw, _ = ve.turned(before, DEV_W, DEV_H, rotation)
    return ve.scaled(t, tw, scale) == shown


def corner_is_skin(skin, rotation):
    """The picture's first shown pixel is the skin's pixel turned there (at 5-6-5 precision)."""
    b = skin["bmp"]
    px, py = {0: (0, 0), 90: (0, b.h - 1), 180: (b.w - 1, b.h - 1), 270: (b.w - 1, 0)}[rotation]
    x, y, _, _, _ = ve.device_rect()
    rows, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, 1, 1)
    r, g, bl = b.rgb(px, py)
    return rgb565(rows[0][0:2]) == (r >> 3, g >> 2, bl >> 3)


def configure(*pairs):
    command(40008)
    wait_for("the Configure dialog", lambda: sprobe("set", "Configure") is not None, 30)
    if sprobe("set", "Configure", *pairs) is None:
        fail("the Configure dialog did not take %r" % (pairs,))
    sprobe("ok", "Configure")
    wait_for("the Configure dialog to close", lambda: "Configure" not in (sprobe("dialogs") or "").splitlines(), 30)


# ---- scenarios ---------------------------------------------------------------------------------

def scenario_placement(all_skins):
    for index, skin in enumerate(all_skins):
        if index > 0:
            configure(1054, index + 1)  # another skin while one is shown: down and up again
        size = (skin["bmp"].w, skin["bmp"].h)
        for scale in (1, 2):
            for rotation in (0, 90, 180, 270):
                view_as(scale, rotation, size)
                end = time.time() + 30
                while not shows_device(skin, scale, rotation):
                    if time.time() > end:
                        fail("%s at scale %d rotation %d: the device screen is not at %r in the skin"
                             % (skin["name"], scale, rotation, placed(skin, rotation)))
                    time.sleep(0.15)
                if not corner_is_skin(skin, rotation):
                    fail("%s at scale %d rotation %d: the picture's corner is not the skin's"
                         % (skin["name"], scale, rotation))
        print("ok  %s: the device screen at its place in the skin at scale 1 and 2, rotation "
              "0/90/180/270" % skin["name"], flush=True)


def hotspot_client_point(skin, spot, scale, rotation):
    """The client point over the centre of a hotspot, for the window's turned view."""
    x, y, _, _, _ = ve.device_rect()
    px, py = spot[0] + spot[2] // 2, spot[1] + spot[3] // 2
    SW, SH = skin["bmp"].w, skin["bmp"].h
    u, v = {0: (px, py), 90: (SH - py, px), 180: (SW - px, SH - py), 270: (py, SW - px)}[rotation]
    return x + u * scale + scale // 2, y + v * scale + scale // 2


def scenario_hotspots(skin):
    view_as(1, 0, (skin["bmp"].w, skin["bmp"].h))
    sx, sy = placed(skin, 0)
    x, y, _, _, _ = ve.device_rect()
    ve.xdotool("mousemove", str(x + sx + 100), str(y + sy + 100), "click", "1")  # device focus
    common.wait_for("the focusing click", lambda: any(l.startswith("up") for l in ve.log_lines()[-2:]) or None, 30)
    # Beside the screen (on the housing, on no hotspot) a click is a mouse event at the device
    # point outside the screen (sent as 16-bit two's complement; the viewer's native test holds
    # the exact values). The device's mouse_event holds a point past its edge at that edge, so
    # the device program sees the click on the edge, in the right row or column, and no key.
    for dx, dy, want in ((-10, 100, (0, 100)), (100, -10, (100, 0)), (DEV_W + 9, 200, (DEV_W - 1, 200))):
        n = len(ve.log_lines())
        ve.xdotool("mousemove", str(x + sx + dx), str(y + sy + dy), "click", "1")
        got = wait_for("a mouse event for the click at device point %d,%d beside the screen (log %r)"
                       % (dx, dy, ve.log_lines()[n:]),
                       lambda: [l for l in ve.log_lines()[n:] if l.startswith("down")] or None, 30)
        if got[0] != "down %d %d" % want:
            fail("a click at device point %d,%d beside the screen arrived as %r, not at %r"
                 % (dx, dy, got[0], want))
        keys = [l for l in ve.log_lines()[n:] if l.split()[0] in ("key", "keyup")]
        if keys:
            fail("a click beside the screen sent keys: %r" % keys)
    print("ok  a click beside the screen in the skin reaches the device as a point outside it",
          flush=True)
    for scale, rotation in ((1, 0), (2, 90)):
        view_as(scale, rotation, (skin["bmp"].w, skin["bmp"].h))
        for spot in skin["spots"]:
            n = len(ve.log_lines())
            cx, cy = hotspot_client_point(skin, spot, scale, rotation)
            ve.xdotool("mousemove", str(cx), str(cy), "click", "1")
            want = ["key %d" % spot[4], "keyup %d" % spot[4]] + (["key 91"] if spot[4] >= 128 else [])

            def arrived():
                got = ve.log_lines()[n:]
                return [l for l in got if l in want] == want or None
            wait_for("the key %d of the hotspot at %r (scale %d rotation %d; log %r)"
                     % (spot[4], spot[:4], scale, rotation, ve.log_lines()[n:]), arrived, 30)
            mouse = [l for l in ve.log_lines()[n:] if l.split()[0] in ("down", "up", "move", "dbl")]
            if mouse:
                fail("the hotspot with key %d also sent mouse input: %r" % (spot[4], mouse))
    print("ok  %s: each hotspot sends its key (the Windows key after codes of 128 and more) and "
          "no mouse event, unturned and turned" % skin["name"], flush=True)


def read_picture(path):
    r = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=60)
    if r.returncode != 0:
        fail("ImageMagick cannot read %s: %s" % (path, r.stderr.decode()[-300:]))
    if len(r.stdout) != DEV_W * DEV_H * 3:
        fail("%s: %d bytes of pixels, not %dx%d" % (path, len(r.stdout), DEV_W, DEV_H))
    return r.stdout


L8 = [0, 36, 73, 109, 146, 182, 219, 255]
L4 = [0, 85, 170, 255]


def differences(got, window_rows, fmt):
    """Pixels of a capture that differ from the window's screen, and the mean channel error."""
    bad, total = 0, 0
    for yy in range(DEV_H):
        row = window_rows[yy]
        for xx in range(DEV_W):
            r5, g6, b5 = rgb565(row[2 * xx:2 * xx + 2])
            i = 3 * (yy * DEV_W + xx)
            r, g, b = got[i], got[i + 1], got[i + 2]
            if fmt == "bmp555":
                ok = (r >> 3, g >> 3, b >> 3) == (r5, g6 >> 1, b5)
            elif fmt == "bmp":
                ok = (r >> 3, g >> 2, b >> 3) == (r5, g6, b5)
            elif fmt == "gif332":
                ok = (r, g, b) == (L8[r5 >> 2], L8[g6 >> 3], L4[b5 >> 3])
            else:  # jpeg: against the screen's 5-6-5 values widened to 8 bits
                e = (abs(r - (r5 << 3 | r5 >> 2)) + abs(g - (g6 << 2 | g6 >> 4))
                     + abs(b - (b5 << 3 | b5 >> 2)))
                total += e
                ok = True
            bad += not ok
    return bad, total / (3.0 * DEV_W * DEV_H)


def take_capture(cid, folder, answer=None):
    """Captures while the screen holds still: the window before and after are the same."""
    for attempt in range(10):
        x, y, w, h = screen_area(None, 1, 0)
        before, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
        known = set(os.listdir(folder)) if os.path.isdir(folder) else set()
        command(cid)
        if answer:
            answer()
        # A capture is written under a temporary name and renamed when whole.
        new = wait_for("the capture file in %s" % folder,
                       lambda: [f for f in sorted(set(os.listdir(folder)) - known) if not f.endswith(".orv-part")]
                       if os.path.isdir(folder) else None, 30)
        path = os.path.join(folder, new[0])
        after, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
        if before == after:
            return path, before
        os.remove(path)
    fail("the screen never held still for a capture")


JPEG_MEAN_ERROR = 6.0  # mean absolute channel error allowed (quality level 1, every pixel an edge)


def check_capture(path, rows, fmt, what):
    got = read_picture(path)
    bad, mean = differences(got, rows, fmt)
    if fmt == "jpeg":
        if mean > JPEG_MEAN_ERROR:
            fail("%s: mean channel error %.2f above %.1f" % (what, mean, JPEG_MEAN_ERROR))
    elif bad:
        fail("%s: %d of %d pixels differ from the screen" % (what, bad, DEV_W * DEV_H))


def scenario_captures():
    command(40007)  # the skin down: the screen alone
    view_as(1, 0, (DEV_W, DEV_H))
    formats16 = [(0, ".BMP", "bmp555"), (1, ".BMP", "bmp"), (2, ".GIF", "gif332"), (3, ".JPG", "jpeg")]
    for setting, ext, fmt in formats16:
        configure(1055, setting)
        path, rows = take_capture(40072, RECORDINGS)
        if not path.endswith(ext):
            fail("one-click format %d wrote %s" % (setting, path))
        check_capture(path, rows, fmt, "16-bit one-click %s" % os.path.basename(path))
    print("ok  one-click captures of a 16-bit screen in BMP, BMP 24bpp, GIF and JPEG read by "
          "ImageMagick equal the screen (JPEG mean error under %.1f)" % JPEG_MEAN_ERROR, flush=True)

    known = set(os.listdir(RECORDINGS))
    command(40072)
    command(40072)
    wait_for("two one-click captures in quick succession to keep two files",
             lambda: len([f for f in set(os.listdir(RECORDINGS)) - known if not f.endswith(".orv-part")]) == 2
             or None, 30)
    print("ok  two one-click captures in quick succession keep both files", flush=True)

    shots = os.path.join(ve.RUN, "shots")
    os.makedirs(shots, exist_ok=True)

    def answer_save():
        wait_for("the save dialog", lambda: sprobe("set", "Save As") is not None, 30)
        sprobe("save", "Save As", win_path(os.path.join(shots, "shot")), 3)
    path, rows = take_capture(40071, shots, answer_save)
    if os.path.basename(path) != "shot.GIF":
        fail("a file capture named shot with the GIF filter wrote %s" % path)
    check_capture(path, rows, "gif332", "file capture shot.GIF")

    def answer_png():
        wait_for("the save dialog", lambda: sprobe("set", "Save As") is not None, 30)
        sprobe("save", "Save As", win_path(os.path.join(shots, "shot2")), 5)
    path, rows = take_capture(40071, shots, answer_png)
    if os.path.basename(path) != "shot2.PNG":
        fail("a file capture named shot2 with the PNG filter wrote %s" % path)
    check_capture(path, rows, "bmp", "file capture shot2.PNG")
    print("ok  a file capture through the save dialog adds the filter's extension and writes it "
          "(GIF, and PNG with the screen's exact colours)", flush=True)

    command(40012)  # 16-colour mode: 4-bit pictures with the fixed palette

    def few_colours():
        x, y, w, h = screen_area(None, 1, 0)
        rows, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
        return len({r[i:i + 2] for r in rows for i in range(0, len(r), 2)}) <= 16 or None
    wait_for("16-colour mode", few_colours, 30)
    for setting, ext, fmt in ((0, ".BMP", "bmp"), (2, ".GIF", "bmp"), (3, ".JPG", "jpeg")):
        configure(1055, setting)
        path, rows = take_capture(40072, RECORDINGS)
        check_capture(path, rows, fmt, "16-colour one-click %s" % os.path.basename(path))
    print("ok  one-click captures in 16-colour mode (4-bit, fixed palette) equal the screen", flush=True)

    check_clipboard(4)
    command(40012)
    print("ok  the clipboard's CF_DIB, read back by a test program, is the screen", flush=True)


def check_clipboard(bits):
    """The clipboard's CF_DIB after a clipboard capture: the screen at `bits` bits per pixel."""
    clip = os.path.join(ve.RUN, "clipboard.bmp")
    for attempt in range(10):
        x, y, w, h = screen_area(None, 1, 0)
        before, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
        command(40070)
        time.sleep(0.5)  # posted command: give it its turn before the probe reads the clipboard
        head = sprobe("clipboard", win_path(clip))
        after, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
        if head and before == after:
            break
    else:
        fail("the clipboard held no screen DIB")
    width, height, depth, size = (int(v) for v in head.split())
    row = (DEV_W * depth + 31) // 32 * 4
    if (width, height, depth) != (DEV_W, DEV_H, bits) or size < 1068 + DEV_H * row:
        fail("clipboard DIB %r: not %dx%d at %d bits with 1068 bytes of head room" % (head, DEV_W, DEV_H, bits))
    check_capture(clip, before, "bmp", "the clipboard's DIB")


def bmp_bits(path):
    return struct.unpack_from("<H", open(path, "rb").read(30), 28)[0]


def scenario_captures_indexed(bits):
    """An 8- or 4-bit device: pictures keep its palette, so every lossless format is the screen."""
    view_as(1, 0, (DEV_W, DEV_H))
    for setting, ext, depth in ((0, ".BMP", bits), (1, ".BMP", 24), (2, ".GIF", None), (3, ".JPG", None)):
        configure(1055, setting)
        path, rows = take_capture(40072, RECORDINGS)
        if len({r[i:i + 2] for r in rows for i in range(0, len(r), 2)}) < 4:
            fail("the %d-bit device's window shows no picture to capture" % bits)
        if not path.endswith(ext) or (depth and bmp_bits(path) != depth):
            fail("%d-bit one-click format %d wrote %s (%s bits)" % (bits, setting, path, depth and bmp_bits(path)))
        check_capture(path, rows, "jpeg" if ext == ".JPG" else "bmp",
                      "%d-bit one-click %s" % (bits, os.path.basename(path)))
    print("ok  one-click captures of a %d-bit screen in BMP (%d bits), BMP 24bpp, GIF and JPEG "
          "read by ImageMagick equal the screen" % (bits, bits), flush=True)
    check_clipboard(bits)
    print("ok  the clipboard's CF_DIB of a %d-bit screen is the screen with its palette" % bits, flush=True)


def scenario_avi():
    configure(1073, 0, 1074, 1, 1043, 1)  # AVI video, cursor shown
    x, y, w, h = screen_area(None, 1, 0)
    cx, cy = 100, 150  # device point under the mouse
    ve.xdotool("mousemove", str(x + cx), str(y + cy))
    movie = os.path.join(ve.RUN, "movie.avi")
    command(40009)
    wait_for("the AVI save dialog", lambda: sprobe("set", "Save As") is not None, 30)
    sprobe("save", "Save As", win_path(os.path.join(ve.RUN, "movie")))

    def options():
        titles = [t for t in (sprobe("dialogs") or "").splitlines() if t and t != "Save As"]
        return titles or None
    title = wait_for("the compressor choice", options, 30)[0]
    sprobe("ok", title)
    wait_for("the window recording", lambda: (ve.probe("title") or "").endswith(" Recording...") or None, 30)
    time.sleep(3)  # the recording's length, not a condition
    command(40011)
    wait_for("the recording to stop", lambda: not (ve.probe("title") or "").endswith(" Recording...") or None, 30)
    after, _, _ = ve.grab(ve.VIEW_DISPLAY, x, y, w, h)
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=r_frame_rate,nb_read_frames,width,height", "-of", "json", movie],
                       capture_output=True, text=True, timeout=60)
    if r.returncode != 0:
        fail("ffprobe cannot read %s: %s" % (movie, r.stderr[-300:]))
    info = json.loads(r.stdout)["streams"][0]
    frames = int(info["nb_read_frames"])
    if info["r_frame_rate"] != "10/1" or (info["width"], info["height"]) != (DEV_W, DEV_H):
        fail("AVI stream %r: not 10/1 at %dx%d" % (info, DEV_W, DEV_H))
    if not 20 <= frames <= 45:
        fail("AVI of about 3 s at refresh 10 holds %d frames" % frames)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", movie, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         capture_output=True, timeout=120).stdout
    size = DEV_W * DEV_H * 3
    decoded = [raw[i:i + size] for i in range(0, len(raw) - size + 1, size)]
    for frame in reversed(decoded[-6:]):
        outside = inside = 0
        for yy in range(DEV_H):
            for xx in range(DEV_W):
                i = 3 * (yy * DEV_W + xx)
                same = (frame[i] >> 3, frame[i + 1] >> 2, frame[i + 2] >> 3) == rgb565(after[yy][2 * xx:2 * xx + 2])
                if cx <= xx < cx + 12 and cy <= yy < cy + 20:
                    inside += not same
                else:
                    outside += not same
        if outside == 0 and inside > 0:
            break
    else:
        fail("no decoded AVI frame equals the screen with the cursor drawn at %d,%d" % (cx, cy))
    print("ok  %d frames of AVI at refresh 10 read by ffprobe (rate 10/1); a decoded frame is the "
          "screen with the cursor where the mouse was" % frames, flush=True)
    return movie


def definition(name, skin):
    # kind WAN, port, skin, scale, address, low colour, queue, cursor, auto, maximized, refresh,
    # recording method, capture target, image format, colour
    words = [4, 0, skin, 1, 0x7F000001, 0, 0, 1, 1, 0, 10, 0, 2, 0, 0x00FFFFFF]
    raw = struct.pack("<15I", *words) + bytes(12)
    n = name.encode()[:63]
    return raw + n + bytes(64 - len(n))


def main():
    all_skins = skins()
    if len(all_skins) < 2:
        fail("SKINS.INI beside the viewer lists %d skins" % len(all_skins))
    if os.environ.get("ORV_DEV_DEPTH") == "4":
        # The 4-bit frame buffer the server beside GX.DLL reads; it must exist before the server.
        hold = subprocess.Popen(["wine64", os.path.join(ve.DBIN, "orv_gapi_hold.exe")], env=ve.DEV_ENV,
                                cwd=ve.DBIN, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        common.started.append(hold)
        if hold.stdout.readline().strip() != "ready":
            fail("the 4-bit frame buffer could not be made")
    ve.start_device(still=True)  # captures compare a still screen
    ve.reg_clear()
    ve.reg_dword("ConnTypes", 1)
    depth = int(os.environ.get("ORV_DEV_DEPTH", "16"))
    if depth < 16:
        ve.reg_binary("ConnData", definition("Plain", 0))
        p = ve.start_viewer()
        wait_for("the device window", lambda: (ve.probe_rect() or (0,) * 5)[2:4] == (DEV_W, DEV_H) or None, 90)
        scenario_captures_indexed(depth)
        ve.stop_viewer(p)
        common.passed("skins end to end on a %d-bit device" % depth)
        return
    ve.reg_binary("ConnData", definition("Skinned", 1))
    p = ve.start_viewer()
    wait_for("the device window in its skin", lambda: (ve.probe_rect() or (0,) * 5)[2:4] ==
             (all_skins[0]["bmp"].w, all_skins[0]["bmp"].h) or None, 90)
    scenario_hotspots(all_skins[0])
    scenario_placement(all_skins)
    scenario_captures()
    scenario_avi()
    ve.stop_viewer(p)
    common.passed("skins end to end")


if __name__ == "__main__":
    main()
