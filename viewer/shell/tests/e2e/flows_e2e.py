#!/usr/bin/env python3
"""LAN and USB discovery, the proxy list and attach, and the password dialog, end to end.

Started by run_flows_e2e.sh, which prepares the namespaces, displays, prefixes and serial pairs.
The viewer is driven as a user would: X clicks and typing on its display (xdotool) at the places
the probe reports; the probe also reads the dialogs' lists and the device windows' titles.
Each scenario prints one line; the first failure stops the run with its reason.
"""
import os
import socket
import struct
import subprocess
import threading
import time

from e2e import xgetimage as xgi
from e2e import common
from e2e.common import env_for, fail, reg_file, run, single_click_pause, started, wait_for

RUN = os.environ["ORV_RUN"]
VIEW_DISPLAY = os.environ["ORV_VIEWER_DISPLAY"]
DEV_DISPLAY = os.environ["ORV_DEVICE_DISPLAY"]
VIEW_PREFIX = os.environ["ORV_VIEWER_PREFIX"]
NETNS = os.environ["ORV_DEVICE_NETNS"].split()
VBIN = os.path.join(RUN, "vbin")
DBIN = os.path.join(RUN, "dbin")
KEY = r"HKEY_LOCAL_MACHINE\SOFTWARE\NORVAX\Orvane"  # the same key in the viewer's and the devices' prefixes
RELAY_DEVICES, RELAY_VIEWERS, SLOW_PROXY = 21960, 21961, 21962
RELAY_SECRET = "Relay Key 9"
IDOK, IDCANCEL, IDM_CONNECT, IDM_CLOSE_ALL = 1, 2, 40026, 40082
PASSWORD_EDIT, HIDE_PASSWORD = 1001, 1040
MANAGER = "Orvane Pro"

BENCH_ROUNDS = int(os.environ.get("ORV_FLOWS_BENCH", "0"))
DEV_W, DEV_H = 320, 240

devices = {}


VIEW_ENV = env_for(VIEW_DISPLAY, VIEW_PREFIX)


def dev_env(i):
    return env_for(DEV_DISPLAY, os.path.join(RUN, "device%d" % i))


def in_device_net(i, args):
    return ["nsenter", "-t", NETNS[i - 1], "-n"] + args


def probe(*args):
    r = run(["wine64", os.path.join(VBIN, "orv_flows_probe.exe")] + [str(a) for a in args], VIEW_ENV, 30)
    return r.stdout if r.returncode == 0 else None


def regedit(path, env, wrap=lambda a: a):
    win = "Z:" + path.replace("/", "\\")  # Wine's drive Z: is the Linux root
    r = run(wrap(["wine64", "regedit", "/S", win]), env, 300)
    if r.returncode != 0:
        fail("regedit %s: %s" % (path, r.stderr[-300:]))


# ---- devices ----------------------------------------------------------------------------------

def start_device(i, values):
    stop_device(i)
    path = os.path.join(RUN, "device%d.reg" % i)
    reg_file(path, KEY, values, replace=True)
    regedit(path, dev_env(i), lambda a: in_device_net(i, a))
    p = subprocess.Popen(in_device_net(i, ["wine64", os.path.join(DBIN, "orv_serve.exe")]), env=dev_env(i),
                         cwd=DBIN, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    devices[i] = p


def stop_device(i):
    p = devices.pop(i, None)
    if p:
        p.kill()
        p.wait(30)
        started.remove(p)


def answers_discovery(i):
    """The LAN device i answers a probe sent straight to it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.settimeout(0.5)
    try:
        s.sendto(b"U\0\0\0", ("198.18.0.1%d" % i, 1903))
        data, _ = s.recvfrom(400)
        return len(data) == 288
    except OSError:
        return False
    finally:
        s.close()


def relay_names(attached=False):
    """The names of the devices the relay holds (only those a viewer is attached to, if asked)."""
    try:
        with socket.create_connection(("127.0.0.1", RELAY_VIEWERS), 2) as s:
            # The secret opening: the guarded relay needs it, an open one ignores it.
            s.sendall(b"K" + bytes([len(RELAY_SECRET)]) + RELAY_SECRET.encode() + b"\\")
            s.settimeout(5)
            data = b""
            while len(data) < 4:
                data += s.recv(4 - len(data)) or fail("relay closed the list")
            n = struct.unpack("<I", data)[0]
            need = 4 + n * 384
            while len(data) < need:
                chunk = s.recv(need - len(data))
                if not chunk:
                    return set()
                data += chunk
        names = set()
        for k in range(n):
            rec = data[4 + k * 384: 4 + (k + 1) * 384]
            name = rec[96:].split(b"\0")[0].decode()
            if name and (not attached or struct.unpack_from("<I", rec, 44)[0]):
                names.add(name)
        return names
    except OSError:
        return set()


# ---- the viewer -------------------------------------------------------------------------------

def definition(name, kind, port=0, address=0):
    words = [kind, port, 0, 1, address, 0, 0, 1, 0, 0, 18, 0, 0, 0, 0x00FFFFFF]
    n = name.encode()
    return struct.pack("<15I", *words) + bytes(12) + n + bytes(64 - len(n))


def start_viewer():
    path = os.path.join(RUN, "viewer.reg")
    # Both serial definitions name COM5, the viewer's end of device 1's line.
    defs = (definition("LAN", 5) + definition("USB", 2) +
            definition("Relay", 6, RELAY_VIEWERS, 0x7F000001) + definition("COM A", 1, 5) +
            definition("COM B", 1, 5))
    # The connecting dialog's definitions: device 2 by its address, device 3's address where
    # nothing listens, an address nobody holds, a COM port the viewer does not have; and a proxy
    # that answers a byte at a time.
    for name, kind, port, address in MORE_DEFINITIONS:
        defs += definition(name, kind, port, address)
    reg_file(path, KEY, {"ConnTypes": 5 + len(MORE_DEFINITIONS), "ConnData": defs, "HidePassword": 0}, replace=True)
    regedit(path, VIEW_ENV)
    p = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    wait_for("the connection manager", lambda: probe("rows", MANAGER), 60)
    return p


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=VIEW_ENV, check=True, timeout=30)


def point(*probe_args):
    out = wait_for("%s on the screen" % " ".join(map(str, probe_args)), lambda: probe(*map(str, probe_args)), 30)
    x, y = out.split()
    return int(x), int(y)


def click(x, y, ctrl=False):
    single_click_pause(x, y)
    if ctrl:
        xdotool("mousemove", x, y, "keydown", "ctrl", "click", 1, "keyup", "ctrl")
    else:
        xdotool("mousemove", x, y, "click", 1)


def click_control(title, control):
    click(*point("point", title, control))


def rows(title):
    out = probe("rows", title)
    if out is None:
        return None
    return [tuple(line.split("\t")) for line in out.splitlines() if line]


def select_rows(title, names):
    """Clicks the rows of these names, the first plainly and the others with Ctrl held."""
    listed = [r[0] for r in rows(title) or []]
    for k, name in enumerate(names):
        if name not in listed:
            fail("%s: no row %r in %r" % (title, name, listed))
        click(*point("rowpoint", title, listed.index(name)), ctrl=k > 0)
    wait_for("rows %r selected" % names,
             lambda: sorted(r[0] for r in rows(title) or [] if r[2] == "1") == sorted(names), 10)


def titles():
    out = probe("titles")
    return sorted(out.splitlines()) if out is not None else None


def connect_definition(row):
    # Device windows stay above the manager that owns them: a user moves them aside first.
    probe("park")
    click(*point("rowpoint", MANAGER, row))
    click_control(MANAGER, IDM_CONNECT)


def gone(title):
    return lambda: probe("rows", title) is None and probe("message", title) is None


def close_all():
    probe("command", str(IDM_CLOSE_ALL))
    wait_for("every device window closed", lambda: titles() == [], 30)


def answer_message(caption, text):
    shown = wait_for('the message "%s"' % text, lambda: probe("message", caption), 30)
    if text not in shown:
        fail("message box %r says %r, not %r" % (caption, shown, text))
    click_control(caption, IDOK)
    wait_for("the message box closed", gone(caption), 30)


# ---- scenarios --------------------------------------------------------------------------------

LAN_DIALOG = "LAN (Auto Discovery)"
USB_DIALOG = "USB (Auto Discovery)"
PROXY_DIALOG = "Proxy Server"
SECRET_DIALOG, SECRET_EDIT = "Proxy Server Secret", 2102
PASSWORD = "Password Required"
CONNECTING = "@connecting"  # the connecting dialog has no title: the probe finds it by its status line
MORE_DEFINITIONS = [("WAN Pass", 4, 0, 0xC612000C), ("WAN Off", 4, 0, 0xC612000D),
                    ("WAN Nobody", 4, 0, 0xC6120063), ("COM Gone", 1, 9, 0),
                    ("Slow Relay", 6, SLOW_PROXY, 0x7F000001)]
WAN_PASS, WAN_OFF, WAN_NOBODY, COM_GONE, SLOW_RELAY = 5, 6, 7, 8, 9
RETRY_S = 30  # the connecting dialog tries again 30 s after an attempt began


def scenario_lan():
    for i in (1, 2, 3):
        values = {"CommType": 2, "DeviceName": "LAN Device %d" % i}
        if i == 2:
            values.update({"Prefs": 2, "Password": "Secret7"})
        start_device(i, values)
    for i in (1, 2, 3):
        wait_for("LAN device %d answering" % i, lambda: answers_discovery(i), 90)
    connect_definition(0)
    want = [("LAN Device %d" % i, "198.18.0.1%d" % i) for i in (1, 2, 3)]
    wait_for("three devices listed", lambda: sorted(r[:2] for r in rows(LAN_DIALOG) or []) == want, 30)
    select_rows(LAN_DIALOG, ["LAN Device 1", "LAN Device 3"])
    click_control(LAN_DIALOG, IDOK)
    wait_for("two device windows", lambda: titles() == ["LAN - LAN Device 1", "LAN - LAN Device 3"], 60)
    wait_for("the LAN dialog closed", gone(LAN_DIALOG), 30)
    print("ok  LAN discovery lists three devices; two selected open two windows", flush=True)

    # Devices in a session do not answer: only the one with a password is listed now.
    connect_definition(0)
    wait_for("the password device listed", lambda: [r[0] for r in rows(LAN_DIALOG) or []] == ["LAN Device 2"], 30)
    select_rows(LAN_DIALOG, ["LAN Device 2"])
    click_control(LAN_DIALOG, IDOK)
    state = wait_for("the password dialog", lambda: probe("check", PASSWORD, HIDE_PASSWORD), 60).split()
    if state != ["0", "0"]:
        fail("Hide Password starts as %r, want unchecked and plain" % state)
    click_control(PASSWORD, HIDE_PASSWORD)
    wait_for("Hide Password masking the edit", lambda: (probe("check", PASSWORD, HIDE_PASSWORD) or "").split() == ["1", "1"], 10)
    click_control(PASSWORD, IDCANCEL)
    wait_for("the dialogs closed after Cancel", lambda: gone(PASSWORD)() and gone(LAN_DIALOG)(), 30)
    if titles() != ["LAN - LAN Device 1", "LAN - LAN Device 3"]:
        fail("a window opened after the password was cancelled: %r" % titles())
    # The cancelled connection was closed: the device is free and answers discovery again.
    wait_for("the device free again", lambda: answers_discovery(2), 60)
    print("ok  the password dialog masks on Hide Password; Cancel connects nothing and frees the device", flush=True)

    connect_definition(0)
    wait_for("the password device listed again", lambda: [r[0] for r in rows(LAN_DIALOG) or []] == ["LAN Device 2"], 30)
    select_rows(LAN_DIALOG, ["LAN Device 2"])
    click_control(LAN_DIALOG, IDOK)
    state = wait_for("the password dialog", lambda: probe("check", PASSWORD, HIDE_PASSWORD), 60).split()
    if state != ["1", "1"]:
        fail("Hide Password was not remembered: %r" % state)
    click_control(PASSWORD, PASSWORD_EDIT)
    xdotool("type", "--delay", 30, "wrong")
    click_control(PASSWORD, IDOK)
    answer_message("Password", "The password is incorrect")
    wait_for("the password dialog again", lambda: probe("check", PASSWORD, HIDE_PASSWORD), 60)
    click_control(PASSWORD, PASSWORD_EDIT)
    xdotool("type", "--delay", 30, "sECRET7")
    click_control(PASSWORD, IDOK)
    want = ["LAN - LAN Device 1", "LAN - LAN Device 2", "LAN - LAN Device 3"]
    wait_for("the password device's window", lambda: titles() == want, 60)
    print("ok  a wrong password is refused; the password in other letter case opens the window", flush=True)
    close_all()
    for i in (1, 2, 3):
        stop_device(i)


def responsive():
    return probe("answers") is not None


def type_password(text):
    click_control(PASSWORD, PASSWORD_EDIT)
    xdotool("type", "--delay", 30, text)
    click_control(PASSWORD, IDOK)


def refused_under(dialog):
    """The refusal's box over the password dialog, which stays (the same window) with its edit
    cleared once the box is answered."""
    wait_for('the message "The password is incorrect"', lambda: probe("message", "Password"), 60)
    if probe("window", PASSWORD) != dialog:
        fail("the password dialog did not stay under its refusal")
    click_control("Password", IDOK)
    wait_for("the message box closed", gone("Password"), 30)
    if probe("window", PASSWORD) != dialog:
        fail("the password dialog was replaced after its refusal")
    if probe("textlength", PASSWORD, PASSWORD_EDIT) != "0\n":
        fail("the password edit was not cleared after the refusal")


def shows_device(title):
    t0 = time.time()
    while first_full_frame(xgi, title, t0) is None:
        pass


def connecting_lines():
    out = probe("message", CONNECTING)
    return out.splitlines() if out else None


def scenario_wan_password():
    start_device(2, {"CommType": 2, "DeviceName": "LAN Device 2", "Prefs": 2, "Password": "Secret7"})
    wait_for("the password device answering", lambda: answers_discovery(2), 90)
    connect_definition(WAN_PASS)
    dialog = wait_for("the password dialog", lambda: probe("window", PASSWORD), 60)
    asked = time.time()
    # The user leaves the dialog open past the connecting dialog's next try.
    while time.time() < asked + RETRY_S + 3:
        time.sleep(0.5)
    if not responsive():
        fail("the viewer stopped answering while the password dialog stayed open")
    if probe("window", PASSWORD) != dialog:
        fail("the password dialog was replaced while it was open")
    type_password("wrong")
    refused_under(dialog)
    type_password("Secret7")
    wait_for("the password device's window", lambda: titles() == ["WAN Pass - LAN Device 2"], 60)
    wait_for("the connecting dialog closed", gone(CONNECTING), 30)
    shows_device("WAN Pass - LAN Device 2")
    print("ok  WAN password: the dialog left open past the next try stays, a refusal keeps it (cleared), "
          "the right password opens a working window", flush=True)
    close_all()

    # Three wrong passwords: the device ends the session after the third; the viewer tells why,
    # tries again and asks anew.
    connect_definition(WAN_PASS)
    dialog = wait_for("the password dialog", lambda: probe("window", PASSWORD), 60)
    for n in range(2):
        type_password("wrong%d" % n)
        refused_under(dialog)
    type_password("wrong2")
    answer_message("Password", "The password is incorrect")
    wait_for("the password dialog gone after the device hung up", gone(PASSWORD), 30)
    if not responsive():
        fail("the viewer stopped answering after three wrong passwords")
    lines = wait_for("the connecting dialog telling why", lambda: [
        line for line in connecting_lines() or [] if "closed" in line], 30)
    again = wait_for("the password asked again on the next try", lambda: probe("window", PASSWORD), RETRY_S + 30)
    type_password("Secret7")
    wait_for("the password device's window", lambda: titles() == ["WAN Pass - LAN Device 2"], 60)
    if not responsive():
        fail("the viewer stopped answering")
    print("ok  WAN password: after three wrong passwords the viewer answers, says %r, asks again on the next "
          "try and the right password opens the window" % lines[0], flush=True)
    close_all()
    stop_device(2)


def scenario_connect_failures():
    """Definitions whose device cannot be reached: the connecting dialog says what it tried, why
    that failed and when it tries next, and gives no ActiveSync advice for other links."""
    cases = [(WAN_OFF, "Attempt 1: 198.18.0.13, port 1899", "refused"),
             (WAN_NOBODY, "Attempt 1: 198.18.0.99, port 1899", "no answer"),
             (COM_GONE, "Attempt 1: COM9", "port missing")]
    for row, tried, reason in cases:
        connect_definition(row)

        def reported():
            lines = connecting_lines() or []
            return lines if any(reason in line for line in lines) else None
        lines = wait_for(lambda: "the reason %r in the connecting dialog (it shows %r)" % (reason, connecting_lines()),
                         reported, 30)
        if tried not in lines or not any("Next try in" in line for line in lines):
            fail("the connecting dialog shows %r, not %r with the time to the next try" % (lines, tried))
        if any("ActiveSync" in line for line in lines):
            fail("ActiveSync advice for a link of another kind: %r" % lines)
        click_control(CONNECTING, IDCANCEL)
        wait_for("the connecting dialog closed", gone(CONNECTING), 30)
    print("ok  the connecting dialog reports a refused address, a silent one and a missing COM port, with "
          "the attempt and the next try", flush=True)


def scenario_slow_proxy():
    """A proxy that takes the list request and answers one byte every two seconds: the list has
    one deadline for the whole exchange, so the viewer gives up within it (not byte by byte) and
    asks no secret of a proxy that merely stalls."""
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", SLOW_PROXY))
    server.listen(4)
    server.settimeout(0.5)
    stop = threading.Event()

    def trickle(conn):
        with conn:
            try:
                conn.recv(64)
                for b in struct.pack("<I", 1) + bytes(384):
                    if stop.wait(2):
                        return
                    conn.sendall(bytes([b]))
            except OSError:
                pass

    def serve():
        while not stop.is_set():
            try:
                conn, _ = server.accept()
            except OSError:
                continue
            threading.Thread(target=trickle, args=(conn,), daemon=True).start()
    threading.Thread(target=serve, daemon=True).start()
    try:
        connect_definition(SLOW_RELAY)
        text = "Unable to connect to the proxy server"
        wait_for('the message "%s" within the deadline' % text, lambda: text in (probe("message", "Error") or ""), 60)
        if probe("window", SECRET_DIALOG) is not None:
            fail("a stalling proxy was asked for a secret")
        click_control("Error", IDOK)
        wait_for("the message box closed", gone("Error"), 30)
        if not responsive():
            fail("the viewer stopped answering after a stalling proxy")
    finally:
        stop.set()
        server.close()
    print("ok  a proxy that trickles its list is given up within one deadline for the exchange", flush=True)


def usb_device(i):
    start_device(i, {"CommType": 1, "ComPort": 20 + i, "DeviceName": "USB Device %d" % i})


def usb_connect_until(what, done, partial=None):
    """Connects the USB definition until `done`, as a user would: a device server opens its port
    within its first ticks (later on a busy machine), so a search may find nothing or fewer devices
    than started; the user answers the message, closes what it led to and connects again. A
    connect still searching is never clicked again. `partial`: the dialog's rows are not all there
    yet (cancelled after ten seconds)."""
    last = [0.0]
    partial_since = []

    def step():
        if done():
            return True
        for caption in ("Connection Failed", "USB Auto Discovery"):
            if probe("message", caption) is not None:
                click_control(caption, IDOK)
                last[0] = 0.0
                return None
        listed = rows(USB_DIALOG)
        if listed is not None:
            if partial and partial(listed):
                partial_since.append(time.time())
                if time.time() - partial_since[0] > 10:
                    click_control(USB_DIALOG, IDCANCEL)
                    wait_for("the USB dialog closed", gone(USB_DIALOG), 30)
                    partial_since.clear()
                    last[0] = 0.0
            return None
        if time.time() - last[0] > 20:  # the last connect has had its time
            if titles():
                close_all()
            connect_definition(1)
            last[0] = time.time()
        return None
    wait_for(what, step, 180, every=2)


def scenario_usb():
    usb_device(1)
    # One device: connected without a question.
    usb_connect_until("the one USB device's window", lambda: titles() == ["USB - USB Device 1"])
    close_all()
    print("ok  USB discovery with one device connects at once", flush=True)

    usb_device(2)
    usb_device(3)
    want = [("USB Device %d" % i, str(20 + i)) for i in (1, 2, 3)]
    time.sleep(3)
    usb_connect_until("three USB devices listed", lambda: sorted(r[:2] for r in rows(USB_DIALOG) or []) == want,
                      partial=lambda listed: 0 < len(listed) < 3)
    select_rows(USB_DIALOG, ["USB Device 1", "USB Device 3"])
    click_control(USB_DIALOG, IDOK)
    wait_for("two USB windows", lambda: titles() == ["USB - USB Device 1", "USB - USB Device 3"], 60)
    wait_for("the USB dialog closed", gone(USB_DIALOG), 30)
    print("ok  USB discovery lists three devices with their ports; two selected open two windows", flush=True)
    close_all()
    # A serial port carries one connection: a second definition on the port in use is refused.
    connect_definition(3)
    wait_for("the COM window", lambda: titles() == ["COM A - USB Device 1"], 120)
    connect_definition(4)
    answer_message("Serial (COM) Port",
                   "This type of connection only supports a single instance and it is currently being used.")
    if titles() != ["COM A - USB Device 1"]:
        fail("the refused COM definition changed the windows: %r" % titles())
    print("ok  a second serial definition on the COM port in use is refused", flush=True)
    close_all()
    for i in (1, 2, 3):
        stop_device(i)


def scenario_proxy():
    # The relay guards itself with a shared secret: the viewer asks for it once and opens every
    # later connection to that relay with it.
    secret_file = os.path.join(RUN, "relay.secret")
    with open(secret_file, "w") as f:
        f.write(RELAY_SECRET + "\n")
    relay = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_relay.exe"), "--devices", "198.18.0.1:%d" % RELAY_DEVICES,
                              "--viewers", "127.0.0.1:%d" % RELAY_VIEWERS, "--secret-file", "Z:" + secret_file.replace("/", "\\"),
                              "--quiet"], env=VIEW_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(relay)
    for i in (1, 2, 3):
        start_device(i, {"CommType": 3, "Prefs": 4, "ClientIP": "198.18.0.1", "Port1": str(RELAY_DEVICES),
                         "Freq": "1", "DeviceName": "Relay Device %d" % i})
    names = {"Relay Device %d" % i for i in (1, 2, 3)}
    wait_for("three devices held by the relay", lambda: relay_names() == names, 120)
    connect_definition(2)
    for typed in (RELAY_SECRET.lower(), RELAY_SECRET):
        wait_for("the proxy's secret asked", lambda: probe("point", SECRET_DIALOG, SECRET_EDIT), 60)
        click_control(SECRET_DIALOG, SECRET_EDIT)
        xdotool("type", "--delay", 30, typed)
        click_control(SECRET_DIALOG, IDOK)
        if typed != RELAY_SECRET:
            # The message and the dialog that follows it share their caption.
            refused = "The proxy server did not accept the secret"
            wait_for('the message "%s"' % refused, lambda: refused in (probe("message", SECRET_DIALOG) or ""), 30)
            click_control(SECRET_DIALOG, IDOK)
    want = [("Relay Device %d" % i, "Available") for i in (1, 2, 3)]
    wait_for("the proxy's list", lambda: sorted(r[:2] for r in rows(PROXY_DIALOG) or []) == want, 30)
    select_rows(PROXY_DIALOG, ["Relay Device 1", "Relay Device 2"])
    click_control(PROXY_DIALOG, IDOK)
    wait_for("two relayed windows", lambda: titles() == ["Relay - Relay Device 1", "Relay - Relay Device 2"], 60)
    wait_for("the proxy dialog closed", gone(PROXY_DIALOG), 30)
    print("ok  the proxy asks for its secret (a wrong one again); it lists three devices; two attached open "
          "two windows", flush=True)

    connect_definition(2)
    want = [("Relay Device 1", "127.0.0.1"), ("Relay Device 2", "127.0.0.1"), ("Relay Device 3", "Available")]
    wait_for("the attached devices shown as such", lambda: sorted(r[:2] for r in rows(PROXY_DIALOG) or []) == want, 30)
    select_rows(PROXY_DIALOG, ["Relay Device 1"])
    click_control(PROXY_DIALOG, IDOK)
    answer_message("Error", "The connection attempt failed; the device may be in use")
    if rows(PROXY_DIALOG) is None:
        fail("the proxy dialog closed after a refused attach")
    click_control(PROXY_DIALOG, IDCANCEL)
    wait_for("the proxy dialog closed", gone(PROXY_DIALOG), 30)
    print("ok  attached devices show the viewer's address; attaching one again is refused", flush=True)
    close_all()
    # Closed windows detach: the relay frees their devices and a device's session serves anew.
    # A freed device registers with the relay anew on its own dial-out tick; the list shows what
    # the relay holds when it is asked, so the user asks once all three are back.
    names = {"Relay Device %d" % i for i in (1, 2, 3)}
    wait_for("the relay freeing the detached devices and holding all three again",
             lambda: (relay_names(attached=True) == set() and relay_names() == names) or None, 60)
    connect_definition(2)
    want = [("Relay Device %d" % i, "Available") for i in (1, 2, 3)]
    wait_for("every device available again", lambda: sorted(r[:2] for r in rows(PROXY_DIALOG) or []) == want, 30)
    select_rows(PROXY_DIALOG, ["Relay Device 1"])
    click_control(PROXY_DIALOG, IDOK)
    wait_for("the device attached anew", lambda: titles() == ["Relay - Relay Device 1"], 60)
    print("ok  closed windows detach; a detached device attaches again", flush=True)
    close_all()
    for i in (1, 2, 3):
        stop_device(i)
    relay.kill()


# ---- the benchmark: Connect to the first full frame ------------------------------------------

def x_window_origin(title):
    """The top-left corner of the X window titled TITLE, straight from the X server (fast)."""
    r = subprocess.run(["xdotool", "search", "--name", "^%s$" % title, "getwindowgeometry", "--shell"],
                       env=VIEW_ENV, capture_output=True, text=True, timeout=10)
    values = dict(line.split("=", 1) for line in r.stdout.splitlines() if "=" in line)
    if "X" not in values:
        return None
    return int(values["X"]), int(values["Y"])


picture_offset = {}  # title -> the picture area's offset inside its X window (from a first round)


def first_full_frame(xgi, title, t0):
    """Seconds from t0 until the window TITLE shows exactly the device's picture. The window and
    its picture are found through X alone once the picture's offset inside the window is known,
    so a Wine process start does not count into the figure; a round that has to ask the probe
    first is reported as None."""
    end = t0 + 60
    while title not in picture_offset:
        origin = x_window_origin(title)
        rect = probe("rect", title)
        if origin and rect:
            x, y, w, h = map(int, rect.split())
            if (w, h) != (DEV_W, DEV_H):
                fail("%s: picture area %dx%d" % (title, w, h))
            picture_offset[title] = (x - origin[0], y - origin[1])
            return None
        if time.time() > end:
            fail("no window " + title)
    dx, dy = picture_offset[title]
    while time.time() < end:
        origin = x_window_origin(title)
        if not origin:
            continue
        before = xgi.grab(DEV_DISPLAY, 0, 0, DEV_W, DEV_H)[0]
        shown = xgi.grab(VIEW_DISPLAY, origin[0] + dx, origin[1] + dy, DEV_W, DEV_H)[0]
        seen = time.time()
        if shown == before:
            return seen - t0
    fail(title + ": the device's picture never appeared")


def report(what, times):
    times = sorted(t for t in times if t is not None)  # the first round finds the picture's place
    print("bench %-28s median %6.3f s  min %6.3f s  max %6.3f s  (%d rounds)"
          % (what, times[len(times) // 2], times[0], times[-1], len(times)), flush=True)


def bench_lan(xgi):
    start_device(1, {"CommType": 2, "DeviceName": "LAN Device 1"})
    wait_for("the LAN device answering", lambda: answers_discovery(1), 90)
    times = []
    for _ in range(BENCH_ROUNDS + 1):
        connect_definition(0)
        wait_for("the device listed", lambda: rows(LAN_DIALOG), 30)
        select_rows(LAN_DIALOG, ["LAN Device 1"])
        x, y = point("point", LAN_DIALOG, IDOK)
        t0 = time.time()
        click(x, y)
        times.append(first_full_frame(xgi, "LAN - LAN Device 1", t0))
        close_all()
        wait_for("the device free", lambda: answers_discovery(1), 60)
    stop_device(1)
    report("LAN: Connect to full frame", times)


def bench_proxy(xgi):
    relay = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_relay.exe"), "--devices", "198.18.0.1:%d" % RELAY_DEVICES,
                              "--viewers", "127.0.0.1:%d" % RELAY_VIEWERS, "--quiet"], env=VIEW_ENV,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(relay)
    start_device(1, {"CommType": 3, "Prefs": 4, "ClientIP": "198.18.0.1", "Port1": str(RELAY_DEVICES),
                     "Freq": "1", "DeviceName": "Relay Device 1"})
    times = []
    for _ in range(BENCH_ROUNDS + 1):
        wait_for("the device held by the relay", lambda: relay_names() == {"Relay Device 1"}, 120)
        connect_definition(2)
        wait_for("the proxy's list", lambda: [r[:2] for r in rows(PROXY_DIALOG) or []] == [("Relay Device 1", "Available")], 30)
        x, y = point("point", PROXY_DIALOG, IDOK)
        t0 = time.time()
        click(x, y)
        times.append(first_full_frame(xgi, "Relay - Relay Device 1", t0))
        close_all()
    stop_device(1)
    relay.kill()
    report("proxy: Connect to full frame", times)


def main():
    viewer = start_viewer()
    if BENCH_ROUNDS:
        bench_lan(xgi)
        bench_proxy(xgi)
        viewer.kill()
        for p in started:
            p.kill()
        return
    # ORV_FLOWS_ONLY=usb,proxy runs only those scenarios (while working on one).
    only = os.environ.get("ORV_FLOWS_ONLY", "lan,usb,proxy,wan,failures,slowproxy").split(",")
    for name, scenario in (("lan", scenario_lan), ("usb", scenario_usb), ("proxy", scenario_proxy),
                           ("wan", scenario_wan_password), ("failures", scenario_connect_failures),
                           ("slowproxy", scenario_slow_proxy)):
        if name in only:
            scenario()
    viewer.kill()
    common.passed("connection flows end to end")


if __name__ == "__main__":
    main()
