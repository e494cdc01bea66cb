// The discovery socket on POSIX systems: UDP with SO_BROADCAST, reads bounded by poll().
#include "web/lan_source.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::web {

namespace {

// Sends and receives single IPv4 datagrams over one descriptor. open_udp creates the descriptor,
// allows broadcast and hands it to a UdpSocket, which closes it on destruction; copying is deleted
// so that it is closed once. A receive waits in poll first and reads only when something is
// pending.
class UdpSocket final : public DatagramSocket {
  public:
    explicit UdpSocket(int fd) : fd_(fd) {}
    ~UdpSocket() override { ::close(fd_); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool send_to(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) override {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        // The address must already be in network byte order, as receive reports it in sender; only
        // the port is converted.
        to.sin_addr.s_addr = address;
        return ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to),
                        sizeof to) == ssize_t(bytes.size());
    }

    std::optional<Datagram> receive(size_t max, int timeout_ms) override {
        pollfd p{fd_, POLLIN, 0};
        int r = 0;
        // A signal can interrupt poll; the wait then starts again with the full timeout_ms.
        do {
            r = ::poll(&p, 1, timeout_ms);
        } while (r < 0 && errno == EINTR);
        if (r <= 0) return std::nullopt;
        Datagram d;
        d.bytes.resize(max);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, d.bytes.data(), max, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) return std::nullopt;
        // Shrinks the buffer to what arrived. Zero is a valid empty datagram, distinct from the
        // nullopt of a time-out or error.
        d.bytes.resize(size_t(n));
        d.sender = from.sin_addr.s_addr;
        return d;
    }

  private:
    int fd_;
};

} // namespace

std::unique_ptr<DatagramSocket> open_udp(std::string& why) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    return std::make_unique<UdpSocket>(fd);
}

} // namespace orv::web
