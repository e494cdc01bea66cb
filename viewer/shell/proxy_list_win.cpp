// The proxy server dialog ("PROXYCONNECT", "Proxy Server"): asks the relay at the definition's
// address and port for its device list, shows it ("Available", or the address of the viewer
// attached), and attaches the chosen devices one by one, each on a connection of its own that
// then carries the session. The relay speaks raw bytes here: '\' answered by a u32 count and
// count 384-byte records; 'P' and a u32 index answered by one byte, 'a' when the device is ours.
// The count is checked (1 to 256) before any record is read, and the records are read into a
// buffer of exactly that size. A proxy guarded by a shared secret closes a connection that does
// not open with it: the dialog then asks for the secret and opens every later connection to that
// proxy with it. The list and the attach each have one deadline for the whole exchange (the link's
// silence limit), however the proxy trickles its bytes, and a proxy that runs out of it is not
// asked for a secret. Both exchanges run on a worker thread: the dialog says what it waits for,
// keeps answering (Cancel ends the wait at once) and learns the outcome by
// kMsgProxyExchangeDone. The handshake that follows an attach runs on a worker too
// (handshake_run_win.h), its outcome by kMsgHandshakeDone.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <process.h>

#include <memory>
#include <span>
#include <string_view>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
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

constexpr int kConnectAttempts = 3;
constexpr DWORD kConnectWaitMs = 1500;

// One exchange with the proxy on a worker (the list request, or one attach): filled by the
// dialog before the worker starts, results read once its kMsgProxyExchangeDone arrives. The
// worker holds its own reference, so a dialog that ends first leaves it nothing to touch but
// this record; Cancel aborts the link, which ends the exchange within one 10 ms round.
struct ProxyExchange {
    bool attach = false;
    uint32_t number = 0;
    uint32_t address = 0, port = 0;
    std::string secret;
    uint32_t device_index = 0; // attach: the proxy's index of the device
    HWND dialog = nullptr;
    orv::session::Link link;
    std::optional<std::vector<client::ProxyRow>> rows; // list
    bool reached = false;                              // list: the proxy answered in time
    bool attached = false;                             // attach: 'a', the socket is in `link`
    ~ProxyExchange() { SecureZeroMemory(secret.data(), secret.size()); }
};
using ExchangePtr = std::shared_ptr<ProxyExchange>;

struct ProxyList {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    HWND list = nullptr;
    std::vector<client::ProxyRow> rows;
    uint64_t proxy = 0; // the key of the proxy's secret
    bool opened = false;
    ExchangePtr running; // the exchange waited for, if any
    uint32_t next_number = 0;
    std::vector<client::ProxyRow> chosen; // rows still to attach, in order
    std::optional<uint32_t> slot; // the slot of the attach (and then its handshake) under way
    HandshakeRunPtr run;          // the handshake of the attached device, if one runs
};

// A connected non-blocking socket to the proxy, or INVALID_SOCKET after three attempts.
SOCKET connect_proxy(uint32_t address, uint32_t port) {
    if (port == 0 || port > 65535) return INVALID_SOCKET;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        orv::win::Socket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!s || !orv::win::set_non_blocking(s.get())) return INVALID_SOCKET;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = address;
        if (orv::win::connect_within(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to,
                                     kConnectWaitMs) == 0)
            return s.release();
    }
    return INVALID_SOCKET;
}

// Sends the proxy's opening (the secret, when one was given) and `request` in one piece; the
// copy of the secret is wiped once sent.
bool send_request(orv::session::Link& link, std::string_view secret,
                  std::span<const uint8_t> request) {
    std::vector<uint8_t> bytes = client::proxy_secret_opening(secret);
    bytes.insert(bytes.end(), request.begin(), request.end());
    const bool sent = link.send(bytes.data(), bytes.size()) == bytes.size();
    SecureZeroMemory(bytes.data(), bytes.size());
    return sent;
}

// The list request and its reply, inside the caller's exchange.
std::optional<std::vector<client::ProxyRow>> read_list(orv::session::Link& link,
                                                       std::string_view secret) {
    const uint8_t request = client::kProxyListRequest;
    uint8_t count_bytes[4];
    if (!send_request(link, secret, {&request, 1}) || link.receive(count_bytes, 4) != 4)
        return std::nullopt;
    const auto count = client::proxy_record_count(count_bytes);
    if (!count) return std::nullopt;
    std::vector<uint8_t> records(size_t(*count) * client::kConnectionRecordSize);
    if (link.receive(records.data(), records.size()) != records.size()) return std::nullopt;
    return client::proxy_rows(records, *count);
}

// The worker's side of an exchange: a connection of its own, the request and the reply, all
// within one deadline.
void run_exchange(ProxyExchange& x) {
    const SOCKET s = connect_proxy(x.address, x.port);
    if (s == INVALID_SOCKET) return;
    x.link.adopt_socket(LinkKind::proxy, s, x.address); // owns the socket from here on
    orv::session::Link::Exchange exchange(x.link);
    if (!x.attach) {
        x.rows = read_list(x.link, x.secret);
        x.reached = !exchange.silent();
        return;
    }
    const auto request = client::proxy_attach_request(x.device_index);
    uint8_t answer = 0;
    x.attached = send_request(x.link, x.secret, request) && x.link.receive(&answer, 1) == 1 &&
                 answer == client::kProxyAttachAccepted;
}

unsigned exchange_thread(void* arg) {
    const std::unique_ptr<ExchangePtr> hold(static_cast<ExchangePtr*>(arg));
    ProxyExchange& x = **hold;
    run_exchange(x);
    PostMessageW(x.dialog, orv::app::kMsgProxyExchangeDone, WPARAM(x.number), 0);
    return 0;
}

// Starts the exchange on a worker; false when no thread could be made.
bool start_exchange(ProxyList& x, HWND dialog, ExchangePtr e, const wchar_t* status) {
    e->number = ++x.next_number;
    e->dialog = dialog;
    e->secret = std::string(x.program->proxy_secrets.find(x.proxy));
    auto* arg = new ExchangePtr(e);
    const uintptr_t h =
        _beginthreadex(nullptr, 0, orv::win::guarded_thread_ex<exchange_thread>, arg, 0, nullptr);
    if (h == 0) {
        delete arg;
        return false;
    }
    CloseHandle(reinterpret_cast<HANDLE>(h)); // the worker ends by itself
    x.running = std::move(e);
    SetDlgItemTextW(dialog, IDC_PROXY_STATUS, status);
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    return true;
}

bool start_list(ProxyList& x, HWND dialog) {
    const ConnectionDefinition& d = x.program->settings.definitions[x.index];
    auto e = std::make_shared<ProxyExchange>();
    e->address = to_network_order(d.address);
    e->port = d.port;
    return start_exchange(x, dialog, std::move(e), L"Asking the proxy server for its list...");
}

void show_rows(ProxyList& x) {
    for (const client::ProxyRow& r : x.rows)
        add_found_row(x.list, orv::win::to_wide(r.name), LPARAM(r.index),
                      orv::win::to_wide(r.connection));
    ListView_SetItemState(x.list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

void attach_failed(ProxyList& x, HWND dialog) {
    if (x.slot) x.program->session->slots.abandon(*std::exchange(x.slot, std::nullopt));
    x.chosen.clear();
    SetDlgItemTextW(dialog, IDC_PROXY_STATUS, L"Available Connections");
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    MessageBoxW(dialog, L"The connection attempt failed; the device may be in use", L"Error",
                MB_OK | MB_ICONSTOP);
}

// Attaches the next chosen row on a worker; the dialog ends once every row is attached.
void attach_next(ProxyList& x, HWND dialog) {
    if (x.chosen.empty()) {
        EndDialog(dialog, IDOK);
        return;
    }
    const client::ProxyRow row = x.chosen.front();
    x.slot = prepare_slot(*x.program, x.index);
    if (!x.slot) return attach_failed(x, dialog);
    auto& rec = x.program->session->slots.record(*x.slot);
    rec.bpp = row.record.bpp, rec.width = row.record.width, rec.height = row.record.height;
    rec.rotation = row.record.rotation, rec.device_word = row.record.device_word;
    auto e = std::make_shared<ProxyExchange>();
    e->attach = true;
    e->address = rec.address, e->port = rec.port;
    e->device_index = row.index;
    const std::wstring status = L"Connecting to " + orv::win::to_wide(row.name) + L"...";
    if (!start_exchange(x, dialog, std::move(e), status.c_str())) attach_failed(x, dialog);
}

// The attach is over: its connection carries the session's handshake from here, on a worker.
void on_attached(ProxyList& x, HWND dialog, ProxyExchange& e) {
    if (!e.attached || !x.slot) return attach_failed(x, dialog);
    auto& p = *x.program->session;
    const uint32_t slot = *x.slot;
    auto& link = p.links[slot];
    auto& rec = p.slots.record(slot);
    link.adopt_socket(LinkKind::proxy, e.link.release_socket(), e.address);
    link.set_counters(&rec.counters);
    rec.link = link.link_word();
    x.chosen.erase(x.chosen.begin());
    x.run = start_handshake_run(*x.program, dialog, slot, ++x.next_number, false);
    if (x.run) return;
    link.close();
    p.slots.abandon(*std::exchange(x.slot, std::nullopt));
    attach_next(x, dialog);
}

// The attached device's handshake is over: its window opens, and the next row is attached.
void on_handshaken(ProxyList& x, HWND dialog) {
    const HandshakeRunPtr run = std::move(x.run);
    const uint32_t slot = *std::exchange(x.slot, std::nullopt);
    if (finish_handshake_run(*x.program, *run)) {
        if (open_definition_window(*x.program, x.index, slot)) x.opened = true;
    } else {
        x.program->session->slots.abandon(slot);
    }
    attach_next(x, dialog);
}

// The list is over: shown, or the secret asked for, or the failure told.
void on_listed(ProxyList& x, HWND dialog, ProxyExchange& e) {
    if (e.rows) {
        x.rows = std::move(*e.rows);
        show_rows(x);
        SetDlgItemTextW(dialog, IDC_PROXY_STATUS, L"Available Connections");
        EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
        return;
    }
    // A proxy that took the connection and closed it without a list wants its shared secret
    // (or another one): asked until it answers or the user cancels.
    auto& secrets = x.program->proxy_secrets;
    if (e.reached) {
        auto secret = ask_proxy_secret(*x.program, dialog, !secrets.find(x.proxy).empty());
        if (secret) {
            secrets.set(x.proxy, std::move(*secret));
            if (start_list(x, dialog)) return;
        } else {
            EndDialog(dialog, IDCANCEL);
            return;
        }
    }
    MessageBoxW(dialog, L"Unable to connect to the proxy server", L"Error", MB_OK | MB_ICONSTOP);
    EndDialog(dialog, IDCANCEL);
}

void on_ok(ProxyList& x, HWND dialog) {
    if (x.running || x.run) return; // an exchange or a handshake is under way
    x.chosen.clear();
    for (int row : chosen_rows(x.list, false)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!ListView_GetItem(x.list, &item)) continue;
        for (const client::ProxyRow& r : x.rows)
            if (LPARAM(r.index) == item.lParam) x.chosen.push_back(r);
    }
    attach_next(x, dialog);
}

bool on_flow_message(ProxyList& x, HWND dialog, UINT msg, WPARAM wp) {
    if (msg == orv::app::kMsgHandshakeDone) {
        if (x.run && x.run->number == uint32_t(wp) && x.slot) on_handshaken(x, dialog);
        return true;
    }
    if (msg == orv::app::kMsgPasswordWanted) {
        if (const HandshakeRunPtr run = x.run; run && run->number == uint32_t(wp))
            answer_password_wanted(*x.program, dialog, *run);
        return true;
    }
    if (msg != orv::app::kMsgProxyExchangeDone) return false;
    if (!x.running || x.running->number != uint32_t(wp)) return true; // one given up
    const ExchangePtr e = std::move(x.running);
    if (e->attach)
        on_attached(x, dialog, *e);
    else
        on_listed(x, dialog, *e);
    return true;
}

void on_cancel(ProxyList& x, HWND) {
    if (const ExchangePtr e = std::move(x.running)) e->link.abort();
    // An aborted handshake lets go of its link within one 10 ms round; then the slot goes back.
    if (const HandshakeRunPtr run = std::move(x.run)) {
        end_handshake_run(*run);
        finish_handshake_run(*x.program, *run);
    }
    if (x.slot) x.program->session->slots.abandon(*std::exchange(x.slot, std::nullopt));
}

bool on_init(ProxyList& x, HWND dialog) {
    orv::win::centre_over_owner(dialog);
    x.list = GetDlgItem(dialog, IDC_FOUND_DEVICES);
    const ConnectionDefinition& d = x.program->settings.definitions[x.index];
    x.proxy = ProxySecrets::key(to_network_order(d.address), d.port);
    set_found_columns(x.list, L"Connection", 120, 120);
    if (start_list(x, dialog)) return true;
    MessageBoxW(dialog, L"Unable to connect to the proxy server", L"Error", MB_OK | MB_ICONSTOP);
    return false;
}

} // namespace

bool proxy_dialog(ViewerProgram& program, HWND owner, uint32_t index) {
    ProxyList x;
    x.program = &program, x.index = index;
    DialogBoxParamW(program.instance, L"PROXYCONNECT", owner,
                    orv::win::guarded_dialog_proc<found_devices_proc<ProxyList>>,
                    reinterpret_cast<LPARAM>(&x));
    return x.opened;
}

} // namespace orv::shell
