// USB discovery ("USBCONNECT", "USB (Auto Discovery)"): probes the USB serial ports 1 to 32 with a
// handshake each, lists the devices that answer (name and port) as they answer and connects the
// chosen ones. One device found connects at once; none is reported and the dialog ends. Each
// probe and each connect runs on a worker (handshake_run_win.h), one at a time, while the dialog
// keeps answering: Cancel ends the run under way. A probe's handshake leaves nothing behind: its
// frame bitmaps are freed, its port closed and its slot given back.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
#include "viewer/res/app_messages.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/handshake_run_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using client::kFirstUsbPort;
using client::kLastUsbPort;
using client::LinkKind;

constexpr DWORD kQuietMs = 100;

struct UsbDiscovery {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    HWND list = nullptr;
    bool opened = false;
    uint32_t next_port = kFirstUsbPort; // the next port to probe; past the last when done
    bool probing = true;
    bool connected = false;       // a chosen device connected: the dialog ends after the last one
    std::vector<uint32_t> chosen; // ports still to connect, in list order
    HandshakeRunPtr run;          // the probe or connect under way
    uint32_t port = 0;            // its port
    uint32_t slot = 0;            // its slot
    uint32_t next_number = 0;
};

// A USB port keeps what a device sent to a viewer that has gone (the rest of a frame, say); a
// handshake that read it would take the device for a stranger.
void drop_stale_bytes(orv::session::Link& link) {
    link.discard_pending(kQuietMs);
}

// Opens `port` in a slot of its own and starts its handshake; false when the port does not open.
bool start_run(UsbDiscovery& u, HWND dialog, uint32_t port) {
    ViewerProgram& program = *u.program;
    auto& p = *program.session;
    const auto slot = prepare_slot(program, u.index);
    if (!slot) return false;
    auto& link = p.links[*slot];
    auto& rec = p.slots.record(*slot);
    rec.port = port;
    if (link.open(LinkKind::usb, port, 0, p.activesync)) {
        drop_stale_bytes(link);
        link.set_counters(&rec.counters);
        rec.link = link.link_word();
        u.run = start_handshake_run(program, dialog, *slot, ++u.next_number, false);
        if (u.run) {
            u.port = port;
            u.slot = *slot;
            return true;
        }
    }
    link.close();
    p.slots.abandon(*slot);
    return false;
}

// Probes the next port that opens; when none is left, reports none found, or connects the only one.
void probe_next(UsbDiscovery& u, HWND dialog) {
    while (u.next_port <= kLastUsbPort)
        if (start_run(u, dialog, u.next_port++)) return;
    u.probing = false;
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    const int found = ListView_GetItemCount(u.list);
    if (found == 0) {
        MessageBoxW(dialog, L"No available USB devices found", L"USB Auto Discovery",
                    MB_OK | MB_ICONSTOP);
        EndDialog(dialog, IDCANCEL);
        return;
    }
    if (found == 1) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
}

// A probe's end: the device it found is listed, and nothing of the probe stays.
void on_probed(UsbDiscovery& u, HWND dialog) {
    const HandshakeRunPtr run = std::move(u.run);
    auto& p = *u.program->session;
    if (run->thread) WaitForSingleObject(run->thread.get(), INFINITE); // it has posted: at once
    if (run->connected && run->result && !run->abandoned) {
        orv::session::free_frame_bitmaps(p, u.slot);
        wchar_t text[16];
        swprintf(text, 16, L"%u", u.port);
        add_found_row(u.list, orv::win::to_wide(run->device_name), LPARAM(u.port), text);
    }
    p.links[u.slot].close();
    p.slots.record(u.slot).name[0] = 0;
    p.slots.abandon(u.slot);
    probe_next(u, dialog);
}

// Starts connecting the next chosen port; when none is left the dialog ends if one connected.
void connect_next(UsbDiscovery& u, HWND dialog) {
    while (!u.chosen.empty()) {
        const uint32_t port = u.chosen.front();
        u.chosen.erase(u.chosen.begin());
        u.program->settings.definitions[u.index].port = port;
        if (start_run(u, dialog, port)) return;
        MessageBoxW(dialog, L"Unable to connect to device", L"Connection Failed",
                    MB_OK | MB_ICONSTOP);
    }
    if (u.connected)
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    else
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}

void on_connected(UsbDiscovery& u, HWND dialog) {
    const HandshakeRunPtr run = std::move(u.run);
    if (finish_handshake_run(*u.program, *run)) {
        if (open_definition_window(*u.program, u.index, u.slot)) u.opened = true;
        u.connected = true;
    } else {
        u.program->session->slots.abandon(u.slot);
        MessageBoxW(dialog, L"Unable to connect to device", L"Connection Failed",
                    MB_OK | MB_ICONSTOP);
    }
    connect_next(u, dialog);
}

void on_ok(UsbDiscovery& u, HWND dialog) {
    if (u.probing || u.run) return; // probing or connecting already
    const std::vector<int> rows = chosen_rows(u.list, true);
    if (rows.empty()) {
        MessageBoxW(dialog, L"Please select a device to connect to", L"USB Connection", MB_OK);
        return;
    }
    for (int row : rows) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (ListView_GetItem(u.list, &item)) u.chosen.push_back(uint32_t(item.lParam));
    }
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    connect_next(u, dialog);
}

bool on_flow_message(UsbDiscovery& u, HWND dialog, UINT msg, WPARAM wp) {
    if (msg == orv::app::kMsgHandshakeDone) {
        if (u.run && u.run->number == uint32_t(wp)) {
            if (u.probing)
                on_probed(u, dialog);
            else
                on_connected(u, dialog);
        }
        return true;
    }
    if (msg == orv::app::kMsgPasswordWanted) {
        if (const HandshakeRunPtr run = u.run; run && run->number == uint32_t(wp))
            answer_password_wanted(*u.program, dialog, *run);
        return true;
    }
    return false;
}

void on_cancel(UsbDiscovery& u, HWND) {
    u.chosen.clear();
    u.next_port = kLastUsbPort + 1;
    // An aborted run lets go of its port within one read; then the slot goes back.
    if (const HandshakeRunPtr run = std::move(u.run)) {
        end_handshake_run(*run);
        if (run->result) orv::session::free_frame_bitmaps(*u.program->session, u.slot);
        finish_handshake_run(*u.program, *run);
        u.program->session->slots.abandon(u.slot);
    }
}

bool on_init(UsbDiscovery& u, HWND dialog) {
    orv::win::centre_over_owner(dialog);
    u.list = GetDlgItem(dialog, IDC_FOUND_DEVICES);
    set_found_columns(u.list, L"USB Port", 180, 142);
    // Connect waits for the probes; the rows appear as the devices answer.
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    probe_next(u, dialog);
    return true;
}

} // namespace

bool usb_discovery_dialog(ViewerProgram& program, HWND owner, uint32_t index) {
    UsbDiscovery u;
    u.program = &program;
    u.index = index;
    DialogBoxParamW(program.instance, L"USBCONNECT", owner,
                    orv::win::guarded_dialog_proc<found_devices_proc<UsbDiscovery>>,
                    reinterpret_cast<LPARAM>(&u));
    return u.opened;
}

} // namespace orv::shell
