#!/usr/bin/env python3
"""Steps a second the animated scene really draws: scene_rate.py DISPLAY SECONDS.

The scene's moving box changes the row through it at every step, so the row is read with X
GetImage much faster than the scene steps, and its changes are counted. A loaded machine draws
fewer steps than the scene asks its timer for; the figures per scene step use this count.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testing"))
from e2e import xgetimage  # noqa: E402


def main():
    sock, root, _, width, height, _, _ = xgetimage.connect(sys.argv[1])
    row = height // 2 + 45  # through the moving box, below its label
    end = time.monotonic() + float(sys.argv[2])
    last, changes, start = None, 0, time.monotonic()
    while time.monotonic() < end:
        line = xgetimage.get_image(sock, root, 0, row, width, 1)
        if last is not None and line != last:
            changes += 1
        last = line
    print("%.1f" % (changes / (time.monotonic() - start)))


if __name__ == "__main__":
    main()
