#!/usr/bin/env python3
"""Input latency of the viewer (started by run_latency_bench.sh, which prepares displays and
prefixes). Each round: the pixels at a watched point of the device display and of the viewer's
device window are noted, a left click is given to the device window through XTEST (as a user's
mouse would), and both displays are read with X GetImage until the watched point changes. The
device program inverts a large area on each click, so every click changes the watched point.
Rounds start at uneven moments (a pause of 550 to 850 ms: longer than the double-click time, so
each click is a single click) so they fall anywhere in the viewer's refresh period. Prints the median and the 95th percentile of click -> device pixels, of device
pixels -> viewer pixels and of the whole way, click -> viewer pixels, in milliseconds.
"""
import os
import random
import statistics
import struct
import sys
import time

from e2e import common
from e2e import viewer as e2e
from e2e import xgetimage as xgi

CLICKS = int(os.environ.get("ORV_CLICKS", "60"))
DEV_W, DEV_H = 800, 480
CLICK_AT = (600, 120)  # device point clicked (inside the inverted area)
WATCH = (200, 60)      # device point watched (inverted too, away from the cursor)


class XTest:
    """Pointer input through the XTEST extension on one X connection."""

    def __init__(self, display):
        self.sock, self.root, _, _, _, _, _ = xgi.connect(display)
        name = b"XTEST"
        self.sock.sendall(struct.pack("<BxHHxx", 98, 2 + (len(name) + 3) // 4, len(name))
                          + name + bytes(-len(name) % 4))
        reply = xgi.recv_exact(self.sock, 32)
        if reply[0] != 1 or not reply[8]:
            raise SystemExit("latency: the viewer's X server has no XTEST")
        self.opcode = reply[9]

    def fake(self, kind, detail, x=0, y=0):
        self.sock.sendall(struct.pack("<BBHBBHIIIIhhIHBB", self.opcode, 2, 9, kind, detail, 0, 0,
                                      self.root, 0, 0, x, y, 0, 0, 0, 0))

    def sync(self):
        self.sock.sendall(struct.pack("<BxH", 43, 1))  # GetInputFocus: a round trip
        xgi.recv_exact(self.sock, 32)

    def move(self, x, y):
        self.fake(6, 0, x, y)
        self.sync()

    def click(self):
        self.fake(4, 1)
        self.fake(5, 1)
        self.sync()


class Watch:
    """One pixel of a display, read with GetImage on a connection of its own."""

    def __init__(self, display, x, y):
        self.sock, self.root, _, _, _, _, _ = xgi.connect(display)
        self.x, self.y = x, y

    def read(self):
        return xgi.get_image(self.sock, self.root, self.x, self.y, 1, 1)[:2]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def main():
    e2e.start_device(still=True, flip=True)
    e2e.reg_clear()
    e2e.reg_dword("ConnTypes", 1)
    e2e.reg_binary("ConnData", e2e.definition("Latency", scale=1, refresh=18))
    viewer = e2e.start_viewer()
    common.wait_for("the device window", e2e.device_rect, 90)
    x, y, w, h, _ = e2e.device_rect()
    if (w, h) != (DEV_W, DEV_H):
        common.fail("the device window shows %dx%d, not the device's %dx%d" % (w, h, DEV_W, DEV_H))
    pointer = XTest(e2e.VIEW_DISPLAY)
    device = Watch(e2e.DEV_DISPLAY, *WATCH)
    shown = Watch(e2e.VIEW_DISPLAY, x + WATCH[0], y + WATCH[1])
    pointer.move(x + CLICK_AT[0], y + CLICK_AT[1])
    common.wait_for("the viewer showing the device's pixel", lambda: device.read() == shown.read() or None, 30)

    to_device, to_viewer, missed = [], [], 0
    for _ in range(CLICKS):
        time.sleep(random.uniform(0.55, 0.85))
        dev0, view0 = device.read(), shown.read()
        t0 = time.perf_counter()
        pointer.click()
        t_dev = t_view = None
        while time.perf_counter() - t0 < 3.0 and t_view is None:
            now = time.perf_counter()
            if t_dev is None and device.read() != dev0:
                t_dev = now
            if shown.read() != view0:
                t_view = time.perf_counter()
        if t_view is None or t_dev is None:
            missed += 1
            continue
        to_device.append((t_dev - t0) * 1000)
        to_viewer.append((t_view - t0) * 1000)
    e2e.stop_viewer(viewer)
    for p in common.started:
        p.kill()
    if len(to_viewer) < CLICKS // 2:
        sys.exit("latency: only %d of %d clicks changed the viewer's picture" % (len(to_viewer), CLICKS))
    print("input latency over %d clicks (%d missed), refresh 18, loopback, 800x480x16, scale 1:"
          % (len(to_viewer), missed))
    # The part after the device drew: the server's frame pacing, capture, coding, the link, the
    # viewer's decoding and painting.
    device_to_viewer = [v - d for d, v in zip(to_device, to_viewer)]
    for name, values in (("click -> device pixels", to_device), ("device -> viewer pixels", device_to_viewer),
                         ("click -> viewer pixels", to_viewer)):
        print("  %-24s median %6.1f ms   p95 %6.1f ms   min %6.1f   max %6.1f"
              % (name, statistics.median(values), percentile(values, 95), min(values), max(values)))
    print("  goal: viewer median <= 80 ms, p95 <= 150 ms")


if __name__ == "__main__":
    main()
