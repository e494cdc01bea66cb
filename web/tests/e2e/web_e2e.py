#!/usr/bin/python3
"""The console in a real browser: headless Chromium driven by Selenium against orv_web, which
holds a real orv_serve under Wine. Log in (a wrong password first), the wall with devices in
their states, the live view whose canvas shows exactly the device's pixels, a click and a key that
arrive at the device at two scales and rotations, an upload and a download byte-identical, the
audit log, and a device that drops the link and comes back.

usage: web_e2e.py   (everything comes from the environment run_web_e2e.sh sets)
"""
import base64
import json
import math
import os
import struct
import subprocess
import sys
import time

from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.by import By

from e2e import browser
from e2e.common import poll as wait_for

URL = os.environ["ORV_WEB_URL"]
LOG = os.environ["ORV_INPUT_LOG"]
DISPLAY = os.environ["ORV_DEVICE_DISPLAY"]
DEVICE_DIR = os.environ["ORV_DEVICE_DIR"]
RUN = os.environ["ORV_RUN"]
ROOT = os.environ["ORV_ROOT"]
AUDIT = os.environ["ORV_AUDIT"]
failures = 0


def ok(name, cond, detail=""):
    global failures
    if cond:
        print("ok   " + name, flush=True)
    else:
        failures += 1
        print("FAIL " + name + (": " + detail if detail else ""), flush=True)
    return cond


def display_pixels():
    """The device display as 5-6-5 values, row by row, read with one X GetImage."""
    out = os.path.join(RUN, "display.ximg")
    subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "testing/e2e/xgetimage.py"), DISPLAY, out],
                   check=True, timeout=60)
    data = open(out, "rb").read()
    _, w, h, bpp, _ = struct.unpack_from("<4sIIII", data, 0)
    assert bpp == 16
    return w, h, struct.unpack_from("<%dH" % (w * h), data, 20)


def canvas_pixels(d):
    """The device picture the page keeps, as 5-6-5 values (8-bit channels cut back)."""
    got = d.execute_script("""
        const c = view.device; if (!c.width || c.width < 2) return null;
        const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = ''; const step = 8192;
        for (let i = 0; i < p.length; i += step) s += String.fromCharCode.apply(null, p.subarray(i, i + step));
        return [c.width, c.height, btoa(s)];""")
    if not got:
        return None
    w, h, b = got
    rgba = base64.b64decode(b)
    return w, h, tuple(((rgba[i] >> 3) << 11) | ((rgba[i + 1] >> 2) << 5) | (rgba[i + 2] >> 3)
                       for i in range(0, len(rgba), 4))


def screen_canvas_pixels(d):
    """What the visible canvas shows at scale 1, rotation 0, in the same form."""
    got = d.execute_script("""
        const c = document.getElementById('screen');
        const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let s = ''; const step = 8192;
        for (let i = 0; i < p.length; i += step) s += String.fromCharCode.apply(null, p.subarray(i, i + step));
        return [c.width, c.height, btoa(s)];""")
    w, h, b = got
    rgba = base64.b64decode(b)
    return w, h, tuple(((rgba[i] >> 3) << 11) | ((rgba[i + 1] >> 2) << 5) | (rgba[i + 2] >> 3)
                       for i in range(0, len(rgba), 4))


def log_lines():
    try:
        return open(LOG, encoding="utf-8", errors="replace").read().split("\n")
    except OSError:
        return []


def click_canvas(d, x, y):
    """A real mouse click on canvas pixel (x, y): the pointer goes to a whole viewport point
    inside that pixel (the canvas itself may sit at a fractional place)."""
    left, top = d.execute_script(
        "const r = document.getElementById('screen').getBoundingClientRect(); return [r.left, r.top];")
    a = ActionBuilder(d)
    a.pointer_action.move_to_location(math.ceil(left + x), math.ceil(top + y))
    a.pointer_action.click()
    a.perform()


def tile_states(d):
    return d.execute_script("""
        return [...document.querySelectorAll('.tile')].map(t =>
            [t.dataset.id, t.querySelector('.name').textContent, t.dataset.state]);""")


def fetch_bytes(d, path):
    return d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => {
            const p = new Uint8Array(b); let s = '';
            for (let i = 0; i < p.length; i += 8192) s += String.fromCharCode.apply(null, p.subarray(i, i + 8192));
            done(btoa(s)); }).catch(e => done(null));""", path)


def main():
    d = browser.start(script_timeout=120)
    try:
        run(d)
    finally:
        shot = os.environ.get("ORV_FAIL_SHOT")
        if failures and shot:
            d.save_screenshot(shot)
            print("     the page at the end:", shot)
        d.quit()


def run(d):
    d.get(URL)
    wait_for(lambda: d.find_element(By.ID, "login-page").is_displayed())
    d.find_element(By.ID, "login-user").send_keys("ann")
    d.find_element(By.ID, "login-password").send_keys("not the password")
    d.find_element(By.ID, "login-button").click()
    err = wait_for(lambda: d.find_element(By.ID, "login-error").text)
    ok("a wrong password is refused", err == "wrong user name or password", repr(err))
    # The next attempt for the name waits out the delay the failure started.
    d.find_element(By.ID, "login-password").clear()
    d.find_element(By.ID, "login-password").send_keys("secret-pass")
    d.find_element(By.ID, "login-button").click()
    err = wait_for(lambda: d.find_element(By.ID, "login-error").text)
    ok("a retry at once is told to wait", err is not None and "try again later" in err, repr(err))
    time.sleep(1.2)
    d.find_element(By.ID, "login-button").click()
    ok("the right password opens the wall",
       wait_for(lambda: d.find_element(By.ID, "wall-page").is_displayed(), 20))

    cookie = d.get_cookie("orv_session")
    ok("the session cookie is HttpOnly, Secure and SameSite=Strict",
       cookie and cookie.get("httpOnly") and cookie.get("secure") and cookie.get("sameSite") == "Strict",
       repr(cookie))

    def states_settled():
        s = tile_states(d)
        names = sorted(x[2] for x in s)
        return s if names == ["connected", "connected", "in use", "not answering"] else None
    states = wait_for(states_settled, 90)
    ok("the wall shows two devices connected (one through the relay), one in use, one not answering",
       states, repr(tile_states(d)))
    if not states:
        return
    live_id = [x[0] for x in states if x[1] == "Web Panel"][0]
    relay_id = [x[0] for x in states if x[1] == "Relay Panel"][0]
    ok("the relay's device says how it is reached",
       "relay site" in d.find_element(By.CSS_SELECTOR, '.tile[data-id="%s"] .reached' % relay_id).text)
    for tile in (live_id, relay_id):
        ok("a connected tile gets its thumbnail (%s)" % tile,
           wait_for(lambda: d.execute_script(
               "const i=document.querySelector('.tile[data-id=\"%s\"] img'); return i.naturalWidth > 0;" % tile), 30))
    d.find_element(By.ID, "filter").send_keys("not answering")
    ok("the filter leaves the matching device alone",
       wait_for(lambda: d.execute_script(
           "return [...document.querySelectorAll('.tile')].filter(t => !t.hidden).length") == 1, 10))
    d.find_element(By.ID, "filter").clear()
    d.execute_script("document.getElementById('filter').dispatchEvent(new Event('input'))")

    d.find_element(By.CSS_SELECTOR, '.tile[data-id="%s"]' % live_id).click()
    ok("the live view opens", wait_for(lambda: d.find_element(By.ID, "view-page").is_displayed(), 10))
    w, h, want = display_pixels()
    got = wait_for(lambda: (lambda c: c if c and c[2] == want else None)(canvas_pixels(d)), 60, 0.5)
    last = canvas_pixels(d)
    ok("the page's picture equals the device display", got,
       "" if got else "size %s, %d pixels differ" % (last and last[:2],
                                                     sum(1 for a, b in zip(last[2], want) if a != b) if last else -1))
    sc = screen_canvas_pixels(d)
    ok("the canvas shows it at scale 1", sc[:2] == (w, h) and sc[2] == want)
    rows = "return document.querySelectorAll('#files tbody tr').length"
    ok("the files pane lists the device's root folder without being asked",
       d.find_element(By.ID, "path").get_attribute("value") == "\\" and
       wait_for(lambda: d.execute_script(rows) > 0, 20), d.find_element(By.ID, "files-message").text)

    def arrived(line):
        return wait_for(lambda: line in log_lines(), 20)

    click_canvas(d, 50, 60)
    ok("a click at scale 1 lands on its pixel", arrived("down 50 60") and arrived("up 50 60"),
       repr(log_lines()[-4:]))
    d.find_element(By.ID, "screen").send_keys("a")
    ok("a key arrives", arrived("key 65"), repr(log_lines()[-4:]))

    d.execute_script("const s=document.getElementById('scale'); s.value='2'; s.dispatchEvent(new Event('change'));")
    d.find_element(By.ID, "rotate").click()
    c = d.find_element(By.ID, "screen")
    ok("rotated and scaled, the canvas is turned", (c.size["width"], c.size["height"]) == (2 * h, 2 * w),
       repr(c.size))
    # Canvas (101, 41) at scale 2 and 90 degrees shows device pixel (41 / 2, h - 1 - 101 / 2).
    click_canvas(d, 101, 41)
    want_line = "down %d %d" % (41 // 2, h - 1 - 101 // 2)
    ok("a click on the turned view lands on the pixel under it", arrived(want_line),
       want_line + " " + repr(log_lines()[-4:]))

    # Files: an upload from the page, then the same bytes back through the download link's API.
    data = os.urandom(150000) + bytes(70000)
    local = os.path.join(RUN, "up.bin")
    open(local, "wb").write(data)
    p = d.find_element(By.ID, "path")
    p.clear()
    p.send_keys("C:\\orvtest")
    d.find_element(By.ID, "upload-file").send_keys(local)
    d.find_element(By.ID, "upload").click()
    msg = wait_for(lambda: "uploaded" in d.find_element(By.ID, "files-message").text, 60)
    on_device = os.path.join(DEVICE_DIR, "up.bin")
    # CLOSEFILE has no answer: the device may still be closing the file when the page is told.
    ok("the upload arrives byte-identical", msg and wait_for(
        lambda: os.path.exists(on_device) and open(on_device, "rb").read() == data, 20),
       d.find_element(By.ID, "files-message").text)
    ok("the listing shows the file", wait_for(lambda: "up.bin" in d.find_element(By.ID, "files").text, 20))
    back = fetch_bytes(d, "/api/devices/%s/file?path=%s" % (live_id, "C:%5Corvtest%5Cup.bin"))
    ok("the download is byte-identical", back is not None and base64.b64decode(back) == data)
    d.find_element(By.ID, "up").click()
    ok("up from a folder of drive C stops at the drive's root and lists it",
       d.find_element(By.ID, "path").get_attribute("value") == "C:\\" and
       wait_for(lambda: "orvtest" in d.find_element(By.ID, "files").text, 20),
       d.find_element(By.ID, "path").get_attribute("value"))

    # Cancel once the console has the whole body and the device's job runs (the audit log's
    # "upload" line): the job must stop too, and the partial copy go.
    def audit_has(action, detail):
        return any(e.get("action") == action and e.get("detail") == detail for e in
                   (json.loads(line) for line in open(AUDIT, encoding="utf-8") if line.strip()))
    big = os.path.join(RUN, "big.bin")
    open(big, "wb").write(os.urandom(40 << 20))
    p = d.find_element(By.ID, "path")
    p.clear()
    p.send_keys("C:\\orvtest")
    d.find_element(By.ID, "upload-file").send_keys(big)
    d.find_element(By.ID, "upload").click()
    sent = wait_for(lambda: audit_has("upload", "C:\\orvtest\\big.bin"), 60, 0.05)
    d.find_element(By.ID, "cancel-upload").click()
    on_device_big = os.path.join(DEVICE_DIR, "big.bin")
    ok("a cancelled upload stops on the device and leaves no file",
       sent and wait_for(lambda: audit_has("upload cancelled", "C:\\orvtest\\big.bin"), 60) and
       wait_for(lambda: not os.path.exists(on_device_big), 20),
       "sent %s, on the device %s" % (sent, os.path.exists(on_device_big) and os.path.getsize(on_device_big)))

    audit = [json.loads(line) for line in open(AUDIT, encoding="utf-8") if line.strip()]
    seen = {(e["user"], e["action"], e["detail"]) for e in audit}
    ok("the audit log has the refusal, the login, the upload and the download",
       ("ann", "login refused", "127.0.0.1") in seen and ("ann", "login", "127.0.0.1") in seen and
       ("ann", "upload", "C:\\orvtest\\up.bin") in seen and ("ann", "download", "C:\\orvtest\\up.bin") in seen,
       repr(sorted(seen)))

    # The device drops the link: the view says so and comes back on its own.
    subprocess.run(os.environ["ORV_STOP_SERVER"], shell=True, timeout=60)
    ok("a dropped link shows as not answering",
       wait_for(lambda: d.find_element(By.ID, "view-state").text == "not answering", 60),
       d.find_element(By.ID, "view-state").text)
    subprocess.run(os.environ["ORV_START_SERVER"], shell=True, timeout=60)
    ok("the device comes back", wait_for(lambda: d.find_element(By.ID, "view-state").text == "connected", 90),
       d.find_element(By.ID, "view-state").text + ": " + d.find_element(By.ID, "view-reason").text)
    d.find_element(By.ID, "rotate").click()
    d.find_element(By.ID, "rotate").click()
    d.find_element(By.ID, "rotate").click()
    d.execute_script("const s=document.getElementById('scale'); s.value='1'; s.dispatchEvent(new Event('change'));")
    time.sleep(0.6)  # the last click's place: let the double-click time pass
    click_canvas(d, 70, 30)
    ok("after the reconnect a click still arrives", arrived("down 70 30"), repr(log_lines()[-4:]))
    # The updates since the first picture came as XOR with what the page showed: it still equals
    # the display.
    w, h, want = display_pixels()
    ok("after the updates the page's picture still equals the device display",
       wait_for(lambda: (lambda c: c and c[2] == want)(canvas_pixels(d)), 30, 0.5))


main()
sys.exit(1 if failures else 0)
