#!/usr/bin/python3
"""The wall under load, in headless Chromium: the page shows every device and the run counts,
per tile, how often its thumbnail was replaced (the page's own img element taking a new picture),
with the console's CPU (from /proc, user + system over the window) and its resident memory.
Then, optionally, the live view of the first device: updates the page drew per second against
the frames the device sent with a change. Figures, not pass/fail.

usage: wall_bench.py COUNT SECONDS [MARKS] [--live SECONDS]
  MARKS: comma-separated seconds at which the console's RSS is reported (default: the end only)
(the environment comes from run_wall_bench.sh: ORV_WEB_URL, ORV_WEB_PID, ORV_STANDIN_STATS)
"""
import os
import statistics
import sys
import time

from e2e import browser

URL = os.environ["ORV_WEB_URL"]
PID = int(os.environ["ORV_WEB_PID"])
STATS = os.environ.get("ORV_STANDIN_STATS", "")
COUNT = int(sys.argv[1])
SECONDS = float(sys.argv[2])
MARKS = [float(m) for m in sys.argv[3].split(",")] if len(sys.argv) > 3 and sys.argv[3] != "-" else [SECONDS]
LIVE = float(sys.argv[sys.argv.index("--live") + 1]) if "--live" in sys.argv else 0
TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds():
    f = open(f"/proc/{PID}/stat").read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / TICK


def rss_mb():
    for line in open(f"/proc/{PID}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1]) / 1024
    return 0.0


def threads():
    return len(os.listdir(f"/proc/{PID}/task"))


def device_frames():
    if not STATS or not os.path.exists(STATS):
        return {}
    out = {}
    for line in open(STATS):
        port, frames, nbytes = line.split()
        out[int(port)] = (int(frames), int(nbytes))
    return out


def out(msg):
    print(msg, flush=True)


d = browser.start()
try:
    browser.log_in(d, URL)
    d.get(URL + "#wall")
    end = time.time() + 120
    connected = 0
    while time.time() < end:
        connected = d.execute_script(
            "return document.querySelectorAll('#wall .tile[data-state=\"connected\"]').length")
        if connected >= COUNT:
            break
        time.sleep(0.5)
    out(f"wall: {connected} of {COUNT} tiles connected")
    time.sleep(3)
    # Each tile's thumbnail replacements, counted where the page makes them.
    d.execute_script("""
        window.benchThumbs = {};
        new MutationObserver((ms) => {
            for (const m of ms) {
                const id = m.target.parentElement.dataset.id, now = performance.now();
                const t = window.benchThumbs[id] || (window.benchThumbs[id] = {n: 0, at: now, gap: 0});
                t.gap = Math.max(t.gap, now - t.at);
                t.n++;
                t.at = now;
            }
        }).observe(document.getElementById('wall'),
                   {subtree: true, attributes: true, attributeFilter: ['src']});""")
    d.execute_script("performance.setResourceTimingBufferSize(1000000); performance.clearResourceTimings();")
    f_last = device_frames()
    t0 = time.time()
    c0 = cpu_seconds()
    out(f"t=0 s: console RSS {rss_mb():.1f} MB, {threads()} threads")
    last_t, last_c = t0, c0
    for mark in MARKS:
        while time.time() < t0 + mark:
            time.sleep(min(5.0, t0 + mark - time.time()) if t0 + mark > time.time() else 0)
        now, c = time.time(), cpu_seconds()
        counts = d.execute_script(
            "const r = window.benchThumbs; window.benchThumbs = {};"
            "for (const k in r) window.benchThumbs[k] = {n: 0, at: r[k].at, gap: 0}; return r;")
        span = now - last_t
        rates = [counts.get(f"d{i}", {"n": 0})["n"] / span for i in range(1, COUNT + 1)]
        gaps = sorted(counts.get(f"d{i}", {"gap": span * 1000})["gap"] for i in range(1, COUNT + 1))
        out(f"t={mark:.0f} s: console RSS {rss_mb():.1f} MB, {threads()} threads; "
            f"CPU {100 * (c - last_c) / span:.0f}% of one core over the last {span:.0f} s; "
            f"thumbnails per device per second: min {min(rates):.2f}, "
            f"median {statistics.median(rates):.2f}, max {max(rates):.2f}; "
            f"longest gap between two thumbnails of a device: median {statistics.median(gaps):.0f} ms, "
            f"max {gaps[-1]:.0f} ms")
        png = d.execute_script(
            "const e = performance.getEntriesByType('resource').filter(r => r.name.includes('thumb.png'));"
            "performance.clearResourceTimings();"
            "return [e.length, e.reduce((a, r) => a + r.encodedBodySize, 0)];")
        f_now = device_frames()
        dev_bytes = sum(f_now[k][1] - f_last.get(k, (0, 0))[1] for k in f_now)
        if png[0]:
            out(f"  bytes: thumbnail PNG {png[1] / png[0] / 1024:.1f} KB each, "
                f"{png[1] / span / COUNT / 1024:.1f} KB/s per device to the browser; "
                f"device frames {dev_bytes / span / COUNT / 1024:.1f} KB/s per device to the console")
        f_last = f_now
        last_t, last_c = now, c
    total = time.time() - t0
    out(f"whole run {total:.0f} s: CPU {100 * (cpu_seconds() - c0) / total:.0f}% of one core")

    if LIVE:
        browser.open_live_view(d, URL)
        f0, c0, t0 = device_frames(), cpu_seconds(), time.time()
        time.sleep(LIVE)
        drawn = d.execute_script("return window.benchDrawn")
        f1, c1, t1 = device_frames(), cpu_seconds(), time.time()
        span = t1 - t0
        port = min(f1) if f1 else None
        dev = (f1[port][0] - f0.get(port, (0, 0))[0]) / span if port else float("nan")
        out(f"live view of d1 over {span:.0f} s: the page drew {drawn / span:.1f} updates/s, "
            f"the device sent {dev:.1f} frames/s with a change; "
            f"console CPU {100 * (c1 - c0) / span:.0f}% of one core (wall closed)")
finally:
    d.quit()
