// The discovery socket through Winsock: UDP with SO_BROADCAST, reads bounded by select().
#include "web/lan_source.h"
#include "web/winsock_start_win.h"

#include <ws2tcpip.h>

#include "win/socket.h"

namespace orv::web {

namespace {

// Carries single IPv4 datagrams over a Winsock socket held by an owning wrapper. open_udp makes
// sure Winsock is started, creates the socket, allows broadcast and moves it into a UdpSocket. A
// receive waits in select and then reads one datagram, giving nullopt on a time-out or an error.
class UdpSocket final : public DatagramSocket {
  public:
    explicit UdpSocket(win::Socket s) : socket_(std::move(s)) {}

    bool send_to(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // Taken as it is, in network byte order, the same form receive stores in sender.
        to.sin_addr.s_addr = address;
        return ::sendto(socket_.get(), reinterpret_cast<const char*>(bytes.data()),
                        int(bytes.size()), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == int(bytes.size());
    }

    std::optional<Datagram> receive(size_t max, int timeout_ms) override {
        fd_set r;
        FD_ZERO(&r);
        FD_SET(socket_.get(), &r);
        // Splits the milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 µs.
        timeval tv{long(timeout_ms / 1000), long(timeout_ms % 1000) * 1000};
        // Winsock ignores the first argument. With one socket in the set, 1 means readable, 0 a
        // time-out and SOCKET_ERROR a failure.
        if (::select(0, &r, nullptr, nullptr, &tv) != 1) return std::nullopt;
        Datagram d;
        d.bytes.resize(max);
        sockaddr_in from{};
        int len = sizeof from;
        const int n = ::recvfrom(socket_.get(), reinterpret_cast<char*>(d.bytes.data()), int(max),
                                 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A datagram longer than `max` is cut to it (WSAEMSGSIZE), as recvfrom does on POSIX.
        if (n < 0 && WSAGetLastError() != WSAEMSGSIZE) return std::nullopt;
        // A negative n here can only be the cut datagram, whose first max bytes fill the buffer.
        d.bytes.resize(n < 0 ? max : size_t(n));
        d.sender = from.sin_addr.s_addr;
        return d;
    }

  private:
    win::Socket socket_;
};

} // namespace

std::unique_ptr<DatagramSocket> open_udp(std::string& why) {
    // Must come before socket(), which fails until WSAStartup has succeeded in the process.
    if (!winsock_started()) {
        why = "Winsock is not available";
        return nullptr;
    }
    win::Socket s(::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    if (!s) {
        why = "Winsock error " + std::to_string(WSAGetLastError());
        return nullptr;
    }
    const BOOL on = TRUE;
    ::setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    return std::make_unique<UdpSocket>(std::move(s));
}

} // namespace orv::web
