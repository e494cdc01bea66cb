// Opening and serving the server's links: listeners, serial ports, the timer, dial-out and
// discovery.
#include "server/links_win.h"

#include "link/records.h"
#include "server/session_control_win.h"
#include "win/handle.h"
#include "win/socket.h"
#include "win/text.h"

#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace orv::server {
namespace {

constexpr int kAfIrda = 26; // the desktop's IrDA address family
constexpr const wchar_t* kUsbKeys[] = {L"Drivers\\BuiltIn\\SerialUSB",
                                       L"Drivers\\BuiltIn\\USBSerial", L"Drivers\\BuiltIn\\usb",
                                       L"Drivers\\BuiltIn\\HpUsbSync", L"Drivers\\BuiltIn\\UDCSer"};

// Serial writes may not block forever on a port whose peer stopped reading: a piece of 8192
// bytes takes about 0.7 s at 115200 baud.
constexpr DWORD kSerialWriteConstantMs = 5000;
constexpr DWORD kSerialWriteMsPerByte = 1;

// The desktop name of serial port n ("COM%d:" on the device).
std::wstring com_path(uint32_t n) {
    wchar_t buf[32];
    swprintf(buf, 32, L"\\\\.\\COM%u", n);
    return buf;
}

void open_serial(ServerState& state, link::CommType kind, const std::wstring& path) {
    if (path.empty()) return;
    HANDLE h = link::open_server_serial_port(kind, path.c_str());
    if (!h) return;
    COMMTIMEOUTS t{};
    if (GetCommTimeouts(h, &t)) {
        t.WriteTotalTimeoutMultiplier = kSerialWriteMsPerByte;
        t.WriteTotalTimeoutConstant = kSerialWriteConstantMs;
        SetCommTimeouts(h, &t);
    }
    win::Handle port(h);
    if (state.link.serial_port.adopt(h)) port.release(); // the holder owns it now
}

void open_irda(ServerState& state) {
    win::Socket s(socket(kAfIrda, SOCK_STREAM, 0));
    if (!s) return; // no IrDA on this system: the link shows as not ready
    u_long nonblocking = 1;
    ioctlsocket(s.get(), FIONBIO, &nonblocking);
    uint8_t address[32] = {};
    address[0] = uint8_t(kAfIrda);
    memcpy(address + 6, link::kIrdaServiceName.data(), link::kIrdaServiceName.size());
    if (bind(s.get(), reinterpret_cast<sockaddr*>(address), sizeof address) != 0 ||
        listen(s.get(), 5) != 0)
        return;
    state.listen_socket = std::move(s);
}

win::Socket bound_socket(int type, uint16_t port) {
    win::Socket s(socket(AF_INET, type, type == SOCK_DGRAM ? IPPROTO_UDP : IPPROTO_TCP));
    if (!s) return s;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(s.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) s.reset();
    return s;
}

void open_network(ServerState& state) {
    win::Socket udp = bound_socket(SOCK_DGRAM, link::kDiscoveryPort);
    if (udp) {
        u_long nonblocking = 1;
        ioctlsocket(udp.get(), FIONBIO, &nonblocking);
    }
    state.udp_socket = std::move(udp);
    win::Socket tcp = bound_socket(SOCK_STREAM, link::kDevicePort);
    if (tcp && listen(tcp.get(), 0) != 0) tcp.reset();
    state.listen_socket = std::move(tcp);
}

// The address shown is read from the machine's own interface table, never by resolving its host
// name: this runs on the thread that accepts viewers, and a name the resolver does not know
// (no hosts entry, an unreachable name server) held that thread about 10 s every 2 s, so viewers
// waited unanswered. The first address that is up and not loopback wins, else loopback.
void show_primary_ip(ServerState& state) {
    ULONG size = 0;
    if (GetIpAddrTable(nullptr, &size, FALSE) != ERROR_INSUFFICIENT_BUFFER || size == 0) return;
    std::vector<uint8_t> buffer(size);
    auto* table = reinterpret_cast<MIB_IPADDRTABLE*>(buffer.data());
    if (GetIpAddrTable(table, &size, TRUE) != NO_ERROR) return;
    std::optional<uint32_t> chosen;
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const uint32_t address = table->table[i].dwAddr; // network byte order
        const uint8_t first = uint8_t(address & 0xFF);
        if (address == 0) continue;
        if (first != 127) {
            chosen = address;
            break;
        }
        if (!chosen) chosen = address;
    }
    if (!chosen) return;
    const uint32_t a = *chosen;
    wchar_t text[64];
    swprintf(text, 64, L"Primary IP = %u.%u.%u.%u", a & 0xFF, a >> 8 & 0xFF, a >> 16 & 0xFF,
             a >> 24 & 0xFF);
    if (state.status[2]) SetWindowTextW(state.status[2], text);
}

void accept_viewer(ServerState& state, uint32_t comm) {
    SOCKET l = state.listen_socket.get();
    if (l == INVALID_SOCKET) return;
    if (comm != kCommIrda) {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(l, &r);
        timeval tv{0, 500000};
        if (select(0, &r, nullptr, nullptr, &tv) <= 0) return;
    }
    SOCKET s = accept(l, nullptr, nullptr);
    if (s == INVALID_SOCKET) return;
    begin_socket_session(state, s); // the session socket is made non-blocking there
}

// Waits up to 5 s for a non-blocking connect; true when the socket is connected.
bool connect_within(SOCKET s, uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = address;
    return win::set_non_blocking(s) &&
           win::connect_within(s, reinterpret_cast<const sockaddr*>(&a), sizeof a, 5000) == 0;
}

void dial(ServerState& state, const ServerSettings& s) {
    const std::u16string* addresses[2] = {&s.client_ip, &s.client_ip2};
    uint32_t ports[2] = {parse_decimal(s.port1), parse_decimal(s.port2)};
    for (int i = 0; i < 2 && state.running && !state.connected(); ++i) {
        auto address = parse_ipv4(*addresses[i]);
        if (!address || ports[i] == 0 || ports[i] > 0xFFFF) continue;
        win::Socket sock(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        if (!sock) continue;
        // A session that began meanwhile makes begin_socket_session close it.
        if (connect_within(sock.get(), *address, uint16_t(ports[i])))
            begin_socket_session(state, sock.release());
    }
}

// At most kDiscoveryRepliesPerSecond replies in any one-second window, all senders together.
struct ReplyBudget {
    DWORD window_start = 0;
    uint32_t used = 0;
    bool take() {
        DWORD now = GetTickCount();
        if (now - window_start >= 1000) {
            window_start = now;
            used = 0;
        }
        if (used >= kDiscoveryRepliesPerSecond) return false;
        ++used;
        return true;
    }
};

void answer_discovery(ServerState& state, ReplyBudget& budget) {
    SOCKET u = state.udp_socket.get();
    if (u == INVALID_SOCKET) {
        Sleep(50);
        return;
    }
    fd_set r;
    FD_ZERO(&r);
    FD_SET(u, &r);
    timeval tv{1, 250000};
    if (select(0, &r, nullptr, nullptr, &tv) <= 0) return;
    uint8_t request[8] = {};
    sockaddr_in from{};
    int from_len = sizeof from;
    int n = recvfrom(u, reinterpret_cast<char*>(request), sizeof request, 0,
                     reinterpret_cast<sockaddr*>(&from), &from_len);
    if (n != int(link::kDiscoveryRequestSize) || !link::is_discovery_request({request, 4})) return;
    if (state.connected() || !budget.take()) return;
    link::DiscoveryReply reply;
    memcpy(reply.request.data(), request, 4);
    reply.name = win::to_ansi(state.name_copy(), link::kDiscoveryNameSize - 1);
    reply.password_required = state.password_required();
    uint8_t out[link::kDiscoveryReplySize];
    size_t len = link::encode(reply, out);
    if (len)
        sendto(u, reinterpret_cast<char*>(out), int(len), 0, reinterpret_cast<sockaddr*>(&from),
               from_len);
}

} // namespace

void find_usb_port(ServerState& state) {
    state.usb_port.clear();
    for (const wchar_t* key : kUsbKeys) {
        win::RegKey k;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, k.put()) != ERROR_SUCCESS) continue;
        DWORD index = 0, size = sizeof index;
        bool found = RegQueryValueExW(k.get(), L"Index", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&index), &size) == ERROR_SUCCESS &&
                     size == sizeof index;
        if (found) {
            state.usb_port = com_path(index);
            return;
        }
    }
}

void open_link(ServerState& state, uint32_t comm, uint32_t com_port) {
    state.link.serial_port.close();
    state.listen_socket.reset();
    state.udp_socket.reset();
    if (comm >= kCommTypeCount) comm = kCommActiveSync;
    state.link.comm_type = link::CommType(comm);
    switch (comm) {
    case kCommSerial:
        open_serial(state, link::CommType::serial, com_path(com_port));
        break;
    case kCommUsb:
        open_serial(state, link::CommType::usb, state.usb_port);
        break;
    case kCommIrda:
        open_irda(state);
        break;
    default:
        open_network(state);
        break;
    }
}

void close_links(ServerState& state) {
    if (state.comm_type() == kCommSerial)
        state.link.serial_port.abort_and_close();
    else
        state.link.serial_port.close();
    state.listen_socket.reset();
    state.udp_socket.reset();
}

void timer_tick(ServerState& state) {
    if (++state.timer_ticks % 4 == 0) show_primary_ip(state);
    uint32_t comm = state.comm_type();
    bool serial = !is_socket_kind(comm);
    session_tick(state);
    if (!state.connected() && !serial) accept_viewer(state, comm);
    if (serial && !state.link.serial_port.held()) {
        if (comm == kCommUsb) find_usb_port(state);
        uint32_t port;
        {
            std::lock_guard<std::mutex> g(state.settings_lock);
            port = state.settings.com_port;
        }
        open_link(state, comm, port);
        if (state.link.serial_port.open()) state.post_refresh();
    }
}

DWORD dial_out_thread(void* p) {
    auto& state = *static_cast<ServerState*>(p);
    while (state.running) {
        ServerSettings s = state.settings_copy();
        if (s.connect_to_client && !state.connected()) dial(state, s);
        uint64_t wait = uint64_t(parse_decimal(s.freq)) * 1000 + 10;
        for (uint64_t slept = 0; slept < wait && state.running; slept += 50)
            Sleep(DWORD(std::min<uint64_t>(50, wait - slept)));
    }
    return 0;
}

DWORD discovery_thread(void* p) {
    auto& state = *static_cast<ServerState*>(p);
    ReplyBudget budget;
    while (state.running) {
        if (!is_network_kind(state.comm_type())) {
            Sleep(50);
            continue;
        }
        Sleep(10);
        answer_discovery(state, budget);
    }
    return 0;
}

} // namespace orv::server
