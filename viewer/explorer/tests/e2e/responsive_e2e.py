#!/usr/bin/env python3
"""The viewer keeps answering while the network makes it wait (started by run_responsive_e2e.sh).

One viewer, two devices: "E2E Files" answers WAN connections and its C: drive is the device's
file system; "Device Two" dials the viewer's inbound port. Each case measures how long windows
take to answer a message (the probe's `answer` and `click-in` time the viewer's own handling) or
how long a cancel or a close takes, prints the figures, and fails past its bound. The first
failure stops the run.
"""
import os
import socket
import struct
import subprocess
import threading
import time

from e2e.common import device_listening, env_for, fail, reg_file, single_click_pause, started, wait_for, wine

from e2e.viewer import DEV_DISPLAY, DEV_PREFIX, KEY, RUN, VBIN, VIEW_ENV, VIEW_PREFIX

DEV2_DISPLAY = os.environ["ORV_DEVICE2_DISPLAY"]
DEV2_PREFIX = os.environ["ORV_DEVICE2_PREFIX"]
DEV = os.path.join(DEV_PREFIX, "drive_c", "orvdev")
PC = os.path.join(VIEW_PREFIX, "drive_c", "orvpc")
BIG = 64 * 1024 * 1024
INBOUND_PORT, PROXY_PORT = 21971, 21981
ANSWER_MS, END_S = 200.0, 1.0  # the bounds: a message answered, a job ended
WM_COMMAND, IDOK, IDCANCEL = 0x111, 1, 2
IDM_REFRESH, IDM_FILE_EXPLORER, IDM_EXIT, IDM_CONNECT = 40001, 40038, 40047, 40026
TO_DEVICE, TO_PC = 40039, 40040
STATUS = "File Xfer Status"


def probe(*args):
    r = wine([os.path.join(VBIN, "orv_explorer_probe.exe")] + [str(a) for a in args], VIEW_ENV, timeout=60)
    return r.stdout.rstrip("\r\n") if r.returncode == 0 else None


def answer_ms(*args):
    """How long the viewer took to answer (the probe's own measure), in milliseconds."""
    got = probe(*args)
    if got is None or got == "timeout":
        fail("no answer to %r within 10 s (%r)" % (args, got))
    return float(got)


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=VIEW_ENV, check=True, timeout=30)


def definition(name, kind, port=0, address=0x7F000001, auto=1):
    words = [kind, port, 0, 1, address, 0, 0, 1, auto, 0, 18, 0, 0, 0, 0x00FFFFFF]
    n = name.encode()[:63]
    return struct.pack("<15I", *words) + bytes(12) + n + bytes(64 - len(n))


def start_server(display, prefix, bindir, values):
    env = env_for(display, prefix)
    reg = os.path.join(RUN, os.path.basename(prefix) + ".reg")
    reg_file(reg, KEY, values)
    win = subprocess.run(["winepath", "-w", reg], env=env, capture_output=True, text=True).stdout.strip()
    wine(["regedit", "/S", win], env, check=True)
    p = subprocess.Popen(["wine64", os.path.join(RUN, bindir, "orv_serve.exe")], env=env,
                         cwd=os.path.join(prefix, "drive_c"), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    return p


def start_viewer():
    # Row 0: the slow proxy (connected by hand), row 1: the device's files (WAN, at start),
    # row 2: the inbound port (listening from the start).
    defs = (definition("Slow Proxy", 6, PROXY_PORT, auto=0) + definition("Files", 4)
            + definition("Dial In", 7, INBOUND_PORT))
    reg = os.path.join(RUN, "viewer.reg")
    reg_file(reg, KEY, {"ConnTypes": 3, "ConnData": defs})
    win = subprocess.run(["winepath", "-w", reg], env=VIEW_ENV, capture_output=True, text=True).stdout.strip()
    wine(["regedit", "/S", win], VIEW_ENV, check=True)
    p = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    return p


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        while True:
            x, y = f.read(1 << 20), g.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def names(side):
    out = probe("items", side)
    return [line.split("\t")[0] for line in out.splitlines() if line] if out else []


def open_folder(side, name):
    def shown():
        return name in names(side) or None
    wait_for("%r in the %s pane" % (name, side), shown, 30)
    x, y = probe("point", side, name).split()
    single_click_pause(x, y)
    xdotool("mousemove", x, y, "click", "--repeat", "2", "--delay", "60", "1")
    wait_for("the %s pane inside %r" % (side, name), lambda: name not in names(side) or None, 30)


def select(side, *items):
    wait_for("%r selected in the %s pane" % (items, side), lambda: probe("select", side, *items) is not None, 30, 0.5)


def click_gutter(ident):
    x, y = wait_for("control %d" % ident, lambda: probe("control", ident), 30).split()
    single_click_pause(x, y)
    xdotool("mousemove", x, y, "click", "1")


def worst(samples):
    return max(samples) if samples else 0.0


# ---- cases ----------------------------------------------------------------------------------------

def case_refresh_during_copy():
    """While a 64 MB copy runs, Refresh in its device window and a click in the other device
    window are answered within the bound."""
    write(os.path.join(PC, "big64.bin"), os.urandom(BIG))
    probe("post", WM_COMMAND, 2200)  # F5's refresh: the new file appears
    wait_for("big64.bin in the PC pane", lambda: "big64.bin" in names("pc") or None, 30)
    select("pc", "big64.bin")
    click_gutter(TO_DEVICE)
    wait_for("the copy's progress dialog", lambda: probe("dialog", STATUS) is not None, 30)
    refresh, click, manager = [], [], []
    while probe("dialog", STATUS) is not None:
        refresh.append(answer_ms("answer", "device:E2E Files", WM_COMMAND, IDM_REFRESH))
        # Near the bottom right of the picture, away from the device server's own window.
        click.append(answer_ms("click-in", "device:Device Two", 300, 200))
        manager.append(answer_ms("answer", "manager"))
        time.sleep(0.2)
    print("    during the 64 MB copy (%d rounds): Refresh answered in %.1f ms at worst, a click in the other"
          " device window %.1f ms, the manager %.1f ms" % (len(refresh), worst(refresh), worst(click), worst(manager)),
          flush=True)
    if max(worst(refresh), worst(click)) > ANSWER_MS:
        fail("a window took longer than %.0f ms to answer during the copy" % ANSWER_MS)
    if len(refresh) < 3:
        fail("the 64 MB copy ended before it could be measured (%d rounds)" % len(refresh))
    wait_for("big64.bin on the device", lambda: os.path.isfile(os.path.join(DEV, "big64.bin")) and
             os.path.getsize(os.path.join(DEV, "big64.bin")) == BIG or None, 60)
    if not same(os.path.join(PC, "big64.bin"), os.path.join(DEV, "big64.bin")):
        fail("the 64 MB copy differs")
    print("ok  Refresh and a click in another device window are served during a 64 MB copy", flush=True)


def case_plan_cancel():
    """A download of a device tree of thousands of folders: the plan shows how many folders it has
    read, the explorer answers meanwhile, and Cancel ends it within the bound, nothing written."""
    tree = os.path.join(DEV, "forest")
    for a in range(15):
        for b in range(15):
            for c in range(12):
                os.makedirs(os.path.join(tree, "a%02d" % a, "b%02d" % b, "c%02d" % c), exist_ok=True)
    probe("post", WM_COMMAND, 2200)
    wait_for("forest in the device pane", lambda: "forest" in names("dev") or None, 30)
    select("dev", "forest")
    click_gutter(TO_PC)

    def folders_read():
        text = probe("dialog", STATUS) or ""
        for line in text.splitlines():
            if line.startswith("Folders read: ") and int(line.split(": ")[1]) > 0:
                return int(line.split(": ")[1])
        return None
    # A fast link reads hundreds of folders a second: the explorer is asked and the plan cancelled
    # as soon as its progress shows, as a user who sees a long plan start would.
    shown = wait_for("the plan's progress", folders_read, 30, 0.05)
    explorer = answer_ms("answer", "explorer")
    asked = time.monotonic()
    probe("click", STATUS, IDCANCEL)
    wait_for("the cancelled plan's dialog to close", lambda: probe("dialog", STATUS) is None, 30, 0.05)
    took = time.monotonic() - asked
    if probe("dialog", "Copy Refused") is not None:
        fail("the plan ran to its limit before the cancel: %r" % probe("dialog", "Copy Refused"))
    if os.path.exists(os.path.join(PC, "forest")):
        fail("the cancelled plan wrote on the PC")
    print("    the plan of %d folders: %d read when shown, the explorer answered in %.1f ms, Cancel took"
          " %.2f s" % (15 * 15 * 12 + 15 * 15 + 15 + 1, shown, explorer, took), flush=True)
    if explorer > ANSWER_MS or took > END_S:
        fail("the plan held the explorer (%.1f ms) or its cancel took %.2f s" % (explorer, took))
    print("ok  a plan of thousands of folders shows its progress and is cancelled within a second", flush=True)


class TrickleProxy(threading.Thread):
    """A proxy server that takes the list request and answers one byte every 15 s."""

    def __init__(self):
        super().__init__(daemon=True)
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", PROXY_PORT))
        self.server.listen(4)
        self.connections = 0

    def run(self):
        while True:
            try:
                c, _ = self.server.accept()
            except OSError:
                return
            self.connections += 1
            threading.Thread(target=self.trickle, args=(c,), daemon=True).start()

    @staticmethod
    def trickle(c):
        try:
            c.recv(64)
            for b in struct.pack("<I", 1):
                c.sendall(bytes([b]))
                time.sleep(15)
        except OSError:
            pass


def case_proxy_and_inbound():
    """A proxy trickling one byte every 15 s and eight hosts connected to the inbound port that say
    nothing: the manager answers within the bound throughout, and the proxy dialog tells its outcome."""
    silent = []
    for n in range(2, 10):
        s = socket.socket()
        s.bind(("127.0.0.%d" % n, 0))
        s.connect(("127.0.0.1", INBOUND_PORT))
        silent.append(s)
    proxy = TrickleProxy()
    proxy.start()
    single_click_pause(40, 87)
    xdotool("mousemove", 40, 87, "click", "1")  # the proxy's row
    time.sleep(0.3)
    probe("manager-command", IDM_CONNECT)
    wait_for("the proxy's dialog", lambda: probe("dialog", "Proxy Server") is not None, 30)
    manager, end = [], time.monotonic() + 25
    outcome = None
    while time.monotonic() < end and outcome is None:
        manager.append(answer_ms("answer", "manager"))
        outcome = probe("dialog", "Error")
        time.sleep(0.3)
    if outcome is None or "Unable to connect to the proxy server" not in outcome:
        fail("the trickling proxy's outcome reads %r" % outcome)
    probe("click", "Error", IDOK)
    wait_for("the proxy's dialog to close", lambda: probe("dialog", "Proxy Server") is None, 30)
    for s in silent:
        s.close()
    proxy.server.close()
    print("    a proxy trickling one byte every 15 s and 8 silent inbound hosts: the manager answered %d"
          " probes in %.1f ms at worst" % (len(manager), worst(manager)), flush=True)
    if worst(manager) > ANSWER_MS:
        fail("the manager took %.1f ms to answer" % worst(manager))
    print("ok  a trickling proxy and silent inbound hosts leave the manager responsive", flush=True)


def case_inbound_stall():
    """A host that dials the inbound port, answers the greeting with ACK and then says nothing in
    the middle of the handshake: the manager answers within the bound throughout."""
    s = socket.socket()
    s.bind(("127.0.0.20", 0))
    s.connect(("127.0.0.1", INBOUND_PORT))
    s.settimeout(30)
    hello = b""
    while len(hello) < 4:
        got = s.recv(4 - len(hello))
        if not got:
            fail("the viewer closed the stalling host before greeting it")
        hello += got
    s.sendall(bytes([0x61, 0xFF, 0x61, 0x11]))  # ACK: the handshake begins, and gets nothing more
    s.settimeout(0.05)
    asked = False  # the handshake's own HELLO arrived: the stall is under way
    manager, end = [], time.monotonic() + 8
    while time.monotonic() < end:
        manager.append(answer_ms("answer", "manager"))
        try:
            asked = asked or len(s.recv(64)) > 0
        except socket.timeout:
            pass
        time.sleep(0.2)
    s.close()
    if not asked:
        fail("the viewer never began the stalling host's handshake")
    print("    a host that stalls mid-handshake: the manager answered %d probes in %.1f ms at worst"
          % (len(manager), worst(manager)), flush=True)
    if worst(manager) > ANSWER_MS:
        fail("the manager took %.1f ms to answer" % worst(manager))
    print("ok  a host that stalls mid-handshake leaves the manager responsive", flush=True)


def case_close_during_upload():
    """Closing the device window during an upload ends the job within the bound; no partial file
    stays on the device, and the PC's file is untouched."""
    source = os.path.join(PC, "last64.bin")
    write(source, os.urandom(BIG))
    probe("device-command", IDM_FILE_EXPLORER, "E2E Files")
    wait_for("the explorer", lambda: probe("count") and probe("count").split()[0] == "1", 60)
    probe("post", WM_COMMAND, 2200)
    wait_for("last64.bin in the PC pane", lambda: "last64.bin" in names("pc") or None, 30)
    select("pc", "last64.bin")
    click_gutter(TO_DEVICE)
    wait_for("the upload begun", lambda: any(n.startswith("last64") or n.endswith(".part") for n in os.listdir(DEV))
             or None, 60, 0.05)
    asked = time.monotonic()
    probe("device-command", IDM_EXIT, "E2E Files")
    wait_for("the device window and its explorer to go",
             lambda: probe("count").split()[0] == "0" and probe("answer", "device:E2E Files") is None, 30, 0.05)
    took = time.monotonic() - asked

    def partial():
        return [n for n in os.listdir(DEV) if n.startswith("last64") or n.endswith(".part")]
    wait_for(lambda: "no partial file on the device (%r)" % partial(), lambda: not partial() or None, 15)
    if os.path.getsize(source) != BIG:
        fail("the PC's file changed")
    print("    closing the device window during the upload: gone after %.2f s" % took, flush=True)
    if took > END_S:
        fail("closing during the upload took %.2f s" % took)
    print("ok  closing a device window during an upload ends the job within a second, no partial file", flush=True)


CASES = [case_refresh_during_copy, case_plan_cancel, case_proxy_and_inbound, case_inbound_stall,
         case_close_during_upload]


def main():
    os.makedirs(DEV, exist_ok=True)
    os.makedirs(PC, exist_ok=True)
    start_server(DEV_DISPLAY, DEV_PREFIX, "dbin", {"CommType": 2, "DeviceName": "E2E Files"})
    wait_for("orv_serve listening on 1899", device_listening, 60)
    start_viewer()
    wait_for("the device window", lambda: probe("answer", "device:E2E Files") is not None, 90)
    probe("device-command", IDM_FILE_EXPLORER, "E2E Files")
    wait_for("the explorer", lambda: probe("count") and probe("count").split()[0] == "1", 60)
    for name in ("C:\\", "orvpc"):
        open_folder("pc", name)
    open_folder("dev", "orvdev")
    start_server(DEV2_DISPLAY, DEV2_PREFIX, "dbin2", {"CommType": 3, "Prefs": 4, "ClientIP": "127.0.0.1",
                                         "Port1": str(INBOUND_PORT), "Freq": "60", "DeviceName": "Device Two"})
    wait_for("Device Two's window", lambda: probe("answer", "device:Device Two") is not None, 90)
    # ORV_RESPONSIVE_CASES names a few cases to run alone (by function name), for a look at one.
    only = os.environ.get("ORV_RESPONSIVE_CASES", "").split()
    for case in CASES:
        if not only or case.__name__ in only:
            case()
    for q in started:
        q.kill()
    print("responsive end to end: all cases passed", flush=True)


if __name__ == "__main__":
    main()
