#!/usr/bin/env python3
"""The viewer end to end (started by run_view_e2e.sh, which prepares displays and prefixes).

Each scenario prints one line; the first failure stops the run with its reason.
"""
import os
import struct
import subprocess

from e2e import common
from e2e.common import fail, shot, single_click_pause, started, wait_for, wine
from e2e.viewer import (VBIN, VIEW_ENV, check_picture, click_at, client_point, definition, device_rect,
                        frame_rect, log_lines, probe, reg_binary, reg_clear, reg_dword, reg_values, reg_word,
                        start_device, start_viewer, stop_viewer, view_as, xdotool)

TOOLBAR_AT_100 = 0  # the device window's toolbar height at 96 dpi, measured at the first connection


# The 16-colour view: the device reduces each 5-6-5 pixel to an IRGB index (bit 4 gives blue,
# bit 9 green, bit 14 red; intensity only when the three 5-bit fields from bit 0, 5 and 10 are
# all 31) and the view shows the index in its fixed palette, here as the 16-bit display stores it.
SIXTEEN = [(0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128), (128, 0, 0), (128, 0, 128),
           (128, 128, 0), (128, 128, 128), (192, 192, 192), (0, 0, 255), (0, 255, 0),
           (0, 255, 255), (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255)]


def irgb_index(v):
    index = (v >> 4) & 1 | ((v >> 9) & 1) << 1 | ((v >> 14) & 1) << 2
    if ((v & 31) + ((v >> 5) & 31) + ((v >> 10) & 31)) // 3 >= 31:
        index += 8
    return index


def sixteen_colour_table():
    shown = [struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | b >> 3) for r, g, b in SIXTEEN]
    table = {}

    def row(r):
        out = []
        for i in range(0, len(r), 2):
            p = r[i:i + 2]
            if p not in table:
                table[p] = shown[irgb_index(struct.unpack("<H", p)[0])]
            out.append(table[p])
        return b"".join(out)
    return row


# ---- scenarios ---------------------------------------------------------------------------------

def scenario_empty_registry():
    reg_clear()
    scripts = os.path.join(VBIN, "RECORDED_DATA")
    p = start_viewer()
    if not os.path.isdir(scripts):
        fail("the script folder %s was not created" % scripts)
    if probe("hscroll") != "0":
        fail("the Scripts list's columns are wider than the list (a horizontal scroll bar)")
    stop_viewer(p)
    v = reg_values()
    want = {"ConnTypes": 0, "Refresh": 10, "Scale": 1, "ShowMouse": 1, "InboundPort": 1901,
            "AcceptInbound": 1, "ComPort": 1, "Capture": 0, "QueueEvents": 0}
    for name, value in want.items():
        if reg_word(v, name) != value:
            fail("empty registry: %s saved as %d, not %d" % (name, reg_word(v, name), value))
    if not v.get("ScriptDir", ("", ""))[1].endswith("RECORDED_DATA"):
        fail("empty registry: ScriptDir saved as %r" % (v.get("ScriptDir"),))
    print("ok  start-up from an empty registry: defaults saved, script folder created", flush=True)


def scenario_out_of_range():
    reg_clear()
    for name, value in (("Capture", 5), ("Refresh", 40), ("Scale", 9), ("ClickFormat", 7),
                        ("CurrentSkin", 500), ("Skin", 1), ("ConnTypes", 3)):
        reg_dword(name, value)
    reg_binary("ConnData", definition("short", auto=0))
    p = start_viewer()
    stop_viewer(p)
    v = reg_values()
    want = {"Capture": 0, "Refresh": 18, "Scale": 4, "ClickFormat": 0, "CurrentSkin": 0, "Skin": 0,
            "ConnTypes": 0}
    for name, value in want.items():
        if reg_word(v, name) != value:
            fail("out of range: %s saved as %d, not %d" % (name, reg_word(v, name), value))
    print("ok  out-of-range values replaced at load (capture, refresh, scale, format, skin, count)",
          flush=True)


def scenario_256_definitions():
    reg_clear()
    blob = b"".join(definition("Panel %03d" % i, kind=i % 8, scale=1 + i % 4, refresh=1 + i % 18, auto=0)
                    for i in range(256))
    reg_dword("ConnTypes", 256)
    reg_binary("ConnData", blob)
    p = start_viewer()
    # 256 rows bring a vertical scroll bar; the columns still fit beside it.
    if probe("hscroll", "1020") != "0":
        fail("the Connections list scrolls sideways with 256 definitions")
    stop_viewer(p)
    before = reg_values()
    p = start_viewer()
    stop_viewer(p)
    after = reg_values()
    if reg_word(after, "ConnTypes") != 256:
        fail("256 definitions: ConnTypes saved as %d" % reg_word(after, "ConnTypes"))
    if after["ConnData"][1].lower() != blob.hex().lower():
        fail("256 definitions: ConnData changed on a start and end")
    if before != after:
        fail("settings changed over a restart: %r" % {k: (before.get(k), after.get(k)) for k in set(before) | set(after)
                                                     if before.get(k) != after.get(k)})
    print("ok  256 stored definitions load and survive a restart byte for byte; the list needs no "
          "sideways scrolling", flush=True)


def scenario_auto_connect():
    reg_clear()
    reg_dword("ConnTypes", 1)
    reg_binary("ConnData", definition("Bench WAN", scale=1, refresh=18))
    p = start_viewer()
    wait_for("the device window of the stored WAN definition", device_rect, 90)
    global TOOLBAR_AT_100
    TOOLBAR_AT_100 = device_rect()[4]
    title = probe("title")
    if title != "Bench WAN - E2E Panel":
        fail("device window title %r" % title)
    # It opens beside the manager, wholly on the screen.
    fx, fy, fw, fh = frame_rect()
    mx, my, mw, mh = (int(n) for n in probe("manager").split())
    if fx < mx + mw and mx < fx + fw and fy < my + mh and my < fy + fh:
        fail("the device window %r opened over the manager %r" % ((fx, fy, fw, fh), (mx, my, mw, mh)))
    if fx < 0 or fy < 0 or fx + fw > 1400 or fy + fh > 1400:
        fail("the device window %r is not wholly on the screen" % ((fx, fy, fw, fh),))
    check_picture(1, 0)
    print("ok  a stored WAN definition connects at start-up; the window shows the device", flush=True)
    return p


def scenario_second_start():
    second = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        rc = second.wait(60)
    except subprocess.TimeoutExpired:
        second.kill()
        fail("a second viewer did not end")
    counts = probe("count")
    if rc != 0 or counts != "1 1":
        fail("second start: exit %d, windows %r" % (rc, counts))
    print("ok  a second start brings the first to the front and ends", flush=True)


def scenario_scales_and_rotations():
    for scale in (1, 2, 3, 4):
        for rotation in (0, 90, 180, 270):
            view_as(scale, rotation)
            check_picture(scale, rotation)
    print("ok  the picture equals the device at scale 1 to 4 and rotation 0/90/180/270", flush=True)


def scenario_dpi_change():
    """The window moves to a 200 % monitor and back (WM_DPICHANGED): it takes the suggested place,
    the toolbar of that DPI, and fits the picture again, still exactly the device's pixels."""
    view_as(2, 90)
    first = device_rect()
    for dpi, x, y in ((192, 40, 60), (96, 20, 30)):
        _, _, fw, fh = frame_rect()
        if probe("dpi", str(dpi), str(x), str(y), str(fw * dpi // 96), str(fh * dpi // 96)) is None:
            fail("WM_DPICHANGED could not be sent")
        wait_for("the window at the suggested place for %d dpi (frame %r)" % (dpi, frame_rect()),
                 lambda: frame_rect()[:2] == (x, y) or None, 30)
        toolbar = device_rect()[4]
        if (dpi == 192) != (toolbar > first[4]):
            fail("at %d dpi the toolbar is %d pixels high (%d at first)" % (dpi, toolbar, first[4]))
        check_picture(2, 90)
    print("ok  a DPI change moves the window as suggested, swaps the toolbar and keeps the picture "
          "exact", flush=True)


def scenario_input():
    points = [(5, 7), (318, 3), (160, 120), (2, 237), (250, 200)]
    for scale, rotation in ((1, 0), (2, 90), (2, 180), (2, 270), (3, 0), (1, 90), (3, 270)):
        view_as(scale, rotation)
        for dx, dy in points:
            click_at(dx, dy, scale, rotation)
    # A drag: down, moves, up at the end point.
    view_as(2, 90)
    n = len(log_lines())
    x0, y0 = client_point(40, 40, 2, 90)
    x1, y1 = client_point(120, 90, 2, 90)
    xdotool("mousemove", str(x0), str(y0), "mousedown", "1")
    xdotool("mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2))
    xdotool("mousemove", str(x1), str(y1), "mouseup", "1")

    def dragged():
        got = log_lines()[n:]
        return (got and got[0] == "down 40 40" and "up 120 90" in got
                and any(l.startswith("move") for l in got)) or None
    wait_for("a drag from 40,40 to 120,90 (log %r)" % log_lines()[n:], dragged, 30)
    print("ok  clicks and a drag arrive at the mapped device points at several scales and rotations",
          flush=True)


def scenario_keys():
    view_as(1, 0)
    click_at(100, 100, 1, 0)  # the device window and the device's window have the focus
    n = len(log_lines())
    xdotool("key", "F3")
    xdotool("key", "alt+x")
    xdotool("key", "a")

    def typed():
        keys = [l for l in log_lines()[n:] if l.startswith("key ")]
        return keys if "key 65" in keys else None
    keys = wait_for("the keys F3, alt+x and a on the device", typed, 30)
    if keys[0] != "key 91":
        fail("F3 did not arrive as the Windows key (0x5B): %r" % keys)
    if "key 88" in keys or "key 18" in keys:
        fail("an Alt combination reached the device: %r" % keys)
    print("ok  F3 arrives as the Windows key, Alt combinations are swallowed", flush=True)


def scenario_sixteen_colour():
    sixteen = sixteen_colour_table()
    for scale, rotation in ((1, 0), (2, 90)):
        view_as(scale, rotation)
        probe("command", "40012")
        check_picture(scale, rotation, sixteen)
        probe("command", "40012")
        check_picture(scale, rotation)
    print("ok  16-colour mode shows each device pixel in its palette colour exactly (turned too); "
          "full colour comes back", flush=True)


def scenario_paste_and_reset():
    """Paste puts the viewer's clipboard text on the device, which receives it with Ctrl+V; a soft
    reset reaches a device that cannot restart (this desktop) and the session goes on."""
    view_as(1, 0)
    click_at(100, 100, 1, 0)  # the device's window has the focus for the Ctrl+V
    text = "Lot 42 / Gr\u00fc\u00dfe"
    if probe("clipboard", text.encode().hex()) is None:
        fail("the viewer's clipboard could not be set")
    n = len(log_lines())
    probe("command", "40023")
    wait_for("the pasted text on the device (log %r)" % log_lines()[-4:],
             lambda: "paste " + text in log_lines()[n:] or None, 30)
    probe("command", "40061")
    click_at(60, 30, 1, 0)
    check_picture(1, 0)
    print("ok  Paste delivers the clipboard text to the device; after Soft Reset the session goes on",
          flush=True)


def click_box_button(caption, id_):
    got = wait_for("the box %r" % caption, lambda: probe("ctl", caption, str(id_)), 30)
    left, top, right, bottom = (int(n) for n in got.split()[:4])
    x, y = (left + right) // 2, (top + bottom) // 2
    single_click_pause(x, y)
    xdotool("mousemove", str(x), str(y), "click", "1")


def scenario_device_dropped(server):
    """The device goes away in the middle of a recording: the recording is offered for saving
    and saved, and the definition (which connects by itself at start-up) connects again by
    itself once the device is back."""
    view_as(1, 0)
    x, y = (int(n) for n in probe("tool", "4").split())  # Start Recording
    single_click_pause(x, y)
    xdotool("mousemove", str(x), str(y), "click", "1")
    wait_for("the recording title", lambda: (probe("title") or "").endswith("Recording...") or None, 30)
    click_at(30, 40, 1, 0)
    click_at(200, 100, 1, 0)
    server.kill()
    server.wait(30)
    started.remove(server)
    question = wait_for("the recording question after the device went away",
                        lambda: probe("msg", "O_RV"), 60)
    if question != "Save the recorded data collected so far?":
        fail("after the device went away the viewer asks %r" % question)
    shot("recording-question")
    saved = os.path.join(VBIN, "RECORDED_DATA", "dropped.txt")
    click_box_button("O_RV", 6)  # Yes
    wait_for("the save dialog", lambda: probe("ctl", "Save As", "1"), 30)
    xdotool("type", "--delay", "30", "dropped")
    xdotool("key", "Return")
    wait_for("the recording saved as %s" % saved, lambda: os.path.exists(saved) or None, 30)
    with open(saved, encoding="latin-1") as f:
        kept = f.read()
    if "MOUSEDOWN,30,40\n" not in kept or "MOUSEUP,200,100\n" not in kept:
        fail("the saved recording misses the clicks made before the device went away: %r" % kept[-300:])

    # The definition connects again by itself: its Connecting box says why and retries until the
    # device is back.
    def lost_line():
        got = probe("ctl", "", "2111")
        text = got.split(" ", 5)[5] if got and len(got.split(" ", 5)) > 5 else ""
        return text if text.startswith("The link was lost: the device closed it.\nLast try:") else None
    wait_for("the Connecting box's line about the lost link (%r)" % probe("ctl", "", "2111"), lost_line, 60)
    shot("reconnecting")
    server = start_device(logger=False)
    wait_for("the window of the definition connected again by itself", device_rect, 90)
    shot("reconnected")
    if probe("title") != "Bench WAN - E2E Panel":
        fail("the reconnected window is titled %r" % probe("title"))
    check_picture(1, 0)
    print("ok  a device that goes away mid-recording: the recording is offered and saved, and "
          "the definition connects again by itself", flush=True)
    return server


def scenario_suspend():
    """Suspend presses the device's off key and closes the window."""
    click_at(100, 100, 1, 0)
    n = len(log_lines())
    probe("command", "40062")
    wait_for("the off key on the device (log %r)" % log_lines()[n:][-4:],
             lambda: log_lines()[n:n + 2] == ["key 223", "keyup 223"] or None, 30)
    wait_for("the device window to close after Suspend", lambda: probe("count") == "0 1" or None, 30)
    print("ok  Suspend switches the device off (its off key) and closes the window", flush=True)


def scenario_close_and_reconnect(p):
    # Dragged by its title bar to a place of the user's, closed, and connected again: the window
    # opens where it was left.
    fx, fy, _, _ = frame_rect()
    to = (700, 520)
    grab = (fx + 60, fy + 10)  # on the title bar, clear of its buttons
    single_click_pause(*grab)
    xdotool("mousemove", str(grab[0]), str(grab[1]), "mousedown", "1")
    xdotool("mousemove", str(grab[0] + (to[0] - fx) // 2), str(grab[1] + (to[1] - fy) // 2))
    xdotool("mousemove", str(grab[0] + to[0] - fx), str(grab[1] + to[1] - fy), "mouseup", "1")
    wait_for("the window dragged to %r (frame %r)" % (to, frame_rect()), lambda: frame_rect()[:2] == to or None, 30)
    probe("close")
    wait_for("the device window to close", lambda: probe("count") == "0 1" or None, 30)
    probe("command", "40042", "manager")  # Select All
    probe("command", "40026", "manager")  # Connect
    wait_for("the window of the reconnected definition", device_rect, 90)
    if frame_rect()[:2] != to:
        fail("the reconnected window opened at %r, not where it was left %r" % (frame_rect()[:2], to))
    check_picture(1, 0)
    print("ok  closing the window frees the slot; connecting again opens a working window where the "
          "last one was left", flush=True)


def scenario_queued_input():
    """Queue events on: input goes out in batches after frame passes, complete and in order."""
    reg_dword("QueueEvents", 1)
    # This viewer starts at 200 %: the toolbar of that DPI and a crisp, exact picture.
    wine(["reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", "192",
          "/f"], VIEW_ENV, check=True)
    p = start_viewer()
    # The manager grows with the dpi as its dialogs do, as far as the 1400-pixel screen lets it:
    # its buttons stay inside it and it stays on the screen.
    mx, my, mw, mh = (int(n) for n in probe("manager").split())
    shot("manager-200-percent")
    for button in (40026, 40092):  # Connect, and Stop at the right end
        bx, by = (int(n) for n in probe("button", str(button)).split())
        if mw < 1150 or mx < 0 or mx + mw > 1400 or not (mx < bx < mx + mw and my < by < my + mh):
            fail("at 200 %% the manager is %dx%d at %d,%d with button %d at %d,%d" % (mw, mh, mx, my, button, bx, by))
    wait_for("the device window with queued input", device_rect, 90)
    view_as(2, 270)
    if device_rect()[4] <= TOOLBAR_AT_100:
        fail("the viewer did not start at 200 %%: toolbar %d pixels high" % device_rect()[4])
    check_picture(2, 270)
    n = len(log_lines())
    want = []
    args = []
    for i in range(40):
        dx, dy = 10 + 7 * i, 20 + 5 * i
        x, y = client_point(dx, dy, 2, 270)
        args += ["mousemove", str(x), str(y), "click", "1"]
        want += ["down %d %d" % (dx, dy), "up %d %d" % (dx, dy)]
    xdotool(*args)
    wait_for("40 queued clicks in order (log %r)" % log_lines()[n:][-4:],
             lambda: log_lines()[n:n + 80] == want or None, 60)
    stop_viewer(p)
    print("ok  at 200 % the picture is exact; queued input (queue events on) arrives complete and in "
          "order", flush=True)


def main():
    scenario_empty_registry()
    scenario_out_of_range()
    scenario_256_definitions()
    server = start_device()
    p = scenario_auto_connect()
    scenario_second_start()
    scenario_scales_and_rotations()
    scenario_dpi_change()
    scenario_input()
    scenario_keys()
    scenario_sixteen_colour()
    scenario_paste_and_reset()
    scenario_close_and_reconnect(p)
    scenario_device_dropped(server)
    scenario_suspend()
    stop_viewer(p)
    raw = bytes.fromhex(reg_values()["ConnData"][1])[:136]
    if struct.unpack("<3i", raw[60:72]) != (700, 520, 1):
        fail("the definition's stored window place is %r" % (struct.unpack("<3i", raw[60:72]),))
    print("ok  the viewer ends when its manager closes; the definition keeps its window's place",
          flush=True)
    scenario_queued_input()
    common.passed("viewer end to end")


if __name__ == "__main__":
    main()
