#!/usr/bin/python3
"""Click to changed pixels in the console's page, in headless Chromium: the page sends a press
and release over its WebSocket, the device's witness inverts most of its picture on the press,
and the time runs until the page's copy of the screen shows the change. Figures, not pass/fail:
median and 95th percentile over N presses, and bytes per update (the device's frames against
the rectangle messages the console made).

usage: web_latency_bench.py N   (the environment comes from run_web_bench.sh)
"""
import json
import os
import statistics
import sys
import time

from e2e import browser

URL = os.environ["ORV_WEB_URL"]
N = int(sys.argv[1]) if len(sys.argv) > 1 else 30

d = browser.start()
try:
    browser.log_in(d, URL)
    d.get(URL + "#view/d1")
    end = time.time() + 60
    while time.time() < end and not d.execute_script("return view.frames > 0 || view.width > 0"):
        time.sleep(0.2)
    time.sleep(1.0)
    # Each press waits for the page's copy to change at a pixel the witness inverts.
    d.execute_script("""
        window.benchWait = null;
        const orig = window.applyRect;
        window.applyRect = async (buf) => {
            await orig(buf);
            if (window.benchWait) window.benchWait();
        };""")
    times = []
    for i in range(N):
        ms = d.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const g = view.device.getContext('2d');
            const px = () => Array.from(g.getImageData(10, 10, 1, 1).data).join(',');
            const before = px();
            const t0 = performance.now();
            const timer = setTimeout(() => { window.benchWait = null; done(-1); }, 5000);
            window.benchWait = () => {
                if (px() === before) return;
                window.benchWait = null; clearTimeout(timer); done(performance.now() - t0);
            };
            send({t: 'down', x: 160, y: 220, scale: 1, rot: 0});
            send({t: 'up', x: 160, y: 220, scale: 1, rot: 0});""")
        if ms >= 0:
            times.append(ms)
        time.sleep(0.7)  # two presses in a row within the double-click time would be one double click
    st = d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('/api/devices/d1').then(r => r.json()).then(done);""")
finally:
    d.quit()

times.sort()
print("presses %d, answered %d" % (N, len(times)))
if times:
    p95 = times[min(len(times) - 1, int(round(0.95 * (len(times) - 1))))]
    print("click to changed pixels in the page: median %.1f ms, p95 %.1f ms, min %.1f, max %.1f" %
          (statistics.median(times), p95, times[0], times[-1]))
if st.get("frames"):
    print("updates %d: device frame bytes %.0f per update, console rectangle bytes %.0f per update" %
          (st["frames"], st["frame_bytes"] / st["frames"], st["sent_bytes"] / st["frames"]))
print(json.dumps(st))
