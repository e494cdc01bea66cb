"""The web console's page in headless Chromium (Debian's chromium and chromedriver), as the web
console's end-to-end run, its benchmark and the demo open it."""
from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def start(width=1400, height=1000, script_timeout=60):
    """A browser with a window of width x height CSS pixels at scale 1 that accepts the console's
    own certificate; scripts run at most `script_timeout` seconds. The caller quits it."""
    o = webdriver.ChromeOptions()
    o.binary_location = "/usr/bin/chromium"
    for a in ["--headless=new", "--no-sandbox", "--disable-gpu", "--ignore-certificate-errors",
              "--window-size=%d,%d" % (width, height), "--disable-dev-shm-usage", "--force-device-scale-factor=1"]:
        o.add_argument(a)
    d = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=o)
    d.set_script_timeout(script_timeout)
    return d
