"""The web console's page in headless Chromium (Debian's chromium and chromedriver), as the web
console's end-to-end run, its benchmark and the demo open it."""
import os
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start(width=1400, height=1000, script_timeout=60):
    """A browser with a window of width x height CSS pixels at scale 1 that accepts the console's
    own certificate; scripts run at most `script_timeout` seconds. The caller quits it."""
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--disable-gpu", "--ignore-certificate-errors",
              "--window-size=%d,%d" % (width, height), "--disable-dev-shm-usage", "--force-device-scale-factor=1",
              "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"]:
        o.add_argument(a)
    # Chromium will not start as root with its sandbox; a user's run keeps it.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        o.add_argument("--no-sandbox")
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.set_script_timeout(script_timeout)
    return d


def log_in(d, url, user="ann", password="secret-pass"):
    """Opens the console at `url` and logs in through its JSON API (the session cookie then holds
    for every page the browser opens)."""
    d.get(url)
    d.execute_async_script("""
        const done = arguments[arguments.length - 1];
        fetch('/api/login', {method: 'POST', headers: {'Content-Type': 'application/json'},
              body: JSON.stringify({user: arguments[0], password: arguments[1]})}).then(() => done());""",
                           user, password)


def open_live_view(d, url, device="d1", settle=2.0):
    """Opens a device's live view and waits (at most 60 s) until it shows a picture, then
    `settle` seconds more; from then on the page counts the updates it draws in
    window.benchDrawn."""
    d.get(url + "#view/" + device)
    end = time.time() + 60
    while time.time() < end and not d.execute_script("return view.width > 0"):
        time.sleep(0.2)
    time.sleep(settle)
    d.execute_script("""
        window.benchDrawn = 0;
        const orig = window.applyRect;
        window.applyRect = async (buf) => { await orig(buf); window.benchDrawn++; };""")
