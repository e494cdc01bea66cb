// Keep-alive through Winsock: SIO_KEEPALIVE_VALS sets the silence and the probe interval on every
// version; the probe count and the retransmission bound are taken where the system knows them
// (older systems send 10 probes, so a vanished peer takes 70 s there).
#include "relay/keep_alive.h"

#include <winsock2.h>
#include <mstcpip.h>
#include <ws2tcpip.h>

namespace orv::relay {

namespace {
// Option numbers of the TCP level that the cross compiler's headers may lack.
constexpr int kTcpMaxRetransmitSeconds = 5; // TCP_MAXRT
constexpr int kTcpKeepCount = 16;           // TCP_KEEPCNT

void set(SOCKET s, int name, DWORD value) {
    (void)::setsockopt(s, IPPROTO_TCP, name, reinterpret_cast<const char*>(&value), sizeof value);
}
} // namespace

void keep_alive(asio::ip::tcp::socket& socket, const KeepAlive& k) {
    const SOCKET s = socket.native_handle();
    tcp_keepalive values{};
    values.onoff = 1;
    values.keepalivetime = ULONG(k.idle.count() * 1000);
    values.keepaliveinterval = ULONG(k.interval.count() * 1000);
    DWORD returned = 0;
    (void)::WSAIoctl(s, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
                     nullptr);
    set(s, kTcpKeepCount, DWORD(k.probes));
    set(s, kTcpMaxRetransmitSeconds, DWORD(k.give_up.count()));
}

} // namespace orv::relay
