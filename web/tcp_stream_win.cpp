// The TCP byte stream to a device through Winsock: a non-blocking connect bounded in time, then
// blocking sends and receives each bounded by select().
#include "web/device_session.h"
#include "web/winsock_start_win.h"

#include <ws2tcpip.h>

#include "win/socket.h"

namespace orv::web {

namespace {

bool readable(SOCKET s, int timeout_ms) {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{long(timeout_ms / 1000), long(timeout_ms % 1000) * 1000};
    return ::select(0, &r, nullptr, nullptr, &tv) == 1;
}

class TcpStream final : public client::ByteStream {
  public:
    explicit TcpStream(win::Socket s) : socket_(std::move(s)) {}

    client::Io write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            const int n = ::send(socket_.get(), reinterpret_cast<const char*>(data + done),
                                 int(std::min<size_t>(size - done, 1 << 20)), 0);
            if (n <= 0) return client::Io::closed;
            done += size_t(n);
        }
        return client::Io::ok;
    }

    // As on POSIX: the time-out is a silence, renewed by each byte that arrives.
    client::Io read(uint8_t* data, size_t size, int timeout_ms) override {
        size_t done = 0;
        while (done < size) {
            fd_set r;
            FD_ZERO(&r);
            FD_SET(socket_.get(), &r);
            timeval tv{long(timeout_ms / 1000), long(timeout_ms % 1000) * 1000};
            const int ready = ::select(0, &r, nullptr, nullptr, &tv);
            if (ready < 0) return client::Io::closed;
            if (ready == 0) return client::Io::timeout;
            const int n = ::recv(socket_.get(), reinterpret_cast<char*>(data + done),
                                 int(std::min<size_t>(size - done, 1 << 20)), 0);
            if (n <= 0) return client::Io::closed;
            done += size_t(n);
        }
        return client::Io::ok;
    }

    void drain() override {
        char b[4096];
        while (readable(socket_.get(), 100))
            if (::recv(socket_.get(), b, sizeof b, 0) <= 0) return;
    }

    bool serial() const override { return false; }

  private:
    win::Socket socket_;
};

std::string winsock_text(int error) {
    if (error == WSAECONNREFUSED) return "connection refused";
    if (error == WSAETIMEDOUT) return "no answer";
    return "Winsock error " + std::to_string(error);
}

} // namespace

std::unique_ptr<client::ByteStream> connect_tcp(const std::string& host, uint16_t port,
                                                int timeout_ms, std::string& why) {
    if (!winsock_started()) {
        why = "Winsock is not available";
        return nullptr;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        why = "unknown address";
        return nullptr;
    }
    win::Socket s(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    if (!s || !win::set_non_blocking(s.get())) {
        ::freeaddrinfo(found);
        why = winsock_text(WSAGetLastError());
        return nullptr;
    }
    const int error =
        win::connect_within(s.get(), found->ai_addr, int(found->ai_addrlen), DWORD(timeout_ms));
    ::freeaddrinfo(found);
    if (error != 0) {
        why = winsock_text(error);
        return nullptr;
    }
    u_long blocking = 0;
    ::ioctlsocket(s.get(), FIONBIO, &blocking);
    win::set_no_delay(s.get());
    return std::make_unique<TcpStream>(std::move(s));
}

} // namespace orv::web
