#!/usr/bin/python3
"""The live view's updates per second against the device's: headless Chromium opens the first
device's live view and counts the updates the page drew over SECONDS; the device's figure is the
console's count of frames with a change received from it in the same window (/api/devices/ID).

usage: live_fps.py SECONDS   (the environment comes from run_live_fps.sh)
"""
import os
import sys
import time

from e2e import browser

URL = os.environ["ORV_WEB_URL"]
SECONDS = float(sys.argv[1]) if len(sys.argv) > 1 else 15

d = browser.start()
try:
    browser.log_in(d, URL)
    browser.open_live_view(d, URL)
    status = """const done = arguments[arguments.length - 1];
        fetch('/api/devices/d1').then(r => r.json()).then(done);"""
    s0, t0 = d.execute_async_script(status), time.time()
    time.sleep(SECONDS)
    drawn = d.execute_script("return window.benchDrawn")
    s1, t1 = d.execute_async_script(status), time.time()
    span = t1 - t0
    print(f"live view over {span:.0f} s: the page drew {drawn / span:.1f} updates/s, the device "
          f"sent {(s1['frames'] - s0['frames']) / span:.1f} frames/s with a change "
          f"({s1['width']}x{s1['height']}x{s1['bpp']}, {s1['state']})", flush=True)
finally:
    d.quit()
