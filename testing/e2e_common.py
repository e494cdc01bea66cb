"""What every end-to-end driver shares: an environment per display and Wine prefix, waiting with
a bound, Wine commands, and a failure that leaves a picture of the viewer's display behind.

The drivers find this module through sys.path (see view_e2e.py); `started` holds the processes a
failure stops, shared by every driver of one run.
"""
import os
import subprocess
import sys
import time

started = []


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


def wait_for(what, check, seconds=60.0, every=0.2):
    """The first true answer of `check` within `seconds`; fails naming `what` (a text, or a
    function giving one, called only then) otherwise."""
    end = time.time() + seconds
    while time.time() < end:
        got = check()
        if got:
            return got
        time.sleep(every)
    fail("timed out waiting for " + (what() if callable(what) else what))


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
