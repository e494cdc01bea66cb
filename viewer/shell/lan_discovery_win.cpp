// LAN discovery ("LANCONNECT", "LAN (Auto Discovery)"): a 4-byte probe goes to the broadcast
// address on UDP port 1903 when the dialog opens and every 3 s after. The socket tells the dialog
// when datagrams arrive, and every one waiting is taken then, so a crowd of devices appears at
// once and the dialog never sits blocked waiting for replies. Only datagrams that are exactly a
// device reply count; the table keeps at most 100 devices and the rest are not listed. Connect
// tries every selected device in list order (TCP port 1899) and then closes the dialog; each
// connect and handshake runs on a worker (handshake_run_win.h) while the dialog keeps answering.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
#include "link/records.h"
#include "viewer/res/app_messages.h"
#include "viewer/res/resource_ids.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/flow_dialogs_win.h"
#include "viewer/shell/handshake_run_win.h"
#include "win/guard.h"
#include "win/placement.h"
#include "win/socket.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using client::LinkKind;

constexpr UINT_PTR kScanTimer = 1;
constexpr UINT kScanMs = 3000;
using orv::app::kMsgRepliesWaiting;
// Datagrams read in one tick at most: a flood cannot hold the GUI thread.
constexpr int kMaxDatagramsPerTick = 1024;

struct LanDiscovery {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    HWND list = nullptr;
    orv::win::Socket udp;
    client::DiscoveryTable table;
    bool opened = false;
    std::vector<client::DiscoveredDevice> chosen; // devices still to connect, in list order
    HandshakeRunPtr run;                          // the connect and handshake under way
    uint32_t slot = 0;                            // its slot
    uint32_t next_number = 0;
};

void send_probe(SOCKET s) {
    const auto probe = orv::link::discovery_request();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(orv::link::kDiscoveryPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sendto(s, reinterpret_cast<const char*>(probe.data()), int(probe.size()), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void add_row(LanDiscovery& l, const client::DiscoveredDevice& d) {
    add_found_row(l.list, orv::win::to_wide(d.name), LPARAM(d.address),
                  orv::win::to_wide(client::dotted_address(d.address)));
}

// Takes every datagram waiting on the socket; a datagram one byte longer than a reply is read
// whole enough to be refused.
void take_replies(LanDiscovery& l) {
    uint8_t buffer[orv::link::kDiscoveryReplySize + 1];
    for (int i = 0; i < kMaxDatagramsPerTick; ++i) {
        sockaddr_in from{};
        int from_len = sizeof from;
        const int n = recvfrom(l.udp.get(), reinterpret_cast<char*>(buffer), int(sizeof buffer), 0,
                               reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEMSGSIZE) continue; // longer than any reply
            return;                                         // nothing more waiting
        }
        const auto taken = l.table.take({buffer, size_t(n)}, from.sin_addr.s_addr);
        if (taken == client::DiscoveryTable::Take::added) add_row(l, l.table.devices().back());
    }
}

void on_timer(LanDiscovery& l) {
    if (l.udp) send_probe(l.udp.get());
}

// Starts connecting the next chosen device on a worker; the dialog ends when none is left.
// Failures are silent.
void connect_next(LanDiscovery& l, HWND dialog) {
    ViewerProgram& program = *l.program;
    auto& p = *program.session;
    while (!l.chosen.empty()) {
        const client::DiscoveredDevice d = l.chosen.front();
        l.chosen.erase(l.chosen.begin());
        program.settings.definitions[l.index].address = to_network_order(d.address);
        const auto slot = prepare_slot(program, l.index);
        if (!slot) break;
        auto& link = p.links[*slot];
        auto& rec = p.slots.record(*slot);
        rec.address = d.address;
        if (link.open(LinkKind::lan, 0, d.address, p.activesync)) {
            link.set_counters(&rec.counters);
            rec.link = link.link_word();
            l.run = start_handshake_run(program, dialog, *slot, ++l.next_number, true);
            if (l.run) {
                l.slot = *slot;
                return;
            }
        }
        link.close();
        p.slots.abandon(*slot);
    }
    PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
}

void on_connected(LanDiscovery& l, HWND dialog) {
    const HandshakeRunPtr run = std::move(l.run);
    if (finish_handshake_run(*l.program, *run)) {
        if (open_definition_window(*l.program, l.index, l.slot)) l.opened = true;
    } else {
        l.program->session->slots.abandon(l.slot);
    }
    connect_next(l, dialog);
}

void on_ok(LanDiscovery& l, HWND dialog) {
    if (l.run) return; // connecting already
    const std::vector<int> rows = chosen_rows(l.list, false);
    if (rows.empty()) {
        MessageBoxW(dialog, L"Please select a device to connect to", L"LAN Connection", MB_OK);
        return;
    }
    KillTimer(dialog, kScanTimer);
    // No more rows while the chosen devices connect.
    if (l.udp) WSAAsyncSelect(l.udp.get(), dialog, 0, 0);
    const std::vector<client::DiscoveredDevice> devices = l.table.devices();
    for (int row : rows)
        if (size_t(row) < devices.size()) l.chosen.push_back(devices[size_t(row)]);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    connect_next(l, dialog);
}

bool on_init(LanDiscovery& l, HWND dialog) {
    orv::win::centre_over_owner(dialog);
    l.list = GetDlgItem(dialog, IDC_FOUND_DEVICES);
    set_found_columns(l.list, L"IP Address", 180, 142);
    l.udp.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (l.udp) {
        BOOL broadcast = TRUE;
        // Also makes the socket non-blocking.
        if (setsockopt(l.udp.get(), SOL_SOCKET, SO_BROADCAST,
                       reinterpret_cast<const char*>(&broadcast), sizeof broadcast) != 0 ||
            WSAAsyncSelect(l.udp.get(), dialog, kMsgRepliesWaiting, FD_READ) != 0)
            l.udp.reset();
    }
    on_timer(l);
    SetTimer(dialog, kScanTimer, kScanMs, nullptr);
    return true;
}

bool on_flow_message(LanDiscovery& l, HWND dialog, UINT msg, WPARAM wp) {
    if (msg == orv::app::kMsgHandshakeDone) {
        if (l.run && l.run->number == uint32_t(wp)) on_connected(l, dialog);
        return true;
    }
    if (msg == orv::app::kMsgPasswordWanted) {
        if (const HandshakeRunPtr run = l.run; run && run->number == uint32_t(wp))
            answer_password_wanted(*l.program, dialog, *run);
        return true;
    }
    if (msg == WM_TIMER && wp == kScanTimer) {
        on_timer(l);
        return true;
    }
    if (msg == kMsgRepliesWaiting) {
        if (l.udp) take_replies(l);
        return true;
    }
    return false;
}

void on_cancel(LanDiscovery& l, HWND dialog) {
    l.chosen.clear();
    // An aborted run lets go of its link at once: its connect ends within 10 ms of the abort.
    if (const HandshakeRunPtr run = std::move(l.run)) {
        end_handshake_run(*run);
        finish_handshake_run(*l.program, *run);
        l.program->session->slots.abandon(l.slot);
    }
    l.table.clear();
    KillTimer(dialog, kScanTimer);
    l.udp.reset();
}

} // namespace

bool lan_discovery_dialog(ViewerProgram& program, HWND owner, uint32_t index) {
    LanDiscovery l;
    l.program = &program, l.index = index;
    DialogBoxParamW(program.instance, L"LANCONNECT", owner,
                    orv::win::guarded_dialog_proc<found_devices_proc<LanDiscovery>>,
                    reinterpret_cast<LPARAM>(&l));
    return l.opened;
}

} // namespace orv::shell
