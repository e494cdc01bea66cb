#!/usr/bin/env python3
"""The viewer half of make demo (testing/demo.sh prepares the device and the prefixes).

Stores one WAN definition that connects at start-up, starts orv_view, waits for its device window,
compares the window's screen pixels with the device display's, and then either waits for the user
to close the viewer (a real display) or writes screenshots and closes it (a virtual one).
"""
import os
import struct
import subprocess
import sys
import time

from e2e import xgetimage as xgi  # testing/ is this script's own folder

RUN = os.environ["ORV_RUN"]
OUT = os.environ["ORV_DEMO_OUT"]
DEV_DISPLAY = os.environ["ORV_DEVICE_DISPLAY"]
VIEW_DISPLAY = os.environ["ORV_VIEWER_DISPLAY"]
INTERACTIVE = bool(os.environ.get("ORV_DEMO_INTERACTIVE"))
VBIN = os.path.join(RUN, "vbin")
KEY = r"HKLM\SOFTWARE\NORVAX\Orvane"


ENV = dict(os.environ, DISPLAY=VIEW_DISPLAY, WINEPREFIX=os.environ["ORV_VIEWER_PREFIX"])


def wine(*args, timeout=60):
    return subprocess.run(["wine64"] + list(args), env=ENV, capture_output=True, text=True, timeout=timeout)


def probe(*args):
    r = wine(os.path.join(VBIN, "orv_view_probe.exe"), *args, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else None


def store_definition():
    words = [4, 0, 0, 1, 0x7F000001, 0, 0, 1, 1, 0, 18, 0, 0, 0, 0x00FFFFFF]  # WAN, scale 1, 18 fps, auto
    raw = struct.pack("<15I", *words) + bytes(12) + b"Demo Panel".ljust(64, b"\0")
    wine("reg", "add", KEY, "/v", "ConnTypes", "/t", "REG_DWORD", "/d", "1", "/f")
    wine("reg", "add", KEY, "/v", "ConnData", "/t", "REG_BINARY", "/d", raw.hex(), "/f")


def grab_565(display, x=None, y=None, w=None, h=None):
    """Rows of 5-6-5 pixels as tuples, from a 16-bit display or a 24/32-bit one."""
    sock, root, _, width, height, depth, formats = xgi.connect(display)
    if x is None:
        x, y, w, h = 0, 0, width, height
    bpp, pad = formats[depth]
    data = xgi.get_image(sock, root, x, y, w, h)
    sock.close()
    stride = ((w * bpp + pad - 1) // pad) * pad // 8
    rows = []
    for r in range(h):
        line = data[r * stride:r * stride + w * bpp // 8]
        if bpp == 16:
            rows.append(line)
        else:  # 32-bit BGRX: back to 5-6-5 (Wine widened each channel from its top bits)
            px = bytearray()
            for i in range(0, len(line), 4):
                b, g, rr = line[i], line[i + 1], line[i + 2]
                px += struct.pack("<H", (rr >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
            rows.append(bytes(px))
    return rows


def window_matches_device():
    rect = probe("rect")
    if not rect:
        return False
    x, y, w, h, _ = (int(v) for v in rect.split())
    before = grab_565(DEV_DISPLAY)
    shown = grab_565(VIEW_DISPLAY, x, y, w, h)
    after = grab_565(DEV_DISPLAY)
    return before == after and shown == before


def main():
    store_definition()
    viewer = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    print("   connecting (the first attempt comes 5 s after start-up)...", flush=True)
    end = time.time() + 90
    while time.time() < end and not probe("rect"):
        time.sleep(0.3)
    if not probe("rect"):
        print("demo: the device window did not open", flush=True)
        viewer.kill()
        sys.exit(1)
    print("   device window open: %s" % probe("title"), flush=True)
    end = time.time() + 60
    same = False
    while time.time() < end and not same:
        same = window_matches_device()
        if not same:
            time.sleep(0.1)
    if same:
        print("== Check: the device window's screen pixels equal the device display's (800x480, exact)",
              flush=True)
    else:
        print("== Check FAILED: the device window's pixels differ from the device display's", flush=True)
    if INTERACTIVE:
        print("== The viewer is on your display %s; close its \"Orvane Pro\" window to end the demo."
              % VIEW_DISPLAY, flush=True)
        viewer.wait()
    else:
        probe("move", "610", "0")  # beside the manager, so both show whole
        end = time.time() + 30
        while time.time() < end and not window_matches_device():
            time.sleep(0.1)
        manager = probe("manager").split()
        frame = probe("frame").split()
        shots = {"manager.png": manager, "device-window.png": frame}
        root = os.path.join(OUT, "viewer-display.png")
        subprocess.run(["import", "-display", VIEW_DISPLAY, "-window", "root", root], check=True)
        for name, (x, y, w, h) in ((n, r) for n, r in shots.items()):
            subprocess.run(["convert", root, "-crop", "%sx%s+%s+%s" % (w, h, x, y), "+repage",
                            os.path.join(OUT, name)], check=True)
        subprocess.run(["import", "-display", DEV_DISPLAY, "-window", "root", os.path.join(OUT, "device.png")],
                       check=True)
        print("== Screenshots: %s/manager.png, %s/device-window.png (the device display: %s/device.png)"
              % (OUT, OUT, OUT), flush=True)
        probe("close", "manager")
        try:
            viewer.wait(60)
        except subprocess.TimeoutExpired:
            viewer.kill()
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
