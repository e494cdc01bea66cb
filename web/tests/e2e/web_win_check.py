#!/usr/bin/env python3
"""Talks to orv_web.exe under Wine as a native client would: TLS with the certificate whose
fingerprint the console printed, the login page, a login refused and one taken, the JSON API with a
token, and the device listed as connected with a picture of its screen size.

Environment: ORV_WEB_PORT, ORV_FINGERPRINT ("AA:BB:..."), ORV_TOKEN, ORV_USER, ORV_PASSWORD,
ORV_DEVICE (name), ORV_WIDTH, ORV_HEIGHT."""
import hashlib
import http.client
import json
import os
import ssl
import struct
import sys
import time

port = int(os.environ["ORV_WEB_PORT"])
failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1


def connection():
    # The certificate is self-signed: it is checked by its printed fingerprint instead of a chain.
    context = ssl.create_default_context()
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=20)


def request(method, path, body=None, headers=None):
    c = connection()
    c.request(method, path, body=body, headers=headers or {})
    r = c.getresponse()
    data = r.read()
    der = c.sock.getpeercert(binary_form=True)
    c.close()
    return r, data, der


r, page, der = request("GET", "/")
printed = os.environ["ORV_FINGERPRINT"].replace(":", "").lower()
check(hashlib.sha256(der).hexdigest() == printed,
      "the TLS certificate is the one whose fingerprint the console printed")
check(r.status == 200 and b'id="login-form"' in page, "the login page is served over TLS")

login = {"user": os.environ["ORV_USER"], "password": "not-the-password"}
r, _, _ = request("POST", "/api/login", json.dumps(login), {"Content-Type": "application/json"})
check(r.status == 401, "a wrong password is refused (%d)" % r.status)
time.sleep(1.2)  # the delay a refusal sets for the next try
login["password"] = os.environ["ORV_PASSWORD"]
r, body, _ = request("POST", "/api/login", json.dumps(login), {"Content-Type": "application/json"})
cookie = r.getheader("Set-Cookie") or ""
check(r.status == 200 and json.loads(body).get("user") == login["user"],
      "the right password logs in (%d)" % r.status)
check(all(flag in cookie for flag in ("HttpOnly", "Secure", "SameSite=Strict")),
      "the session cookie carries HttpOnly, Secure and SameSite=Strict")

r, _, _ = request("GET", "/api/devices")
check(r.status == 401, "the API without a token or session is refused (%d)" % r.status)

bearer = {"Authorization": "Bearer " + os.environ["ORV_TOKEN"]}
name = os.environ["ORV_DEVICE"]
device = None
deadline = time.time() + 60
while time.time() < deadline:
    r, body, _ = request("GET", "/api/devices", headers=bearer)
    if r.status == 200:
        found = [d for d in json.loads(body)["devices"] if d["name"] == name]
        if found and found[0]["state"] == "connected":
            device = found[0]
            break
    time.sleep(0.5)
check(device is not None, "the token lists %s as connected" % name)
if device is not None:
    check(device["width"] == int(os.environ["ORV_WIDTH"]) and
          device["height"] == int(os.environ["ORV_HEIGHT"]),
          "with the device's screen size %sx%s" % (device["width"], device["height"]))
    png = b""
    for _ in range(40):  # the first frame may still be on its way
        r, png, _ = request("GET", "/api/devices/%s/screen.png" % device["id"], headers=bearer)
        if r.status == 200:
            break
        time.sleep(0.25)
    size = struct.unpack(">II", png[16:24]) if png[:8] == b"\x89PNG\r\n\x1a\n" else None
    check(size == (device["width"], device["height"]),
          "its screenshot is a PNG of the screen's size (%s)" % (size,))
sys.exit(1 if failures else 0)
