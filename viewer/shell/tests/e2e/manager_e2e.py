#!/usr/bin/env python3
"""The connection manager end to end (started by run_manager_e2e.sh).

Definitions are made, checked, edited, cloned, renamed and deleted through the manager's buttons,
its dialogs and the keyboard; connections go to real device servers. Each scenario prints one
line; the first failure stops the run with its reason.
"""
import os
import socket
import struct
import subprocess
import time

from e2e import common
from e2e import viewer as v
from e2e.common import device_listening, fail, shot, single_click_pause, wait_for
from e2e.viewer import probe, xdotool

RUN = v.RUN
INBOUND_PORT = 21970
DIALOG_NEW, DIALOG_EDIT, CHECKS = "New Connection", "Edit Connection", "New/Edit Connection"
# Control numbers of the definition dialog.
NAME, PORT, KIND, ADDRESS, SHOW_MOUSE, SCRIPT_EVENTS, AVI, SKIN = 1001, 1002, 1050, 1120, 1045, 1073, 1074, 1052
OK = 1


# ---- the manager and its dialogs --------------------------------------------------------------

def click(x, y, *mods):
    single_click_pause(x, y)
    args = ["mousemove", str(x), str(y)]
    for m in mods:
        args += ["keydown", m]
    args += ["click", "1"]
    for m in mods:
        args += ["keyup", m]
    xdotool(*args)


def click_button(id_):
    got = probe("button", str(id_))
    if not got:
        fail("the manager has no button %d" % id_)
    x, y = (int(n) for n in got.split())
    click(x, y)


def control(title, id_):
    """(left, top, right, bottom, enabled, text) of a dialog control, or None."""
    got = probe("ctl", title, str(id_))
    if got is None:
        return None
    parts = got.split(" ", 5)
    return tuple(int(p) for p in parts[:5]) + ((parts[5] if len(parts) > 5 else ""),)


def click_control(title, id_, at=0.5):
    c = wait_for("control %d of %r" % (id_, title), lambda: control(title, id_), 30)
    click(int(c[0] + (c[2] - c[0]) * at), (c[1] + c[3]) // 2)


def enabled(title, id_):
    return control(title, id_)[4] == 1


def text(title, id_):
    return control(title, id_)[5]


def rows():
    got = probe("rows")
    return [] if not got else [tuple(line.split("|")) for line in got.splitlines()]


def select_rows(*indices):
    want = " ".join(str(i) for i in indices)
    # A click on the selected row's name starts renaming it, as a user knows: nothing to click.
    if probe("selected") == want:
        return
    for n, i in enumerate(indices):
        x, y = (int(c) for c in probe("rowpoint", str(i)).split())
        click(x, y, *(["ctrl"] if n else []))
    wait_for("rows %r selected" % (indices,), lambda: probe("selected") == want or None, 30)


def replace_text(title, id_, typed):
    click_control(title, id_)
    xdotool("key", "End", "shift+Home", "BackSpace")
    if typed:
        xdotool("type", "--delay", "30", typed)


def pick_kind(title, kind):
    """The connection type by keyboard: from the name edit, Tab, then the first entry and down."""
    click_control(title, NAME)
    xdotool("key", "Tab", "Home", *(["Down"] * kind))
    wait_for(lambda: "connection type %d (it shows %r)" % (kind, probe_kind(title)),
             lambda: probe_kind(title) == kind or None, 30)


KIND_NAMES = ["IRDA", "Serial (COM) Port", "USB (Auto Discovery)", "ActiveSync", "WAN / Internet",
              "LAN (Auto Discovery)", "Proxy Server", "Connect From Server"]


def probe_kind(title):
    t = text(title, KIND)
    return KIND_NAMES.index(t) if t in KIND_NAMES else None


def message(caption):
    end = time.time() + 30
    while time.time() < end:
        got = probe("msg", caption)
        if got:
            return got
        time.sleep(0.2)
    fail("no message box %r; windows %r, rows %r" % (caption, device_titles(), rows()))


def dismiss(caption):
    click_control(caption, OK)
    wait_for("the message box %r to close" % caption, lambda: probe("msg", caption) is None, 30)


def expect_refusal(caption, want):
    got = message(caption)
    if got != want:
        fail("message %r says %r, not %r" % (caption, got, want))
    dismiss(caption)


def press_ok(title):
    click_control(title, OK)


def wait_closed(title):
    wait_for("the dialog %r to close" % title, lambda: control(title, NAME) is None, 30)


def stored_definitions():
    vals = v.reg_values()
    count = v.reg_word(vals, "ConnTypes")
    blob = bytes.fromhex(vals.get("ConnData", ("", ""))[1]) if count else b""
    out = []
    for i in range(count):
        raw = blob[136 * i:136 * (i + 1)]
        words = struct.unpack("<15I", raw[:60])
        out.append({"kind": words[0], "port": words[1], "address": words[4], "refresh": words[10],
                    "recording": words[11], "name": raw[72:].split(b"\0")[0].decode()})
    return out


# ---- device servers -----------------------------------------------------------------------------

def start_server(n, name, values):
    prefix = os.path.join(RUN, "device%d" % n)
    env = common.env_for(v.DEV_DISPLAY, prefix)
    reg = os.path.join(RUN, "device%d.reg" % n)
    with open(reg, "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVAX\\Orvane]\n\"DeviceName\"=\"%s\"\n" % name)
        for k, val in values.items():
            f.write('"%s"=%s\n' % (k, ("dword:%08x" % val) if isinstance(val, int) else '"%s"' % val))
    win = subprocess.run(["winepath", "-w", reg], env=env, capture_output=True, text=True).stdout.strip()
    common.wine(["regedit", "/S", win], env, check=True)
    bindir = os.path.join(RUN, "dbin%d" % n)
    os.makedirs(bindir, exist_ok=True)
    subprocess.run(["cp", os.path.join(RUN, "dbin", "orv_serve.exe"), bindir], check=True)
    p = subprocess.Popen(["wine64", os.path.join(bindir, "orv_serve.exe")], env=env, cwd=bindir,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    common.started.append(p)
    return p


def device_titles():
    got = probe("titles")
    return [] if not got else got.splitlines()


SCREEN_W, SCREEN_H = 1400, 1000


def rect_of(what):
    got = probe(what)
    if not got:
        fail("no %s window" % what)
    return tuple(int(n) for n in got.split())


def windows_opened(what, want, seconds):
    """Waits for device windows titled `want` (sorted), then moves them out of the manager's way."""
    wait_for("%s (windows %r)" % (what, device_titles()), lambda: device_titles() == want or None, seconds)
    probe("aside", "650", "420")


# ---- scenarios ---------------------------------------------------------------------------------

def scenario_definitions_by_hand():
    v.reg_clear()
    p = v.start_viewer()

    click_button(40041)  # New
    wait_for("the New Connection dialog", lambda: control(DIALOG_NEW, NAME), 30)
    if text(DIALOG_NEW, NAME) != "New Connection":
        fail("a new definition's name shows %r" % text(DIALOG_NEW, NAME))
    # The skins that ship beside the viewer can be chosen; a new definition starts at "None".
    if not enabled(DIALOG_NEW, SKIN) or text(DIALOG_NEW, SKIN) != "None":
        fail("the skin list must be enabled at \"None\" (it shows %r)" % (control(DIALOG_NEW, SKIN),))
    pick_kind(DIALOG_NEW, 4)
    if enabled(DIALOG_NEW, PORT) or not enabled(DIALOG_NEW, ADDRESS):
        fail("WAN: the port must be disabled and the address enabled")
    pick_kind(DIALOG_NEW, 6)
    if text(DIALOG_NEW, PORT) != "1900" or not enabled(DIALOG_NEW, PORT) or not enabled(DIALOG_NEW, ADDRESS):
        fail("Proxy Server: port %r, both fields enabled expected" % text(DIALOG_NEW, PORT))
    replace_text(DIALOG_NEW, PORT, "65536")
    press_ok(DIALOG_NEW)
    expect_refusal(CHECKS, "Please specify a valid Proxy port (1000-65536)")
    pick_kind(DIALOG_NEW, 1)
    if text(DIALOG_NEW, PORT) != "1" or enabled(DIALOG_NEW, ADDRESS):
        fail("Serial: port %r and a disabled address expected" % text(DIALOG_NEW, PORT))
    replace_text(DIALOG_NEW, PORT, "0")
    press_ok(DIALOG_NEW)
    expect_refusal(CHECKS, "Please specify a valid COM port (1-9)")
    replace_text(DIALOG_NEW, NAME, "")
    press_ok(DIALOG_NEW)
    expect_refusal(CHECKS, "A name is required")
    # "Show Mouse Cursor" follows the recording method both ways.
    click_control(DIALOG_NEW, AVI)
    wait_for("Show Mouse Cursor enabled for AVI", lambda: enabled(DIALOG_NEW, SHOW_MOUSE) or None, 30)
    click_control(DIALOG_NEW, SCRIPT_EVENTS)
    wait_for("Show Mouse Cursor disabled for script events",
             lambda: (not enabled(DIALOG_NEW, SHOW_MOUSE)) or None, 30)
    # The WAN definition the flows below use.
    replace_text(DIALOG_NEW, NAME, "Bench WAN")
    pick_kind(DIALOG_NEW, 4)
    # Typed into the empty address control as a user types it: the address typed, and Enter in
    # it presses OK.
    click_control(DIALOG_NEW, ADDRESS, 0.08)
    xdotool("type", "--delay", "40", "127.0.0.1")
    shot("new-connection")
    xdotool("key", "Return")
    wait_closed(DIALOG_NEW)

    for name, kind, port in (("Dial In", 7, str(INBOUND_PORT)), ("Spare", 1, "3")):
        click_button(40041)
        wait_for("the New Connection dialog", lambda: control(DIALOG_NEW, NAME), 30)
        replace_text(DIALOG_NEW, NAME, name)
        pick_kind(DIALOG_NEW, kind)
        replace_text(DIALOG_NEW, PORT, port)
        press_ok(DIALOG_NEW)
        wait_closed(DIALOG_NEW)
    want_rows = [("Bench WAN", "WAN / Internet", "N/A", "Idle", "127.0.0.1"),
                 ("Dial In", "Connect From Server", str(INBOUND_PORT), "Idle", "N/A"),
                 ("Spare", "Serial (COM) Port", "3", "Idle", "N/A")]
    if rows() != want_rows:
        fail("the Connections list shows %r" % rows())
    shot("manager-rows")
    defs = stored_definitions()
    # The WAN port is kept as the disabled edit showed it (the kind does not use it).
    if [(d["name"], d["kind"], d["port"]) for d in defs][1:] != [("Dial In", 7, INBOUND_PORT), ("Spare", 1, 3)] \
            or (defs[0]["name"], defs[0]["kind"], defs[0]["address"]) != ("Bench WAN", 4, 0x7F000001):
        fail("stored definitions %r" % defs)
    print("ok  New: kind rules, port and name checks, Show Mouse Cursor; three definitions stored", flush=True)

    # Edit keeps what it shows.
    select_rows(2)
    click_button(40080)
    wait_for("the Edit Connection dialog", lambda: control(DIALOG_EDIT, NAME), 30)
    if text(DIALOG_EDIT, NAME) != "Spare" or text(DIALOG_EDIT, PORT) != "3" or probe_kind(DIALOG_EDIT) != 1:
        fail("Edit shows %r %r %r" % (text(DIALOG_EDIT, NAME), text(DIALOG_EDIT, PORT), probe_kind(DIALOG_EDIT)))
    replace_text(DIALOG_EDIT, PORT, "4")
    press_ok(DIALOG_EDIT)
    wait_closed(DIALOG_EDIT)
    if stored_definitions()[2]["port"] != 4:
        fail("the edited port was not stored: %r" % stored_definitions()[2])

    # Clone one; two selected are refused.
    select_rows(0)
    probe("command", "40090", "manager")
    wait_for("the clone", lambda: len(rows()) == 4 or None, 30)
    if rows()[3][0] != "Bench WAN":
        fail("the clone is %r" % (rows()[3],))
    select_rows(0, 1)
    probe("command", "40090", "manager")
    expect_refusal("Clone Connection", "Please select a single connection to clone")
    if len(rows()) != 4:
        fail("a refused clone changed the list: %r" % rows())

    # Rename in place.
    select_rows(3)
    probe("editlabel", "3")
    time.sleep(0.3)
    xdotool("key", "End", "shift+Home", "BackSpace")
    xdotool("type", "--delay", "30", "Bench Copy")
    xdotool("key", "Return")
    wait_for("the renamed definition stored",
             lambda: [d["name"] for d in stored_definitions()][3:] == ["Bench Copy"] or None, 30)

    # Delete removes the first selected definition only, as the design has it; Del does the same.
    for n in (5, 6):
        select_rows(0)
        probe("command", "40090", "manager")
        wait_for("clone %d" % n, lambda: len(rows()) == n or None, 30)
    select_rows(4, 5)
    click_button(40025)
    wait_for("the first selected clone deleted (rows %r)" % rows(),
             lambda: [r[0] for r in rows()] == ["Bench WAN", "Dial In", "Spare", "Bench Copy", "Bench WAN"]
             or None, 30)
    for row, left in ((4, ["Bench WAN", "Dial In", "Spare", "Bench Copy"]), (2, ["Bench WAN", "Dial In", "Bench Copy"])):
        select_rows(row)
        xdotool("key", "Delete")
        wait_for("row %d deleted by Del (rows %r)" % (row, rows()),
                 lambda: [r[0] for r in rows()] == left or None, 30)
    # Tab leaves the list for the Scripts list and the buttons, Shift+Tab comes back.
    select_rows(0)
    for key, want in (("Tab", "1021"), ("Tab", "40041"), ("shift+Tab", "1021"), ("shift+Tab", "1020")):
        xdotool("key", key)
        wait_for("%s to focus control %s (it is %r)" % (key, want, probe("focus")),
                 lambda: probe("focus") == want or None, 30)
    before = rows()
    v.stop_viewer(p)
    if [d["name"] for d in stored_definitions()] != ["Bench WAN", "Dial In", "Bench Copy"]:
        fail("stored after delete: %r" % stored_definitions())
    p = v.start_viewer()
    if rows() != before:
        fail("after a restart the list shows %r, not %r" % (rows(), before))
    print("ok  Edit, Clone (one only), rename in place, Delete (the first selected) and Del are stored and survive "
          "a restart; Tab moves through the manager", flush=True)
    return p


DEVICE_ONE = []


def scenario_wan_retry():
    select_rows(0)
    clicked = time.time()
    click_button(40026)  # Connect: the device is off; the first attempt comes after 5 s
    while time.time() < clicked + 7:
        time.sleep(0.2)
    DEVICE_ONE.append(start_server(1, "Device One", {"CommType": 2}))
    wait_for("Device One listening on 1899", device_listening, 120)
    # The dialog tries every 30 s: the next attempt after the device is up connects.
    windows_opened("the device window after a retry", ["Bench WAN - Device One"], 100)
    wait_for("row 0 in use", lambda: rows()[0][3] == "In Use" or None, 30)
    print("ok  WAN: a device switched on after the first attempt connects on a retry", flush=True)


def scenario_device_dropped():
    # Device One goes away: its window goes, the manager says which device and why, and offers
    # to connect again (the definition does not connect by itself); Yes connects it again.
    server = DEVICE_ONE.pop()
    server.kill()
    server.wait(30)
    common.started.remove(server)
    caption = "Bench WAN - Device One"
    got = message(caption)
    shot("link-lost")
    if got != "The link to Device One was lost: the device closed it.\n\nConnect again?":
        fail("after the device went away the manager says %r" % got)
    if device_titles():
        fail("the lost device's window is still open: %r" % device_titles())
    wait_for("row 0 idle after the loss", lambda: rows()[0][3] == "Idle" or None, 30)
    DEVICE_ONE.append(start_server(1, "Device One", {"CommType": 2}))
    wait_for("Device One listening again", device_listening, 120)
    click_control(caption, 6)  # Yes
    windows_opened("the device window after Connect again", ["Bench WAN - Device One"], 60)
    print("ok  a device that goes away: the manager says so and why, and Yes connects it again",
          flush=True)


def scenario_single_instance_and_waiting():
    # A double click on the definition whose window is open brings that window to the front.
    select_rows(1)
    x, y = (int(n) for n in probe("rowpoint", "0").split())
    single_click_pause(x, y)
    xdotool("mousemove", str(x), str(y), "click", "--repeat", "2", "--delay", "80", "1")
    wait_for("the open window in front after a double click (front: %r)" % probe("foreground"),
             lambda: probe("foreground") == "Bench WAN - Device One" or None, 30)
    if probe("msg", "WAN / Internet") is not None:
        fail("a double click on a connected definition still shows the single-instance message")
    select_rows(0)
    click_button(40026)
    expect_refusal("WAN / Internet",
                   "This type of connection only supports a single instance and it is currently being used.")
    # Two selected: the listening definition (its waiting dialog closes by itself), then a second
    # definition for the same WAN address, refused.
    select_rows(1, 2)
    click_button(40026)
    wait_for("the Waiting dialog", lambda: control("Waiting", 1014), 30)
    expect_refusal("WAN / Internet",
                   "This type of connection only supports a single instance and it is currently being used.")
    wait_for("row 1 waiting", lambda: rows()[1][3] == "Waiting" or None, 30)
    print("ok  Connect of two selected runs both in order; a WAN address in use is refused", flush=True)


def scenario_inbound_pair():
    # A host that connects to the inbound port again and again and never answers: the manager
    # stays responsive, and the real devices that dial meanwhile still get their windows.
    silent = []
    for _ in range(8):
        s = socket.socket()
        s.bind(("127.0.0.2", 0))
        s.connect(("127.0.0.1", INBOUND_PORT))
        silent.append(s)
    dial = {"CommType": 3, "Prefs": 4, "ClientIP": "127.0.0.1", "Port1": str(INBOUND_PORT), "Freq": "60"}
    start_server(2, "Device Two", dial)
    start_server(3, "Device Three", dial)
    slowest = 0.0
    for _ in range(12):
        asked = time.time()
        try:
            rows()
        except subprocess.TimeoutExpired:
            fail("the manager did not answer for 30 s while silent hosts held the inbound port")
        slowest = max(slowest, time.time() - asked)
        time.sleep(0.5)
    if slowest > 5:
        fail("the manager took %.1f s to answer while silent hosts held the inbound port" % slowest)
    want = ["Bench WAN - Device One", "Bench WAN - Device Three", "Bench WAN - Device Two"]
    windows_opened("both dialling devices in windows", want, 90)
    for s in silent:
        s.close()
    print("ok  inbound: two devices dialling at once both get windows, titled by the first definition",
          flush=True)


def scenario_disconnect_and_close_all():
    # Every open window belongs to definition 0: the WAN one by its row, the dialled-in ones
    # because inbound windows take the first definition. F12 in the manager disconnects them all.
    select_rows(0)
    xdotool("key", "F12")
    wait_for("F12 on row 0 to close its three windows", lambda: probe("titles") == "" or None, 60)
    wait_for("row 0 idle", lambda: rows()[0][3] == "Idle" or None, 30)
    # Close All closes every window, whatever is selected: here a row that owns none.
    select_rows(0)
    click_button(40026)
    windows_opened("the WAN window again", ["Bench WAN - Device One"], 100)
    select_rows(1)
    xdotool("key", "alt+f", "Right", "Right", "Right", "Up", "Return")
    wait_for("Close All from the Window menu", lambda: probe("titles") == "" or None, 60)
    print("ok  F12 disconnects every window of the selected definition; Close All closes the rest",
          flush=True)


def scenario_scale_that_fits():
    # Device One's screen is as large as this display (its prefix was booted on it): at the
    # scale 2 chosen for Bench WAN its window could never fit, so it opens at scale 1, says so,
    # and keeps its title bar and close box on the screen.
    select_rows(0)
    click_button(40080)  # Edit
    wait_for("the Edit Connection dialog", lambda: control(DIALOG_EDIT, NAME), 30)
    click_control(DIALOG_EDIT, 1051)  # Scale
    xdotool("key", "Home", "Down", "Return")
    wait_for("scale 2 chosen", lambda: text(DIALOG_EDIT, 1051) == "2X" or None, 30)
    xdotool("key", "Return")  # Enter presses OK
    wait_closed(DIALOG_EDIT)
    caption = "Bench WAN - Device One"
    select_rows(0)
    click_button(40026)
    said = message(caption)
    shot("scale-lowered")
    if said != "Scale 2 does not fit this screen: the window shows scale 1.":
        fail("the window too large for the screen says %r" % said)
    dismiss(caption)
    fx, fy, fw, fh = rect_of("frame")
    if fx < 0 or fy < 0 or fx + fw > SCREEN_W + 8:
        fail("the window lowered to scale 1 has its title bar off the screen: %r" % ((fx, fy, fw, fh),))
    probe("aside", "650", "420")  # it covers the manager's rows
    select_rows(0)
    xdotool("key", "F12")
    wait_for("the window closed", lambda: probe("titles") == "" or None, 60)
    print("ok  a window too large for the screen at its scale opens at one that fits and says so",
          flush=True)


def main():
    # The first program of a fresh prefix may wait for Wine's own start-up on a busy machine.
    common.wine(["reg", "query", "HKLM\\SOFTWARE"], v.VIEW_ENV, timeout=300)
    p = scenario_definitions_by_hand()
    scenario_wan_retry()
    scenario_device_dropped()
    scenario_single_instance_and_waiting()
    scenario_inbound_pair()
    scenario_disconnect_and_close_all()
    scenario_scale_that_fits()
    v.stop_viewer(p)
    common.passed("manager end to end")


if __name__ == "__main__":
    main()
