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
// asked for a secret.
#include <winsock2.h>
#include <windows.h>

#include <commctrl.h>

#include <span>
#include <string_view>

#include "viewer/res/resource_ids.h"
#include "viewer/shell/connection_flows_win.h"
#include "viewer/shell/dialogs_win.h"
#include "viewer/shell/discovery.h"
#include "win/guard.h"
#include "win/socket.h"
#include "win/text.h"

namespace orv::shell {

namespace {

using orv::session::LinkKind;

constexpr int kConnectAttempts = 3;
constexpr DWORD kConnectWaitMs = 1500;

struct ProxyList {
    ViewerProgram* program = nullptr;
    uint32_t index = 0;
    HWND list = nullptr;
    std::vector<ProxyRow> rows;
    uint64_t proxy = 0; // the key of the proxy's secret
    bool opened = false;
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
        if (connect(s.get(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
            return s.release();
        const int e = WSAGetLastError();
        const bool pending = e == 0 || e == WSAEWOULDBLOCK || e == WSAEINVAL || e == WSAEISCONN;
        if (pending && orv::win::wait_writable(s.get(), kConnectWaitMs)) return s.release();
    }
    return INVALID_SOCKET;
}

// Sends the proxy's opening (the secret, when one was given) and `request` in one piece; the
// copy of the secret is wiped once sent.
bool send_request(orv::session::Link& link, std::string_view secret,
                  std::span<const uint8_t> request) {
    std::vector<uint8_t> bytes = proxy_secret_opening(secret);
    bytes.insert(bytes.end(), request.begin(), request.end());
    const bool sent = link.send(bytes.data(), bytes.size()) == bytes.size();
    SecureZeroMemory(bytes.data(), bytes.size());
    return sent;
}

// The list request and its reply, inside the caller's exchange.
std::optional<std::vector<ProxyRow>> read_list(orv::session::Link& link, std::string_view secret) {
    const uint8_t request = kProxyListRequest;
    uint8_t count_bytes[4];
    if (!send_request(link, secret, {&request, 1}) || link.receive(count_bytes, 4) != 4)
        return std::nullopt;
    const auto count = proxy_record_count(count_bytes);
    if (!count) return std::nullopt;
    std::vector<uint8_t> records(size_t(*count) * orv::session::kConnectionRecordSize);
    if (link.receive(records.data(), records.size()) != records.size()) return std::nullopt;
    return proxy_rows(records, *count);
}

// The list from the proxy: the rows to show, or nullopt when no list came; `reached` tells
// whether the proxy took the connection and answered in time (one that then closes without a
// list wants a secret).
std::optional<std::vector<ProxyRow>> fetch_list(uint32_t address, uint32_t port,
                                                std::string_view secret, bool& reached) {
    reached = false;
    const SOCKET s = connect_proxy(address, port);
    if (s == INVALID_SOCKET) return std::nullopt;
    orv::session::Link link; // owns the socket from here on
    link.adopt_socket(LinkKind::proxy, s, address);
    orv::session::Link::Exchange exchange(link);
    auto rows = read_list(link, secret);
    reached = !exchange.silent();
    return rows;
}

void show_rows(ProxyList& x) {
    for (const ProxyRow& r : x.rows)
        add_found_row(x.list, orv::win::to_wide(r.name), LPARAM(r.index),
                      orv::win::to_wide(r.connection));
    ListView_SetItemState(x.list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Attaches the device of one row and runs the session's handshake through the proxy. False only
// when the proxy refused (or could not be reached): the caller then stops.
bool attach_row(ProxyList& x, HWND dialog, const ProxyRow& row) {
    ViewerProgram& program = *x.program;
    auto& p = *program.session;
    const auto slot = prepare_slot(program, x.index);
    if (!slot) return false;
    auto& rec = p.slots.record(*slot);
    rec.bpp = row.record.bpp, rec.width = row.record.width, rec.height = row.record.height;
    rec.rotation = row.record.rotation, rec.device_word = row.record.device_word;
    auto& link = p.links[*slot];
    const SOCKET s = connect_proxy(rec.address, rec.port);
    bool attached = false;
    if (s != INVALID_SOCKET) {
        link.adopt_socket(LinkKind::proxy, s, rec.address);
        orv::session::Link::Exchange exchange(link); // ends before the handshake's own
        const auto request = proxy_attach_request(row.index);
        uint8_t answer = 0;
        attached = send_request(link, x.program->proxy_secrets.find(x.proxy), request) &&
                   link.receive(&answer, 1) == 1 && answer == kProxyAttachAccepted;
    }
    if (!attached) {
        link.close();
        p.slots.abandon(*slot);
        MessageBoxW(dialog, L"The connection attempt failed; the device may be in use", L"Error",
                    MB_OK | MB_ICONSTOP);
        return false;
    }
    if (handshake_flow_slot(program, dialog, *slot) &&
        open_definition_window(program, x.index, *slot))
        x.opened = true;
    return true;
}

void on_ok(ProxyList& x, HWND dialog) {
    std::vector<ProxyRow> chosen;
    for (int row : chosen_rows(x.list, false)) {
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = row;
        if (!ListView_GetItem(x.list, &item)) continue;
        for (const ProxyRow& r : x.rows)
            if (LPARAM(r.index) == item.lParam) chosen.push_back(r);
    }
    for (const ProxyRow& r : chosen)
        if (!attach_row(x, dialog, r)) return; // the dialog stays open
    EndDialog(dialog, IDOK);
}

bool on_init(ProxyList& x, HWND dialog) {
    centre_dialog(dialog);
    x.list = GetDlgItem(dialog, IDC_FOUND_DEVICES);
    const ConnectionDefinition& d = x.program->settings.definitions[x.index];
    const uint32_t address = to_network_order(d.address);
    x.proxy = ProxySecrets::key(address, d.port);
    auto& secrets = x.program->proxy_secrets;
    bool reached = false;
    auto rows = fetch_list(address, d.port, secrets.find(x.proxy), reached);
    // A proxy that took the connection and closed it without a list wants its shared secret
    // (or another one): asked until it answers or the user cancels.
    while (!rows && reached) {
        auto secret = ask_proxy_secret(*x.program, dialog, !secrets.find(x.proxy).empty());
        if (!secret) return false;
        secrets.set(x.proxy, std::move(*secret));
        rows = fetch_list(address, d.port, secrets.find(x.proxy), reached);
    }
    if (!rows) {
        MessageBoxW(dialog, L"Unable to connect to the proxy server", L"Error",
                    MB_OK | MB_ICONSTOP);
        return false;
    }
    x.rows = std::move(*rows);
    set_found_columns(x.list, L"Connection", 120, 120);
    show_rows(x);
    return true;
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
