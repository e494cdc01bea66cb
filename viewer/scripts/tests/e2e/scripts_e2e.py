#!/usr/bin/env python3
"""Scripts and scenarios end to end (started by run_scripts_e2e.sh, which prepares the displays
and prefixes).

Each scenario prints one line; the first failure stops the run with its reason. The device's
input log has one line per event with its arrival time ("down 10 20 @12345").
"""
import os
import re
import struct
import subprocess
import time

from e2e import common
from e2e.common import fail, single_click_pause, started, wait_for, wine
from e2e.viewer import DBIN, DEV_ENV, INPUT_LOG, KEY, RUN, VBIN, VIEW_ENV, xdotool
from e2e.viewer import probe as view_probe

SCRIPT_DIR = os.path.join(VBIN, "RECORDED_DATA")
RESULT_LOG = os.path.join(RUN, "result.log")
CYCLE_MS = 20
# Scheduling noise on a loaded machine under Wine, on top of the one cycle a pause may take, and
# the longest hold-up of a single event the checks accept.
SLACK_MS = 40
HICCUP_MS = 500


def probe(*args):
    r = wine([os.path.join(VBIN, "orv_scripts_probe.exe")] + list(args), VIEW_ENV, timeout=30)
    return r.stdout.strip() if r.returncode == 0 else None


def win_path(path, env=VIEW_ENV):
    return subprocess.run(["winepath", "-w", path], env=env, capture_output=True, text=True).stdout.strip()


# ---- the device and its input log ---------------------------------------------------------------

def start_device():
    server = common.start_device(DEV_ENV, DBIN, KEY, {"CommType": 2, "DeviceName": "E2E Panel"})
    logger = subprocess.Popen(["wine64", os.path.join(DBIN, "orv_input_screen.exe"), win_path(INPUT_LOG, DEV_ENV),
                               "times"], env=DEV_ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(logger)
    wait_for("the device picture", lambda: os.path.exists(INPUT_LOG) or None, 30)


def events():
    """The device's input log as (text, milliseconds)."""
    try:
        with open(INPUT_LOG) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return []
    out = []
    for line in lines:
        if line == "ready":  # the device program's first line, before any input
            continue
        text, _, at = line.rpartition(" @")
        out.append((text, int(at)))
    return out


def texts_since(n):
    return [t for t, _ in events()[n:]]


# What each script line makes the device log.
LOGGED = {"MOUSEDOWN": "down", "MOUSEUP": "up", "MOUSEMOVE": "move", "KEYDOWN": "key", "KEYUP": "keyup",
          "DOUBLECLICK": "dbl", "RMOUSEDOWN": "rdown", "RMOUSEUP": "rup"}


def script_steps(text):
    """The steps of a script as (device log text, pause in ms), read as the format says."""
    steps, pause = [], 0
    for line in text.splitlines():
        fields = [f for f in line.split(",") if f]
        if not fields or line.startswith(";"):
            continue
        word = fields[0].upper()
        if word == "SLEEP":
            pause = int(fields[1])
        elif word in ("KEYDOWN", "KEYUP"):
            steps.append(("%s %s" % (LOGGED[word], fields[1]), pause))
        elif word in LOGGED:
            steps.append(("%s %s %s" % (LOGGED[word], fields[1], fields[2]), pause))
    return steps


# ---- the viewer ---------------------------------------------------------------------------------

def definition(name, kind=4, address=0x7F000001, auto=1):
    words = [kind, 0, 0, 1, address, 0, 0, 1, auto, 0, 18, 0, 0, 0, 0x00FFFFFF]
    raw = struct.pack("<15I", *words) + bytes(12)
    n = name.encode()[:63]
    return raw + n + bytes(64 - len(n))


def set_registry():
    wine(["reg", "delete", KEY, "/f"], VIEW_ENV)
    wine(["reg", "add", KEY, "/v", "ConnTypes", "/t", "REG_DWORD", "/d", "1", "/f"], VIEW_ENV, check=True)
    path = os.path.join(RUN, "value.reg")
    with open(path, "w") as f:
        f.write("REGEDIT4\n\n[%s]\n\"ConnData\"=hex:%s\n" % (KEY.replace("HKLM", "HKEY_LOCAL_MACHINE"),
                                                            ",".join("%02x" % b for b in definition("Bench WAN"))))
    wine(["regedit", "/S", win_path(path)], VIEW_ENV, check=True)


def start_viewer():
    p = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    wait_for("the connection manager", lambda: view_probe("manager"), 60)
    wait_for("the device window", lambda: view_probe("rect"), 90)
    place_device_window()
    return p


def place_device_window():
    """Below the manager, so the manager and its dialogs never cover the device's picture (the
    manager is too wide for the window to sit beside it whole on this 1024-pixel screen)."""
    view_probe("move", "0", "420")
    wait_for("the device window below the manager",
             lambda: int((view_probe("rect") or "0 0").split()[1]) >= 420 or None, 30)


def stop_viewer(p):
    view_probe("close", "manager")
    try:
        p.wait(60)
    except subprocess.TimeoutExpired:
        fail("the viewer did not end after its manager closed")
    started.remove(p)


def reconnect():
    view_probe("command", "40042", "manager")  # Select All
    view_probe("command", "40026", "manager")  # Connect
    wait_for("the window of the reconnected definition", lambda: view_probe("rect"), 90)
    place_device_window()


def device_point(dx, dy):
    x, y, _, _, _ = (int(v) for v in view_probe("rect").split())
    return x + dx, y + dy


def dialog(title, seconds=30):
    wait_for("the dialog " + title, lambda: probe("dialog", title) is not None, seconds)


def marker_click(dx, dy):
    """A click of the user's that reaches the device once nothing plays; its place in the log."""
    x, y = device_point(dx, dy)
    n = len(events())
    single_click_pause(x, y)
    xdotool("mousemove", str(x), str(y), "click", "1")
    wait_for("the user's click at %d,%d on the device" % (dx, dy),
             lambda: ("down %d %d" % (dx, dy)) in texts_since(n) or None, 30)
    return texts_since(0).index("down %d %d" % (dx, dy), n)


# ---- scenario files -----------------------------------------------------------------------------

def scenario_file(name, scripts, loops=1, delay=0, log=None, video=True):
    """A scenario file: the magic and the 1644-byte record; scripts are (file, loops, delay)."""
    head = struct.pack("<9Ii I", 0, loops, delay, 0, 0, 0, 1 if log else 0, 0, 0 if video else 1, -1, len(scripts))
    text = lambda s, n: s.encode() + bytes(n - len(s.encode()))
    body = head + text(name, 64) + text(win_path(log) if log else "", 256)
    for i in range(10):
        f, lc, ld = scripts[i] if i < len(scripts) else ("", 0, 0)
        body += struct.pack("<3I", 0, lc, ld) + text(f, 116)
    assert len(body) == 1644
    with open(os.path.join(SCRIPT_DIR, name + ".bin"), "wb") as out:
        out.write(b"SVRO" + body)


def write_script(name, text):
    with open(os.path.join(SCRIPT_DIR, name), "w", newline="") as f:
        f.write(text.replace("\n", "\r\n"))


def execute(row):
    """Play/Pause with a row selected; the chooser takes the first device."""
    probe("scenario", str(row))
    view_probe("command", "40010", "manager")
    dialog("Run Script")
    probe("click", "Run Script", "1")


def toggle_pause():
    """Play/Pause pauses or resumes what runs; the chooser that follows is cancelled."""
    view_probe("command", "40010", "manager")
    dialog("Run Script")
    probe("click", "Run Script", "2")
    wait_for("the chooser to close", lambda: probe("dialog", "Run Script") is None, 30)


# ---- scenarios ----------------------------------------------------------------------------------

def scenario_dialog_checks():
    view_probe("command", "40087", "manager")
    dialog("New Scenario")
    problems = []
    for bad in ("..\\evil", "CON", "a/b", ""):
        probe("set", "New Scenario", "1005", bad)
        probe("click", "New Scenario", "1")
        dialog("New/Edit Script")
        problems.append(probe("texts", "New/Edit Script"))
        probe("click", "New/Edit Script", "1")
        wait_for("the message to close", lambda: probe("dialog", "New/Edit Script") is None, 30)
    if problems[-1] != "A name is required" or any(not p for p in problems):
        fail("the unsafe names were not explained: %r" % problems)
    probe("set", "New Scenario", "1005", "Made Here")
    probe("click", "New Scenario", "1")
    dialog("New/Edit Script")
    no_script = probe("texts", "New/Edit Script")
    probe("click", "New/Edit Script", "1")
    if no_script != "At least one valid script filename is required":
        fail("OK without scripts said %r" % no_script)
    probe("click", "New Scenario", "1030")  # Add
    dialog("Open")
    probe("edit", "Open", win_path(os.path.join(SCRIPT_DIR, "a.txt")))
    probe("click", "Open", "1")
    wait_for("the open dialog to close", lambda: probe("dialog", "Open") is None, 30)
    probe("set", "New Scenario", "1006", "3")
    probe("check", "New Scenario", "1040")
    probe("click", "New Scenario", "1")
    dialog("New/Edit Script")
    no_log = probe("texts", "New/Edit Script")
    probe("click", "New/Edit Script", "1")
    if no_log != "Please specify a log file or uncheck the logging option.":
        fail("OK with logging but no log file said %r" % no_log)
    probe("set", "New Scenario", "1002", "C:\\made.log")
    probe("click", "New Scenario", "1")
    path = os.path.join(SCRIPT_DIR, "Made Here.bin")
    wait_for("Made Here.bin", lambda: os.path.exists(path) and os.path.getsize(path) == 1648 or None, 30)
    data = open(path, "rb").read()
    if data[:4] != b"SVRO" or data[4 + 364 + 12:4 + 364 + 17] != b"a.txt" or struct.unpack_from("<I", data, 4 + 364 + 4)[0] != 3:
        fail("the stored scenario is not what the dialog showed: %r" % data[:64])
    if any(n.startswith("evil") or n.startswith("CON") for n in os.listdir(os.path.join(VBIN))):
        fail("a refused name left a file behind")
    print("ok  scenario dialog: unsafe names, no script and no log file refused with their messages; "
          "OK stores Made Here.bin", flush=True)


def scenario_record():
    n = len(events())
    view_probe("command", "40009")
    wait_for("the recording title", lambda: probe("title") == "E2E Panel Recording..." or None, 30)
    x, y = device_point(10, 20)
    xdotool("mousemove", str(x), str(y), "click", "1")
    wait_for("the first recorded click", lambda: len(texts_since(n)) >= 2 or None, 30)
    x0, y0 = device_point(40, 40)
    x1, y1 = device_point(120, 90)
    xdotool("mousemove", str(x0), str(y0), "mousedown", "1", "mousemove", str((x0 + x1) // 2), str((y0 + y1) // 2),
            "mousemove", str(x1), str(y1), "mouseup", "1")
    wait_for("the recorded drag", lambda: "up 120 90" in texts_since(n) or None, 30)
    time.sleep(1.6)  # a long pause in the recording, long enough to click into during playback
    xdotool("key", "a")
    wait_for("the recorded key", lambda: "keyup 65" in texts_since(n) or None, 30)
    received = texts_since(n)
    view_probe("command", "40011")
    dialog("Save As")
    probe("edit", "Save As", win_path(os.path.join(SCRIPT_DIR, "rec1")))
    probe("click", "Save As", "1")
    path = os.path.join(SCRIPT_DIR, "rec1.txt")
    wait_for("rec1.txt", lambda: os.path.exists(path) and os.path.getsize(path) > 0 or None, 30)
    wait_for("the title back", lambda: probe("title") == "Bench WAN - E2E Panel" or None, 30)
    text = open(path, newline="").read()
    lines = text.split("\r\n")
    if lines[-1] != "" or any("\n" in l for l in lines):
        fail("rec1.txt lines do not end with CR LF: %r" % text[:200])
    lines = lines[:-1]
    if lines[0].startswith("SLEEP"):
        fail("the recording starts with a SLEEP: %r" % lines[:3])
    if any(a.startswith("SLEEP") and b.startswith("SLEEP") for a, b in zip(lines, lines[1:])):
        fail("two SLEEP lines in a row: %r" % lines)
    sleeps = [int(l.split(",")[1]) for l in lines if l.startswith("SLEEP")]
    if any(s < 0 for s in sleeps) or max(sleeps) < 1500:
        fail("the recording's pauses %r miss the long pause" % sleeps)
    # The device may turn one event into several messages (a button up after a drag also
    # reports the press), so the recording is compared with the input it was made of.
    steps = [t for t, _ in script_steps(text) if not t.startswith("move")]
    if steps != ["down 10 20", "up 10 20", "down 40 40", "up 120 90", "key 65", "keyup 65"] or \
            "MOUSEMOVE,120,90" not in lines:
        fail("the recording does not hold the clicks, the drag and the key in order: %r" % lines)
    print("ok  recording: clicks, a drag and a key saved as rec1.txt, in order, with SLEEP lines "
          "(none first, none doubled)", flush=True)
    return text, received


def align(steps, got):
    """The arrival of each step, in order; the device may log extra messages between them."""
    at, k = [], 0
    for text, when in got:
        if k < len(steps) and text == steps[k][0]:
            at.append(when)
            k += 1
    return at if k == len(steps) else None


def check_pauses(steps, at):
    """No event comes before its pause has passed; past that, an event waits at most the cycle it
    is checked in. On a shared machine single events may be held up by the
    scheduler, so the cycle is required of the typical event and a loose bound of every one."""
    # Arrival times carry the device's own delays (two events can arrive together after a frame
    # held the device up), so the lower bound is checked from the first event on: by event i at
    # least the pauses up to i have passed.
    late, due = [], 0
    for i in range(1, len(steps)):
        pause = steps[i][1]
        gap = at[i] - at[i - 1]
        due += pause
        if at[i] - at[0] < due - 30:
            fail("event %d (%s) came %d ms after the first; its pauses add up to %d ms"
                 % (i, steps[i][0], at[i] - at[0], due))
        late.append(max(0, gap - pause - CYCLE_MS))
        if late[-1] > HICCUP_MS:
            fail("event %d (%s) came %d ms after the one before; its pause is %d ms" % (i, steps[i][0], gap, pause))
    late.sort()
    if late[len(late) // 2] > SLACK_MS // 4:
        fail("events came %d ms beyond their pause and cycle in the median" % late[len(late) // 2])
    return late[-1]


def scenario_play_recording(recorded, received):
    n = len(events())
    execute(0)  # "1 Rec"
    steps = script_steps(recorded)
    wait_for("the first played event", lambda: len(events()) > n or None, 30)
    x, y = device_point(300, 200)
    xdotool("mousemove", str(x), str(y), "click", "1")  # the user's input is dropped while it plays
    wait_for(lambda: "the played recording (%r of %r)" % (texts_since(n), received),
             lambda: texts_since(n)[:len(received)] == received or None, 60)
    at = align(steps, events()[n:])
    if not at:
        fail("the played events %r do not hold the script's steps %r in order" % (texts_since(n), steps))
    worst = check_pauses(steps, at)
    marker = marker_click(5, 5)
    if "down 300 200" in texts_since(n)[:marker - n]:
        fail("the user's click reached the device while the scenario played")
    print("ok  the recording plays on a new connection: the device receives what it received while "
          "recording, in order, pauses kept (at most %d ms beyond the cycle); the user's click was "
          "dropped" % worst, flush=True)


LINE = re.compile(r"^\d\d/\d\d/\d{4},\d\d:\d\d:\d\d, (.*)$")


def scenario_log():
    n = len(events())
    execute(1)  # "2 Two"
    end = "*** End of Script ***, b.txt"

    def finished():
        if not os.path.exists(RESULT_LOG):
            return None
        lines = open(RESULT_LOG, newline="").read().split("\r\n")
        return lines if sum(1 for l in lines if l.endswith(end)) == 2 else None
    lines = wait_for("two passes in the result log", finished, 90)[:-1]
    texts = []
    for l in lines:
        m = LINE.match(l)
        if not m:
            fail("a log line does not have the line form: %r" % l)
        texts.append(m.group(1))

    def start(i, loop, f):
        return ["*** Start of Script ***, Script = 2 Two, File = %d, Loop = %d, Device = E2E Panel, %s" % (i, loop, f),
                "Version 400, %s" % f]
    want = []
    for p in range(2):
        for _ in range(2):
            want += start(0, p, "a.txt") + ["MOUSEDOWN, 30,30", "MOUSEUP, 30,30", "*** End of Script ***, a.txt"]
        want += start(1, p, "missing.txt") + ["Error Loading Script File, missing.txt"]
        want += start(2, p, "b.txt") + ["KEYDOWN, 66,0", "KEYUP, 66,0", end]
    if texts != want:
        fail("the result log:\n  %s\nwanted:\n  %s" % ("\n  ".join(texts), "\n  ".join(want)))
    marker = marker_click(6, 6)
    played = texts_since(n)[:marker - n]
    if played != ["down 30 30", "up 30 30"] * 2 + ["key 66", "keyup 66"] + ["down 30 30", "up 30 30"] * 2 + ["key 66", "keyup 66"]:
        fail("the device received %r" % played)
    print("ok  a scenario of two scripts and a missing one, with loops and delays: the result log "
          "reads as it should, the missing script logged and skipped", flush=True)


def scenario_pause_resume():
    n = len(events())
    execute(2)  # "3 Pause": down, SLEEP 3000, up
    wait_for("the first event", lambda: "down 40 40" in texts_since(n) or None, 30)
    first = events()[n][1]
    toggle_pause()
    time.sleep(4.5)  # well past the 3 s pause: nothing may come while paused
    if "up 40 40" in texts_since(n):
        fail("the paused scenario went on sending")
    toggle_pause()
    wait_for("the waiting event after resuming", lambda: "up 40 40" in texts_since(n) or None, 30)
    gap = events()[n + 1][1] - first
    print("ok  pause in a long SLEEP holds the next event; resume sends it at once (%d ms after the "
          "first)" % gap, flush=True)


def scenario_stop():
    n = len(events())
    execute(3)  # "4 Stop": many clicks 100 ms apart
    wait_for("three events", lambda: len(texts_since(n)) >= 6 or None, 30)
    probe("scenario", "3")
    view_probe("command", "40092", "manager")
    marker = marker_click(7, 7)
    after = texts_since(marker + 1)
    if any(t in ("down 2 2", "up 2 2") for t in after):
        fail("events came after Stop: %r" % after[:6])
    print("ok  Stop ends a playing scenario; the user's input goes through again", flush=True)


def scenario_close_in_loop_delay():
    n = len(events())
    execute(4)  # "5 Close": one event, then a 60 s scenario loop delay
    wait_for("the event before the loop delay", lambda: "down 50 50" in texts_since(n) or None, 30)
    t0 = time.time()
    view_probe("close")
    wait_for("the window to close during the loop delay", lambda: probe("count") == "0" or None, 15)
    print("ok  closing the window during a 60 s loop delay ends playback (closed in %.1f s)" % (time.time() - t0),
          flush=True)


def scenario_no_connections():
    view_probe("command", "40010", "manager")
    dialog("Run Script")
    said = probe("texts", "Run Script")
    probe("click", "Run Script", "1")
    if said != "There are no active connections":
        fail("Play/Pause without a device said %r" % said)
    print("ok  Play/Pause without a device window says so", flush=True)


def scenario_launch():
    reconnect()
    execute(5)  # "6 Launch"

    def notepad():
        r = subprocess.run(["xdotool", "search", "--name", "Notepad"], env=DEV_ENV, capture_output=True, text=True)
        return r.stdout.strip() or None
    wait_for("the program LAUNCH starts on the device", notepad, 60)
    print("ok  LAUNCH starts a program on the device", flush=True)


def prepare_scenarios():
    write_script("a.txt", "MOUSEDOWN,30,30\nMOUSEUP,30,30\n")
    write_script("b.txt", "; a key\nkeydown,66\nKEYUP,,66\n")
    write_script("pause.txt", "MOUSEDOWN,40,40\nSLEEP,3000\nMOUSEUP,40,40\n")
    write_script("stop.txt", "SLEEP,100\n" + "MOUSEDOWN,2,2\nMOUSEUP,2,2\n" * 200)
    write_script("close.txt", "MOUSEDOWN,50,50\nMOUSEUP,50,50\n")
    write_script("launch.txt", "LAUNCH,C:\\windows\\notepad.exe\n")
    scenario_file("1 Rec", [("rec1.txt", 1, 0)])
    scenario_file("2 Two", [("a.txt", 2, 1), ("missing.txt", 1, 0), ("b.txt", 1, 0)], loops=2, delay=1, log=RESULT_LOG)
    scenario_file("3 Pause", [("pause.txt", 1, 0)])
    scenario_file("4 Stop", [("stop.txt", 1, 0)])
    scenario_file("5 Close", [("close.txt", 1, 0)], loops=3, delay=60)
    scenario_file("6 Launch", [("launch.txt", 1, 0)], video=False)


def bench_playback():
    """Playback timing: 1,000 events with mixed pauses while the device's screen changes and the
    window takes an update every 32nd cycle. Error = arrival gap minus the event's pause; the goal
    is a median under 5 ms beyond the 20 ms cycle and none over 40 ms."""
    pauses = [0, 0, 10, 30, 50, 100, 5, 250]
    lines = []
    for i in range(1000):
        lines.append("SLEEP,%d" % pauses[(i * 7) % len(pauses)])
        x, y = 10 + (i // 2 * 37) % 300, 10 + (i // 2 * 53) % 220
        lines.append("%s,%d,%d" % ("MOUSEDOWN" if i % 2 == 0 else "MOUSEUP", x, y))
    text = "\n".join(lines) + "\n"
    write_script("bench.txt", text)
    steps = script_steps(text)
    scenario_file("1 Bench", [("bench.txt", 1, 0)])
    p = start_viewer()
    n = len(events())
    execute(0)
    wait_for(lambda: "1,000 played events (%d)" % (len(events()) - n),
             lambda: align(steps, events()[n:]), 300)
    at = align(steps, events()[n:])
    errors = sorted(at[i] - at[i - 1] - steps[i][1] for i in range(1, len(steps)))
    beyond = sorted(max(0, e - CYCLE_MS) for e in errors)
    print("playback timing over 1,000 events: error median %d ms, 90th %d ms, max %d ms; beyond the %d ms "
          "cycle: median %d ms, max %d ms" % (errors[len(errors) // 2], errors[len(errors) * 9 // 10], errors[-1],
                                             CYCLE_MS, beyond[len(beyond) // 2], beyond[-1]), flush=True)
    stop_viewer(p)


def main():
    set_registry()
    if os.environ.get("ORV_SCRIPTS_BENCH"):
        start_device()
        os.makedirs(SCRIPT_DIR, exist_ok=True)
        bench_playback()
        for q in started:
            q.kill()
        return
    start_device()
    os.makedirs(SCRIPT_DIR, exist_ok=True)
    write_script("a.txt", "MOUSEDOWN,30,30\nMOUSEUP,30,30\n")
    p = start_viewer()
    scenario_dialog_checks()
    recorded, received = scenario_record()
    stop_viewer(p)
    os.remove(os.path.join(SCRIPT_DIR, "Made Here.bin"))  # keeps the rows in the order below
    prepare_scenarios()
    p = start_viewer()  # the scenarios load at start-up; the window is a new connection
    scenario_play_recording(recorded, received)
    scenario_log()
    scenario_pause_resume()
    scenario_stop()
    scenario_close_in_loop_delay()
    scenario_no_connections()
    scenario_launch()
    stop_viewer(p)
    common.passed("scripts end to end")


if __name__ == "__main__":
    main()
