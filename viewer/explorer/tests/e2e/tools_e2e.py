#!/usr/bin/env python3
"""Device Information and Process Info end to end (started by run_tools_e2e.sh).

Uses the viewer harness (e2e.viewer) for the device, the viewer and its probe; reads the dialogs
with orv_tools_probe.exe and drives them with xdotool. Each scenario prints one line; the first
failure stops the run with its reason.
"""
import json
import os
import subprocess

from e2e import common
from e2e import viewer as v

ORV = os.environ["ORV_NATIVE"]
INFO_TITLE = "Device Information"
PROCESS_TITLE = "Process Info"
# Control numbers of the dialogs (viewer/res/explorer_ids.h).
INFO_IDS = {2300: "device_id", 2301: "video_size", 2302: "video_depth", 2303: "primary",
            2304: "backup", 2305: "os", 2306: "cpu", 2307: "load", 2308: "program_total",
            2309: "program_in_use", 2310: "program_free", 2311: "storage_total",
            2312: "storage_in_use", 2313: "storage_free"}
REFRESH, ACTIVATE, KILL, CANCEL = 2321, 2322, 2323, 2
PROCESSORS = {386: "Intel 386", 486: "Intel 486", 586: "Intel Pentium", 686: "Intel Pentium II",
              2577: "Intel StrongARM/XScale", 4000: "MIPS R4000", 8664: "x64 (AMD64)"}


def tools_probe(*args, device=False):
    exe = os.path.join(v.DBIN if device else v.VBIN, "orv_tools_probe.exe")
    r = common.wine([exe] + list(args), v.DEV_ENV if device else v.VIEW_ENV, timeout=30)
    return r.stdout if r.returncode == 0 else None


SATURATED = 0xFFFFFFFF  # a figure beyond 32 bits arrives as this


def megabytes(n):
    if n == SATURATED:
        return "more than 4 GB"
    return "%d.%02d MB" % (n // 1048576, min((n % 1048576) // 10485, 99))


def server_figures():
    """The server's own figures, read by orv before the viewer takes the device."""
    r = subprocess.run([ORV, "-d", "127.0.0.1", "--json", "info"], capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        common.fail("orv info: exit %d %s" % (r.returncode, r.stderr))
    return json.loads(r.stdout)


def dialog_texts(title):
    out = tools_probe("texts", title)
    if out is None:
        return None
    texts = {}
    for line in out.splitlines():
        num, _, text = line.partition("\t")
        texts[int(num)] = text
    return texts


def click(point):
    x, y = point.split()
    v.xdotool("mousemove", x, y, "click", "1")


def scenario_device_information(figures):
    v.probe("command", "40065")
    texts = common.wait_for("the Device Information dialog with the device's figures",
                       lambda: (lambda t: t if t and t.get(2305) else None)(dialog_texts(INFO_TITLE)), 30)
    got = {name: texts.get(num) for num, name in INFO_IDS.items()}
    major, minor, build = figures["os_version"].split(".")
    cpu = PROCESSORS.get(figures["processor_type"], "Unknown (%d)" % figures["processor_type"])
    want = {
        "device_id": "E2E Panel",
        "video_size": "320 x 240",
        "video_depth": "16 (65536 colors)",
        # The server here runs on a desktop Windows (Wine), and says so.
        "os": "Windows %s.%s, build %s" % (major, minor, build),
        "cpu": cpu,
        "program_total": megabytes(figures["memory_total"]),
        "storage_total": megabytes(figures["store_size"]),
    }
    for key, text in want.items():
        if got[key] != text:
            common.fail("Device Information %s reads %r, the device says %r" % (key, got[key], text))
    for key in ("primary", "backup"):
        if not (got[key].startswith("Unavailable") or got[key].rstrip(")").split("%")[0].isdigit()):
            common.fail("battery line %s reads %r" % (key, got[key]))
    saturated = {"program": figures["memory_total"] == SATURATED, "storage": figures["store_size"] == SATURATED}
    for key in ("program_in_use", "program_free", "storage_in_use", "storage_free"):
        part = key.split("_")[0]
        if key.endswith("in_use") and saturated[part]:
            if got[key] != "Unavailable":
                common.fail("memory figure %s reads %r beside a total beyond 32 bits" % (key, got[key]))
        elif not (got[key].endswith(" MB") or got[key] == "more than 4 GB"):
            common.fail("memory figure %s reads %r" % (key, got[key]))
    if not got["load"].endswith("%"):
        common.fail("memory utilization reads %r" % got["load"])
    # Cancel through the dialog's button, as a user closes it.
    click(tools_probe("control-point", INFO_TITLE, str(CANCEL)))
    common.wait_for("Device Information to close", lambda: dialog_texts(INFO_TITLE) is None, 30)
    print("ok  Device Information shows the server's own figures and closes on Cancel", flush=True)


def listed():
    out = tools_probe("items")
    return None if out is None else [tuple(line.split("\t", 2)) for line in out.splitlines()]


def target_row():
    rows = listed() or []
    for i, (process, window, _) in enumerate(rows):
        if process.lower() == "orv_tool_target.exe":
            return i, window
    return None


def device_front():
    out = tools_probe("foreground", device=True)
    return out.strip() if out else None


def scenario_process_info():
    target = subprocess.Popen(["wine64", os.path.join(v.DBIN, "orv_tool_target.exe")], env=v.DEV_ENV,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    common.started.append(target)
    common.wait_for("the target's window on the device", lambda: device_front() == "Tools Target" or None, 60)
    v.probe("command", "40086")
    common.wait_for("Process Info with programs listed", lambda: listed() or None, 30)
    row = target_row()
    if not row:
        common.fail("Process Info does not list the program started on the device: %r" % listed())
    if row[1] != "Tools Target":
        common.fail("its Window column reads %r" % row[1])
    common.shot("process-info")
    pids = [pid for _, _, pid in listed()]
    if not all(p.isdigit() and p != "0" for p in pids) or len(set(pids)) != len(pids):
        common.fail("the PID column does not tell the programs apart: %r" % pids)
    if not any(window == "<none>" for _, window, _ in listed()):
        common.fail("no program without a window shows <none>: %r" % listed())
    print("ok  Process Info lists the program started on the device with its window title", flush=True)

    # Another window in front, then Activate brings the target back.
    tools_probe("front", "Input log", device=True)
    common.wait_for("the input screen in front", lambda: device_front() == "Input log" or None, 30)
    click(tools_probe("item-point", str(row[0])))
    click(tools_probe("control-point", PROCESS_TITLE, str(ACTIVATE)))
    common.wait_for("the target in front after Activate", lambda: device_front() == "Tools Target" or None, 30)
    print("ok  Activate brings the selected program's window to the front on the device", flush=True)

    row = target_row()
    click(tools_probe("item-point", str(row[0])))
    click(tools_probe("control-point", PROCESS_TITLE, str(KILL)))
    common.wait_for("the target to end after Kill", lambda: target.poll() is not None or None, 30)
    common.started.remove(target)

    def gone():
        if target_row() is None:
            return True
        # Kill refreshes at once; a device still ending the program shows it in that list.
        click(tools_probe("control-point", PROCESS_TITLE, str(REFRESH)))
        return None
    common.wait_for("the list without the ended program", gone, 30, every=1.0)
    click(tools_probe("control-point", PROCESS_TITLE, str(CANCEL)))
    common.wait_for("Process Info to close", lambda: listed() is None, 30)
    print("ok  Kill ends the selected program and the refreshed list no longer shows it", flush=True)


def main():
    v.start_device()
    figures = server_figures()
    v.reg_clear()
    v.reg_dword("ConnTypes", 1)
    v.reg_binary("ConnData", v.definition("Tools", scale=1, refresh=10))
    p = v.start_viewer()
    common.wait_for("the device window", v.device_rect, 90)
    scenario_device_information(figures)
    scenario_process_info()
    v.stop_viewer(p)
    common.passed("device tools end to end")


if __name__ == "__main__":
    main()
