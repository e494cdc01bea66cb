// USB discovery ("USBCONNECT", "USB (Auto Discovery)"): probes the USB serial ports 1 to 32 with a
// handshake each, lists the devices that answer (name and port) and connects the chosen ones.
// One device found connects at once; none is reported and the dialog ends. A probe's handshake
// leaves nothing behind: its frame bitmaps are freed, its port closed and its slot given back.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using client::LinkKind;

constexpr DWORD kQuietMs = 100;

struct UsbDiscovery {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    HWND list = nullptr;
    bool opened = false;
};

// A USB port keeps what a device sent to a viewer that has gone (the rest of a frame, say); a
// handshake that read it would take the device for a stranger.
void drop_stale_bytes(orv::session::Link& link) {
    link.discard_pending(kQuietMs);
}

// The device name on `port`, or nothing when the port does not open or does not answer.
std::optional<std::string> probe_port(UsbDiscovery& u, HWND dialog, uint32_t port) {
    auto& p = *u.program->session;
    const auto slot = prepare_slot(*u.program, u.index);
    if (!slot) return std::nullopt;
    auto& link = p.links[*slot];
    auto& rec = p.slots.record(*slot);
    rec.port = port;
    std::optional<std::string> name;
    if (link.open(LinkKind::usb, port, 0, p.activesync)) {
        drop_stale_bytes(link);
        link.set_counters(&rec.counters);
        rec.link = link.link_word();
        if (orv::session::handshake(p, *slot, password_prompt(*u.program, dialog))) {
            name = std::string(rec.device_name());
            orv::session::free_frame_bitmaps(p, *slot);
        }
        link.close();
    }
    p.slots.abandon(*slot);
    return name;
}

void probe_ports(UsbDiscovery& u, HWND dialog) {
    for (uint32_t port = client::kFirstUsbPort; port <= client::kLastUsbPort; ++port) {
        const auto name = probe_port(u, dialog, port);
        if (!name) continue;
        wchar_t text[16];
        swprintf(text, 16, L"%u", port);
        add_found_row(u.list, orv::win::to_wide(*name), LPARAM(port), text);
    }
}

// Connects the device on one row's port; false (after telling the user) when it fails.
bool connect_row(UsbDiscovery& u, HWND dialog, int row) {
    ViewerProgram& program = *u.program;
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    if (!ListView_GetItem(u.list, &item)) return false;
    const uint32_t port = uint32_t(item.lParam);
    program.settings.definitions[u.index].port = port;
    const auto slot = prepare_slot(program, u.index);
    if (!slot) return false;
    auto& p = *program.session;
    auto& link = p.links[*slot];
    if (link.open(LinkKind::usb, port, 0, p.activesync)) {
        drop_stale_bytes(link);
        if (handshake_flow_slot(program, dialog, *slot)) {
            if (open_definition_window(program, u.index, *slot)) u.opened = true;
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return true;
        }
    }
    link.close();
    p.slots.abandon(*slot);
    MessageBoxW(dialog, L"Unable to connect to device", L"Connection Failed", MB_OK | MB_ICONSTOP);
    return false;
}

void on_ok(UsbDiscovery& u, HWND dialog) {
    const std::vector<int> rows = chosen_rows(u.list, true);
    if (rows.empty()) {
        MessageBoxW(dialog, L"Please select a device to connect to", L"USB Connection", MB_OK);
        return;
    }
    for (int row : rows)
        connect_row(u, dialog, row);
}

bool on_init(UsbDiscovery& u, HWND dialog) {
    orv::win::centre_over_owner(dialog);
    u.list = GetDlgItem(dialog, IDC_FOUND_DEVICES);
    set_found_columns(u.list, L"USB Port", 180, 142);
    probe_ports(u, dialog);
    const int found = ListView_GetItemCount(u.list);
    if (found == 0) {
        MessageBoxW(dialog, L"No available USB devices found", L"USB Auto Discovery",
                    MB_OK | MB_ICONSTOP);
        return false;
    }
    if (found == 1) PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    return true;
}

} // namespace

bool usb_discovery_dialog(ViewerProgram& program, HWND owner, uint32_t index) {
    UsbDiscovery u{&program, index};
    DialogBoxParamW(program.instance, L"USBCONNECT", owner,
                    orv::win::guarded_dialog_proc<found_devices_proc<UsbDiscovery>>,
                    reinterpret_cast<LPARAM>(&u));
    return u.opened;
}

} // namespace orv::shell
