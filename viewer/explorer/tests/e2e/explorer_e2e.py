#!/usr/bin/env python3
"""The file explorer end to end (started by run_explorer_e2e.sh, which prepares displays and
prefixes). The device's C: drive and the PC's C: drive are folders of this run, so every check
reads the files themselves. Each scenario prints one line; the first failure stops the run.
"""
import hashlib
import os
import struct
import subprocess
import time

from e2e import common
from e2e.common import fail, shot, single_click_pause, started, wait_for, wine
from e2e.viewer import DBIN, DEV_ENV, DEV_PREFIX, KEY, RUN, VBIN, VIEW_ENV, VIEW_PREFIX
DEV_C = os.path.join(DEV_PREFIX, "drive_c")
PC_C = os.path.join(VIEW_PREFIX, "drive_c")
DEV = os.path.join(DEV_C, "orvdev")  # the device's \orvdev
PC = os.path.join(PC_C, "orvpc")     # the PC's C:\orvpc
WM_COMMAND = 0x111
IDYES, IDOK, IDCANCEL = 6, 1, 2
BIG = 16 * 1024 * 1024


USB = os.environ.get("ORV_EXPLORER_LINK") == "usb"


def probe(*args):
    r = wine([os.path.join(VBIN, "orv_explorer_probe.exe")] + [str(a) for a in args], VIEW_ENV, timeout=30)
    return r.stdout.rstrip("\r\n") if r.returncode == 0 else None


def xdotool(*args):
    subprocess.run(["xdotool"] + [str(a) for a in args], env=VIEW_ENV, check=True, timeout=30)


# ---- files --------------------------------------------------------------------------------------

def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def text_bytes(n):
    line = b"the quick brown fox jumps over the lazy dog 0123456789\r\n"
    return (line * (n // len(line) + 1))[:n]


def same_files(pairs, what):
    for a, b in pairs:
        if not os.path.isfile(b):
            fail("%s: %s is missing" % (what, b))
        if digest(a) != digest(b):
            fail("%s: %s differs from %s" % (what, b, a))


# ---- the explorer -------------------------------------------------------------------------------

def rows(side):
    out = probe("items", side)
    if out is None:
        return None
    return [line.split("\t") for line in out.splitlines() if line]


def names(side):
    r = rows(side)
    return [x[0] for x in r] if r is not None else []


def wait_names(side, want, absent=(), what=""):
    def ok():
        got = names(side)
        return all(n in got for n in want) and not any(n in got for n in absent) or None
    wait_for("%s pane to show %s without %s %s (it shows %r)" % (side, want, list(absent), what, names(side)),
             ok, 30)


def point(side, name):
    p = wait_for("%r in the %s pane" % (name, side), lambda: probe("point", side, name), 30)
    return p.split()


def click_item(side, name, button=1):
    # A row clicked, the list refilled, and the row now under the pointer clicked: two single
    # clicks, as a user's would be.
    x, y = point(side, name)
    single_click_pause(x, y)
    xdotool("mousemove", x, y, "click", button)


def double_click(side, name):
    x, y = point(side, name)
    xdotool("mousemove", x, y, "click", "--repeat", "2", "--delay", "60", "1")


def click_control(ident):
    x, y = wait_for("control %d" % ident, lambda: probe("control", ident), 30).split()
    single_click_pause(x, y)
    xdotool("mousemove", x, y, "click", "1")


def command(ident):
    probe("post", WM_COMMAND, ident)


def select(side, *items):
    # A pane may be refilling (a job's end refreshes both): a user waits for the names too.
    wait_for("%r selected in the %s pane" % (items, side), lambda: probe("select", side, *items) is not None, 15, 0.5)


def answer(title, button):
    wait_for("the %r box" % title, lambda: probe("dialog", title) is not None, 30)
    probe("click", title, button)
    wait_for("the %r box to close" % title, lambda: probe("dialog", title) is None, 30)


def transfer_over(what, side=None, want=(), failures_expected=False):
    """Waits for a job's end: its failure list when one is expected (answered), otherwise the
    refilled pane that follows the job; then no progress dialog and no failure list are left."""
    if failures_expected:
        answer("File Transfer", IDOK)
    else:
        wait_names(side, list(want), what="after " + what)
    wait_for("the progress dialog of " + what + " to close",
             lambda: probe("dialog", "File Xfer Status") is None, 300, 0.3)
    if probe("dialog", "File Transfer") is not None:
        fail("%s reported failed files: %s" % (what, probe("dialog", "File Transfer")))


# ---- set-up -------------------------------------------------------------------------------------

def make_files():
    write(os.path.join(PC, "up1.txt"), text_bytes(300000))
    write(os.path.join(PC, "up2.bin"), os.urandom(70000))
    write(os.path.join(PC, "empty.txt"), b"")
    write(os.path.join(PC, "exact.bin"), os.urandom(32768))
    write(os.path.join(PC, "ptree", "top.txt"), text_bytes(5000))
    write(os.path.join(PC, "ptree", "sub", "leaf.bin"), os.urandom(40000))
    os.makedirs(os.path.join(PC, "back"), exist_ok=True)
    write(os.path.join(DEV, "zeta.txt"), b"z" * 10)
    write(os.path.join(DEV, "alpha.bin"), os.urandom(5000))
    write(os.path.join(DEV, "report2.txt"), text_bytes(100))
    write(os.path.join(DEV, "report1.txt"), text_bytes(3000))
    write(os.path.join(DEV, "dtree", "inner", "deep.bin"), os.urandom(66000))
    write(os.path.join(DEV, "dtree", "note.txt"), text_bytes(10))
    write(os.path.join(DEV, ".hidden", "x.txt"), b"x")


def definition(name, address=0x7F000001):
    # WAN to the device's address, opened at start; or USB (Auto Discovery), which a user connects
    # from the manager (the search runs then).
    words = [2 if USB else 4, 0, 0, 1, 0 if USB else address, 0, 0, 1, 0 if USB else 1, 0, 18, 0, 0, 0,
             0x00FFFFFF]
    raw = struct.pack("<15I", *words) + bytes(12)
    n = name.encode()[:63]
    return raw + n + bytes(64 - len(n))


def start_device():
    values = {"CommType": 1, "ComPort": 21} if USB else {"CommType": 2}
    values["DeviceName"] = "E2E Files"
    # Started in C:\ of the device's prefix, so the device's root folder is that drive.
    common.start_device(DEV_ENV, DBIN, KEY, values, cwd=DEV_C, wait=not USB)
    if USB:
        # The server opens its port on its first timer ticks; a USB search before that finds
        # nothing (the viewer then says so and the user connects again: see start_viewer).
        time.sleep(5)


def start_viewer():
    reg = os.path.join(RUN, "defs.reg")
    with open(reg, "w") as f:
        f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\NORVAX\\Orvane]\n\"ConnTypes\"=dword:00000001\n"
                "\"ConnData\"=hex:%s\n" % ",".join("%02x" % b for b in definition("Files")))
    win_path = subprocess.run(["winepath", "-w", reg], env=VIEW_ENV, capture_output=True, text=True).stdout.strip()
    wine(["regedit", "/S", win_path], VIEW_ENV, check=True)
    p = subprocess.Popen(["wine64", os.path.join(VBIN, "orv_view.exe")], env=VIEW_ENV,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(p)
    if USB:
        wait_for("the connection manager", lambda: probe("manager-command", 0) is not None, 60)

        def usb_window():
            if probe("device-command", 0) is not None:
                return True
            if probe("dialog", "USB Auto Discovery") is not None:  # searched before the port opened
                probe("click", "USB Auto Discovery", 1)
                return None
            if probe("dialog", "USB (Auto Discovery)") is None:
                xdotool("mousemove", "40", "87", "click", "1")  # the definition's row
                time.sleep(0.3)
                probe("manager-command", 40026)  # Connect
            return None
        wait_for("the device window over USB", usb_window, 120, every=3)
        return p
    wait_for("the device window", lambda: probe("device-command", 0) is not None, 90)
    return p


# ---- scenarios ----------------------------------------------------------------------------------

def scenario_browse():
    probe("device-command", 40038)  # File Explorer
    wait_for("the explorer window", lambda: probe("count") and probe("count").split()[0] == "1", 60)
    wait_names("pc", ["C:\\"], what="(the drive list)")
    wait_names("dev", ["orvdev"], what="(the device's root)")
    probe("device-command", 40038)  # a second command brings the same window forward
    if probe("count").split()[0] != "1":
        fail("a second File Explorer command opened another window")

    double_click("pc", "C:\\")
    wait_names("pc", ["orvpc"], ["C:\\"])
    # Enter opens the selected folder as a double click does.
    click_item("pc", "orvpc")
    xdotool("key", "Return")
    wait_names("pc", ["up1.txt", "ptree", "back", "exact.bin"], what="(Enter on orvpc)")
    by_name = {r[0]: r for r in rows("pc")}
    if by_name["exact.bin"][1] != "32.0K" or by_name["up1.txt"][1] != "292.9K" or not by_name["up1.txt"][2]:
        fail("PC sizes and dates: %r" % by_name)

    double_click("dev", "orvdev")
    wait_names("dev", ["zeta.txt", "dtree", "report1.txt"], [".hidden"])
    by_name = {r[0]: r for r in rows("dev")}
    if by_name["zeta.txt"][1] != "10B" or len(by_name["zeta.txt"][2]) != 8:
        fail("device size and date texts: %r" % by_name["zeta.txt"])

    click_control(40079)  # device up button: back to the root
    wait_names("dev", ["orvdev"], ["zeta.txt"])
    double_click("dev", "orvdev")
    wait_names("dev", ["zeta.txt"])

    # PC path menu from C:\orvpc: My Computer, C:\, * orvpc; the second entry is the drive root.
    click_control(40049)
    time.sleep(0.5)  # the menu is up once its window maps; keys before that would go to the list
    xdotool("key", "Down", "Down", "Return")
    wait_names("pc", ["orvpc"], ["up1.txt"], "(the path menu's C:\\)")
    click_control(40048)  # PC up button from the drive root: the drive list
    wait_names("pc", ["C:\\"], ["orvpc"])
    double_click("pc", "C:\\")
    double_click("pc", "orvpc")
    wait_names("pc", ["up1.txt"])
    print("ok  browse both sides: drive list, folders by double click, up buttons, path menu, texts",
          flush=True)


def scenario_sort():
    def order(side):
        return [n for n in names(side)]
    # A click on the Size column's header sorts by size, as the sort menu's Size does.
    x, y = probe("header", "pc", "1").split()
    xdotool("mousemove", x, y, "click", "1")
    wait_for("the size order", lambda: order("pc")[:4] == ["back", "ptree", "empty.txt", "exact.bin"] or None, 30)
    dev = order("dev")
    if dev[:1] != ["dtree"] or dev[1:5] != ["zeta.txt", "report2.txt", "report1.txt", "alpha.bin"]:
        fail("device pane by size: %r" % dev)
    probe("post", 7203)  # Type: .bin before .txt, then the whole name
    wait_for("the type order", lambda: order("dev")[1:] == ["alpha.bin", "report1.txt", "report2.txt", "zeta.txt"]
             or None, 30)
    probe("post", 7200)  # Name
    wait_for("the name order", lambda: order("dev")[1:] == ["alpha.bin", "report1.txt", "report2.txt", "zeta.txt"]
             and order("pc")[:2] == ["back", "ptree"] or None, 30)
    print("ok  sort by size, type and name in both panes (names equal in four letters keep their order)",
          flush=True)


def scenario_copy_both_ways():
    # Ctrl+A in a pane selects every item.
    click_item("pc", "up1.txt")
    xdotool("key", "ctrl+a")
    wait_for("every PC item selected (%r)" % rows("pc"), lambda: all(r[3] == "1" for r in rows("pc")) or None, 30)
    select("pc", "up1.txt", "up2.bin", "empty.txt", "exact.bin", "ptree")
    click_control(40039)  # gutter: Copy To Device
    transfer_over("the upload", "dev", ["up1.txt", "up2.bin", "ptree", "empty.txt", "exact.bin"])
    same_files([(os.path.join(PC, n), os.path.join(DEV, n)) for n in ("up1.txt", "up2.bin", "empty.txt", "exact.bin")]
               + [(os.path.join(PC, "ptree", "sub", "leaf.bin"), os.path.join(DEV, "ptree", "sub", "leaf.bin")),
                  (os.path.join(PC, "ptree", "top.txt"), os.path.join(DEV, "ptree", "top.txt"))], "upload")

    double_click("pc", "back")
    wait_names("pc", [], ["up1.txt"])
    select("dev", "zeta.txt", "alpha.bin", "dtree")
    click_control(40040)  # gutter: Copy To PC
    transfer_over("the download", "pc", ["zeta.txt", "alpha.bin", "dtree"])
    back = os.path.join(PC, "back")
    same_files([(os.path.join(DEV, n), os.path.join(back, n)) for n in ("zeta.txt", "alpha.bin")]
               + [(os.path.join(DEV, "dtree", "inner", "deep.bin"), os.path.join(back, "dtree", "inner", "deep.bin")),
                  (os.path.join(DEV, "dtree", "note.txt"), os.path.join(back, "dtree", "note.txt"))], "download")
    print("ok  files and folder trees copied both ways byte for byte", flush=True)


def rename(side, old, new):
    click_item(side, old)
    time.sleep(0.3)
    xdotool("key", "F2")
    time.sleep(0.5)
    xdotool("key", "ctrl+a")
    xdotool("type", "--delay", "30", new)
    xdotool("key", "Return")


def scenario_rename_new_delete():
    back = os.path.join(PC, "back")
    rename("pc", "zeta.txt", "renamed.txt")
    wait_for("the PC rename", lambda: os.path.isfile(os.path.join(back, "renamed.txt"))
             and not os.path.exists(os.path.join(back, "zeta.txt")) or None, 30)
    rename("dev", "alpha.bin", "alpha2.bin")
    wait_for("the device rename", lambda: os.path.isfile(os.path.join(DEV, "alpha2.bin"))
             and not os.path.exists(os.path.join(DEV, "alpha.bin")) or None, 30)
    wait_names("dev", ["alpha2.bin"], ["alpha.bin"])
    # A name the device refuses (an existing file): the message box, and the old name stays.
    rename("dev", "report1.txt", "report2.txt")
    answer("report1.txt", IDOK)
    wait_names("dev", ["report1.txt", "report2.txt"])
    if not os.path.isfile(os.path.join(DEV, "report1.txt")):
        fail("a refused device rename lost the file")

    os.makedirs(os.path.join(back, "New Folder"), exist_ok=True)
    os.makedirs(os.path.join(DEV, "New Folder"), exist_ok=True)
    command(2200)  # F5's refresh: both panes show the folders made behind their backs
    wait_names("pc", ["New Folder"])
    wait_names("dev", ["New Folder"])
    for side, cmd, folder in (("pc", 40041, back), ("dev", 40057, DEV)):
        click_item(side, "New Folder")
        command(cmd)
        wait_for("New Folder(1) on the %s side" % side,
                 lambda: os.path.isdir(os.path.join(folder, "New Folder(1)")) or None, 30)
        time.sleep(0.5)
        xdotool("key", "ctrl+a")
        xdotool("type", "--delay", "30", "made_" + side)
        xdotool("key", "Return")
        wait_for("the new %s folder named" % side, lambda: os.path.isdir(os.path.join(folder, "made_" + side)) or None, 30)
        wait_names(side, ["made_" + side, "New Folder"])

    # Delete: one PC file, a PC folder tree, several device items with a folder tree among them.
    click_item("pc", "renamed.txt")
    xdotool("key", "Delete")
    answer("Delete File(s)", IDYES)
    click_item("pc", "dtree")
    xdotool("key", "Delete")
    answer("Confirm Folder Delete", IDYES)
    wait_for("the PC deletes", lambda: not os.path.exists(os.path.join(back, "renamed.txt"))
             and not os.path.exists(os.path.join(back, "dtree")) or None, 30)
    wait_names("pc", ["alpha.bin"], ["renamed.txt", "dtree"])
    select("dev", "ptree", "up2.bin", "New Folder")
    command(40055)
    answer("Confirm Multiple File Delete", IDYES)
    wait_for("the device deletes", lambda: not any(os.path.exists(os.path.join(DEV, n))
                                                   for n in ("ptree", "up2.bin", "New Folder")) or None, 30)
    wait_names("dev", ["up1.txt"], ["ptree", "up2.bin", "New Folder"])
    print("ok  rename, new folder and delete on both sides (refused rename keeps the name)", flush=True)


def scenario_cancel():
    bigs = ["big%d.bin" % i for i in (1, 2, 3)]
    for n in bigs:
        write(os.path.join(PC, "back", n), os.urandom(BIG))
    probe("post", 0x111, 2200)  # F5's refresh: the new files appear
    wait_names("pc", bigs)
    select("pc", *bigs)
    click_control(40039)
    wait_for("the first big file on the device",
             lambda: os.path.isfile(os.path.join(DEV, "big1.bin")) and os.path.getsize(os.path.join(DEV, "big1.bin")) == BIG
             or None, 300, 0.05)
    shot("transfer-progress")
    probe("click", "File Xfer Status", IDCANCEL)
    # The user's own Cancel: no warning lists the files it stopped.
    transfer_over("the cancelled upload", "dev", ["big1.bin"])
    wait_names("dev", ["big1.bin"], ["big2.bin", "big3.bin"])
    same_files([(os.path.join(PC, "back", "big1.bin"), os.path.join(DEV, "big1.bin"))], "cancelled upload")
    left = sorted(n for n in os.listdir(DEV) if n.startswith("big") or n.startswith("~") or n.endswith(".tmp"))
    if left != ["big1.bin"]:
        fail("a cancelled upload left %r on the device" % left)

    os.makedirs(os.path.join(DEV, "dbig"), exist_ok=True)
    for n in bigs:
        os.replace(os.path.join(PC, "back", n), os.path.join(DEV, "dbig", n))
    probe("post", 0x111, 2200)
    double_click("dev", "dbig")
    wait_names("dev", bigs)
    wait_names("pc", [], bigs)
    select("dev", *bigs)
    click_control(40040)
    target = os.path.join(PC, "back")
    # A download writes its own temporary file and takes the target's name once whole.
    wait_for("the second big file begun on the PC",
             lambda: (os.path.isfile(os.path.join(target, "big1.bin")) and
                      any(n.startswith("~orv") for n in os.listdir(target))) or None, 300, 0.05)
    probe("click", "File Xfer Status", IDCANCEL)
    transfer_over("the cancelled download", "pc", ["big1.bin"])
    wait_names("pc", ["big1.bin"], ["big2.bin", "big3.bin"])
    same_files([(os.path.join(DEV, "dbig", "big1.bin"), os.path.join(target, "big1.bin"))], "cancelled download")
    left = sorted(n for n in os.listdir(target) if n.startswith("big") or n.startswith("~orv"))
    if left != ["big1.bin"]:
        fail("a cancelled download left %r on the PC" % left)
    print("ok  cancel during the second of three files, both ways: the first stays, no partial file", flush=True)


def scenario_refusals():
    """Folders past the limits are refused with the message before anything is created or sent."""
    back = os.path.join(PC, "back")
    deep = os.path.join(back, "deep", *["l%d" % i for i in range(2, 12)])  # 11 levels
    write(os.path.join(deep, "f.txt"), b"deep")
    write(os.path.join(back, "lng", "a" * 120, "b" * 125 + ".txt"), b"long")  # 268 characters
    for i in range(2001):
        write(os.path.join(back, "many", "f%04d.txt" % i), b"")
    command(2200)
    wait_names("pc", ["deep", "lng", "many"])
    for folder, words in (("deep", "more than 10 levels deep"), ("lng", "longer than 255 characters"),
                          ("many", "more than 2000 entries")):
        select("pc", folder)
        click_control(40039)
        wait_for("the refusal of %s" % folder, lambda: probe("dialog", "Copy Refused") is not None, 60)
        text = probe("dialog", "Copy Refused") or ""
        if words not in text or "nothing was copied" not in text:
            fail("refusal of %s reads %r" % (folder, text))
        answer("Copy Refused", IDOK)
        if os.path.exists(os.path.join(DEV, folder)):
            fail("the refused copy of %s touched the device" % folder)
    print("ok  too deep, too long and too full folders refused with the message, the device untouched",
          flush=True)


def scenario_gutter_tools():
    """The forked arrow refreshes both panes, the red cross deletes in the pane used last, the
    wrench shows the device's information."""
    write(os.path.join(DEV, "behind.txt"), b"made on the device")
    write(os.path.join(PC, "back", "pcbehind.txt"), b"made on the PC")
    click_control(40043)
    wait_names("dev", ["behind.txt"])
    wait_names("pc", ["pcbehind.txt"])
    click_item("dev", "behind.txt")
    click_control(40046)
    answer("Delete File(s)", IDYES)
    wait_for("the red cross's delete on the device",
             lambda: not os.path.exists(os.path.join(DEV, "behind.txt")) or None, 30)
    if not os.path.exists(os.path.join(PC, "back", "pcbehind.txt")):
        fail("the red cross deleted in the PC pane, which was not the one used last")
    click_control(40045)
    wait_for("Device Information from the wrench",
             lambda: ", build " in (probe("dialog", "Device Information") or "") or None, 30)
    probe("click", "Device Information", IDCANCEL)
    wait_for("Device Information to close", lambda: probe("dialog", "Device Information") is None, 30)
    print("ok  gutter: refresh both panes, delete in the pane used last, device information", flush=True)


def open_explorer_at(pc_parts, dev_parts):
    probe("device-command", 40038)
    wait_for("the explorer window", lambda: probe("count") and probe("count").split()[0] == "1", 60)
    wait_names("pc", ["C:\\"])
    for name in pc_parts:
        double_click("pc", name)
        wait_names("pc", [], [name])
    wait_names("dev", ["orvdev"])
    for name in dev_parts:
        double_click("dev", name)
        wait_names("dev", [], [name])


def scenario_link_drop(p):
    """The device goes away in the middle of a download: the user is told the file did not arrive,
    its partial copy is gone and the viewer goes on; then the device and the viewer start again."""
    target = os.path.join(PC, "back", "big2.bin")
    if os.path.exists(target):
        os.remove(target)
    select("dev", "big2.bin")
    click_control(40040)
    wait_for("the download begun on the PC",
             lambda: any(n.startswith("~orv") for n in os.listdir(os.path.dirname(target))) or None, 300, 0.05)
    started[0].kill()  # the device server dies mid-job
    started[0].wait()
    wait_for("the lost-link report", lambda: probe("dialog", "File Transfer") is not None, 60)
    text = probe("dialog", "File Transfer") or ""
    if "big2.bin" not in text or "connection was lost" not in text:
        fail("the lost-link report reads %r" % text)
    answer("File Transfer", IDOK)
    if os.path.exists(target) or any(n.startswith("~orv") for n in os.listdir(os.path.dirname(target))):
        fail("the cut download left its partial file")
    if p.poll() is not None:
        fail("the viewer ended when the device dropped the link")
    print("ok  a device dropping the link mid-download: reported, no partial file, the viewer stays",
          flush=True)
    p.kill()
    p.wait()
    started.remove(started[0])
    start_device()
    p = start_viewer()
    open_explorer_at(["C:\\", "orvpc", "back"], ["orvdev", "dbig"])
    return p


def scenario_folder_chooser():
    probe("manager-command", 40008)  # Default Settings
    wait_for("the Default Settings dialog", lambda: probe("dialog", "Default Settings") is not None, 30)
    probe("click", "Default Settings", 1030)  # its folder button
    wait_for("the Select Directory dialog", lambda: probe("dialog", "Select Directory") is not None, 30)
    # It starts at the script folder; its path menu's top entry is the drive list.
    x, y = probe("dlgpoint", "Select Directory", 1030).split()
    xdotool("mousemove", x, y, "click", "1")
    time.sleep(0.5)
    xdotool("key", "Down", "Return")
    wait_names("chooser", ["C:\\"])
    click_item("chooser", "C:\\")
    wait_names("chooser", ["orvpc"])
    click_item("chooser", "orvpc")
    wait_names("chooser", ["back", "ptree"], ["up1.txt"], "(folders only)")
    probe("click", "Select Directory", IDOK)
    wait_for("the chosen folder in the settings",
             lambda: "C:\\orvpc" in (probe("dialog", "Default Settings") or "").splitlines() or None, 30)
    probe("click", "Default Settings", IDCANCEL)
    print("ok  the Select Directory chooser returns the folder shown last", flush=True)


def scenario_close_during_job(p):
    write(os.path.join(PC, "back", "last.bin"), os.urandom(BIG))
    probe("post", 0x111, 2200)
    wait_names("pc", ["last.bin"])
    select("pc", "last.bin")
    command(40039)  # Copy To Device
    wait_for("the progress dialog", lambda: probe("dialog", "File Xfer Status") is not None, 30)
    probe("device-command", 40047)  # the device window's Exit
    wait_for("the explorer to go with its device window",
             lambda: probe("count") and probe("count").split()[0] == "0", 60)
    if p.poll() is not None:
        fail("the viewer ended when its device window closed during a job")
    # Neither the temporary file nor the empty target the upload made may stay behind.
    def no_partial():
        return not [n for n in os.listdir(os.path.join(DEV, "dbig")) if n.startswith("last")] or None
    wait_for(lambda: "no partial file on the device (%r)" % os.listdir(os.path.join(DEV, "dbig")),
             no_partial, 15)
    print("ok  closing the device window during a job ends it; the viewer stays", flush=True)


def main():
    make_files()
    start_device()
    p = start_viewer()
    scenario_browse()
    if USB:
        # The same copies with raw chunks over the USB serial pair; the rest does not depend on
        # the link.
        scenario_copy_both_ways()
        common.passed("explorer end to end over USB")
        return
    scenario_sort()
    scenario_copy_both_ways()
    scenario_refusals()
    scenario_gutter_tools()
    scenario_rename_new_delete()
    scenario_cancel()
    p = scenario_link_drop(p)
    scenario_close_during_job(p)
    scenario_folder_chooser()
    p = scenario_hostile_names(p)
    scenario_delete_links()
    common.passed("explorer end to end")



def scenario_hostile_names(p):
    """A device folder whose names would reach outside the PC folder, open a PC device or name
    another file: the fullwidth reverse solidi never reach the viewer as backslashes, the names
    the PC refuses are listed as refused, the rest arrives, and nothing is written outside."""
    chosen = os.path.join(PC, "back", "h1", "h2")
    os.makedirs(chosen, exist_ok=True)
    tree = os.path.join(DEV, "dhostile")
    write(os.path.join(tree, "..\uff3c..\uff3cfw.txt"), b"escaped")
    write(os.path.join(tree, "NUL.txt"), b"null device")
    write(os.path.join(tree, "COM\u00b9.log"), b"port")
    write(os.path.join(tree, "ok.txt"), b"fine")
    write(os.path.join(tree, "sub", "inner.txt"), text_bytes(40000))
    # A fresh viewer: the device window closed with the job before.
    p.kill()
    p.wait()
    started.remove(p)
    p = start_viewer()
    open_explorer_at(["C:\\", "orvpc", "back", "h1", "h2"], ["orvdev"])
    select("dev", "dhostile")
    click_control(40040)  # Copy To PC

    def failure_list():
        # Read as bytes: the list holds the device's ANSI names (COM¹ is the byte 0xB9).
        r = subprocess.run(["wine64", os.path.join(VBIN, "orv_explorer_probe.exe"), "dialog", "File Transfer"],
                           env=VIEW_ENV, capture_output=True, timeout=30)
        return r.stdout.decode("cp1252", "replace").rstrip("\r\n") if r.returncode == 0 else None
    wait_for("the failure list of the hostile copy", lambda: failure_list() is not None, 120)
    text = failure_list() or ""
    for name in ("NUL.txt", "COM\u00b9.log"):
        if not any(name in line and "refused" in line for line in text.splitlines()):
            fail("%s is not listed as refused in %r" % (name, text))
    if "fw.txt" in text or "ok.txt" in text or "inner.txt" in text:
        fail("the failure list of the hostile copy reads %r" % text)
    probe("click", "File Transfer", IDOK)
    wait_for("the failure list to close", lambda: failure_list() is None, 30)
    wait_for("the progress dialog of the hostile copy to close",
             lambda: probe("dialog", "File Xfer Status") is None, 300, 0.3)
    got = os.path.join(chosen, "dhostile")
    same_files([(os.path.join(tree, "ok.txt"), os.path.join(got, "ok.txt")),
                (os.path.join(tree, "sub", "inner.txt"), os.path.join(got, "sub", "inner.txt"))], "hostile copy")
    written = sorted(os.path.relpath(os.path.join(d, n), chosen) for d, _, files in os.walk(chosen) for n in files)
    if written != [os.path.join("dhostile", "ok.txt"), os.path.join("dhostile", "sub", "inner.txt")]:
        fail("the hostile copy wrote %r" % written)
    outside = [os.path.join(d, n) for d, _, files in os.walk(PC_C) for n in files if n.endswith("fw.txt")]
    if outside:
        fail("a device name reached outside the chosen folder: %r" % outside)
    print("ok  hostile device names: none reaches outside the chosen folder, refused ones are listed",
          flush=True)
    return p


def scenario_delete_links():
    """The PC pane's folder delete removes a link to a folder elsewhere (a symbolic link, which Wine
    shows as a reparse point) itself and never enters it: what it points at keeps every file.
    Under Wine removing the link itself is not possible (RemoveDirectory follows it and finds the
    folder full), so the delete may be reported as incomplete; on Windows the link goes."""
    here = os.path.join(PC, "back", "h1", "h2")
    elsewhere = [os.path.join(PC, "back", "kept%d" % i) for i in (1, 2)]
    for i, folder in enumerate(elsewhere):
        write(os.path.join(folder, "keep%d.txt" % (i + 1)), b"keep")
    write(os.path.join(here, "victim", "plain.txt"), b"goes")
    os.symlink(elsewhere[0], os.path.join(here, "victim", "dirlink"))
    os.symlink(elsewhere[1], os.path.join(here, "toplink"))
    command(2200)  # refresh
    wait_names("pc", ["victim", "toplink"])
    select("pc", "victim", "toplink")
    command(40025)  # Delete (PC)
    answer("Confirm Multiple File Delete", IDYES)
    wait_for("the PC delete", lambda: (not os.path.exists(os.path.join(here, "victim", "plain.txt")) and
                                       (probe("dialog", "Delete File(s)") is not None or
                                        not os.path.lexists(os.path.join(here, "toplink")))) or None, 30)
    if probe("dialog", "Delete File(s)") is not None:
        answer("Delete File(s)", IDOK)
    for i, folder in enumerate(elsewhere):
        if not os.path.isfile(os.path.join(folder, "keep%d.txt" % (i + 1))):
            fail("the delete went through a link into %s (it holds %r)" %
                 (folder, os.listdir(folder) if os.path.isdir(folder) else None))
    print("ok  deleting PC folders never enters a link: the folders it points at keep their files", flush=True)


if __name__ == "__main__":
    main()
