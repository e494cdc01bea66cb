#!/usr/bin/env python3
"""The console half of make demo (testing/demo.sh runs it once the viewer has let the device go).

Starts the native orv_web, which finds the demo's device by LAN discovery, logs in with headless Chromium, and writes a
screenshot of the wall and of the device's live view beside the demo's other screenshots; the
live view's canvas must show the device's picture (not a blank one) and its files pane the
device's drive C before it is taken.
"""
import os
import socket
import subprocess
import sys
import time

from selenium.webdriver.common.by import By

from e2e import browser  # testing/ is this script's own folder

WEB = os.environ["ORV_WEB"]
RUN = os.environ["ORV_RUN"]
OUT = os.environ["ORV_DEMO_OUT"]
NAME = "Line 3 Panel"


def wait_for(check, seconds=60.0, every=0.2):
    end = time.time() + seconds
    while time.time() < end:
        try:
            v = check()
            if v:
                return v
        except Exception:
            pass
        time.sleep(every)
    return None


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_console(port):
    state = os.path.join(RUN, "console")
    os.makedirs(state, exist_ok=True)
    config = os.path.join(RUN, "orv_web.json")
    with open(config, "w") as f:
        f.write('{"listen": "127.0.0.1", "port": %d, "state_dir": "%s"}\n' % (port, state))
    devices = os.path.join(state, "devices.json")
    with open(devices, "w") as f:
        # No address is listed: the console finds the device by LAN discovery, broadcast on the
        # loopback network (never to 255.255.255.255, which would leave the machine).
        f.write('{"devices": [], "lan": {"broadcast": "127.255.255.255", "interval_ms": 3000}}\n')
    os.chmod(devices, 0o600)
    subprocess.run([WEB, "--config", config, "--add-user", "demo"], input=b"demo-pass\ndemo-pass\n",
                   stdout=subprocess.DEVNULL, check=True, timeout=60)
    out = open(os.path.join(RUN, "orv_web.out"), "w")
    web = subprocess.Popen([WEB, "--config", config], stdout=out, stderr=subprocess.STDOUT)
    if not wait_for(lambda: socket.create_connection(("127.0.0.1", port), 0.2).close() or True, 30):
        web.kill()
        raise SystemExit("FAIL orv_web did not listen")
    return web


def canvas_shows_picture(d):
    # Some pixel of the canvas is neither transparent nor black: the device's frames arrived.
    return d.execute_script("""
        const c = document.getElementById('screen');
        if (c.width < 2) return false;
        const p = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        for (let i = 0; i < p.length; i += 4 * 97)
            if (p[i + 3] && (p[i] || p[i + 1] || p[i + 2])) return true;
        return false;""")


def shoot(d, name):
    path = os.path.join(OUT, name)
    d.save_screenshot(path)
    return path


def main():
    port = free_port()
    web = start_console(port)
    d = browser.start(1280, 800)
    try:
        d.get("https://127.0.0.1:%d/" % port)
        wait_for(lambda: d.find_element(By.ID, "login-page").is_displayed())
        d.find_element(By.ID, "login-user").send_keys("demo")
        d.find_element(By.ID, "login-password").send_keys("demo-pass")
        d.find_element(By.ID, "login-button").click()
        if not wait_for(lambda: d.find_element(By.ID, "wall-page").is_displayed(), 20):
            raise SystemExit("FAIL the console did not open its wall")
        thumb = "const i=document.querySelector('.tile img'); return i && i.naturalWidth > 0;"
        tile = "const t=document.querySelector('.tile'); return t && [t.dataset.state, " \
               "t.querySelector('.name').textContent, t.querySelector('.reached').textContent];"
        if not wait_for(lambda: d.execute_script(tile)[0] == "connected" and d.execute_script(thumb), 60):
            raise SystemExit("FAIL the wall did not show the device connected with its thumbnail")
        state, name, reached = d.execute_script(tile)
        if name != NAME or not reached.startswith("LAN discovery 127.0.0.1:1899"):
            raise SystemExit("FAIL the wall's device is %r, reached %r" % (name, reached))
        time.sleep(1.5)  # a thumbnail or two more, so the picture is a recent one
        wall = shoot(d, "console-wall.png")
        d.find_element(By.CSS_SELECTOR, ".tile").click()
        if not wait_for(lambda: d.find_element(By.ID, "view-page").is_displayed() and canvas_shows_picture(d), 30):
            raise SystemExit("FAIL the live view did not show the device's picture")
        # The demo's device is a desktop under Wine: its files are on drive C.
        p = d.find_element(By.ID, "path")
        p.clear()
        p.send_keys("C:\\")
        d.find_element(By.ID, "go").click()
        rows = "return document.querySelectorAll('#files tbody tr').length"
        if not wait_for(lambda: d.execute_script(rows) > 0, 30):
            raise SystemExit("FAIL the live view's files pane did not list C:\\: %s"
                             % d.find_element(By.ID, "files-message").text)
        time.sleep(1.0)
        view = shoot(d, "console-live-view.png")
        print("== Console screenshots (headless Chromium): %s, %s" % (wall, view), flush=True)
    finally:
        d.quit()
        web.terminate()
        try:
            web.wait(10)
        except subprocess.TimeoutExpired:
            web.kill()


if __name__ == "__main__":
    main()
