// The TCP byte stream to a device on POSIX systems: a non-blocking connect bounded in time, then
// blocking sends and receives each bounded by poll().
#include "web/device_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orv::web {

namespace {

class TcpStream final : public client::ByteStream {
  public:
    explicit TcpStream(int fd) : fd_(fd) {}
    ~TcpStream() override { ::close(fd_); }
    TcpStream(const TcpStream&) = delete;
    TcpStream& operator=(const TcpStream&) = delete;

    client::Io write(const uint8_t* data, size_t size) override {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, data + done, size - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return client::Io::closed;
            done += size_t(n);
        }
        return client::Io::ok;
    }

    // The time-out is a silence: each byte that arrives gives the rest of the read another
    // timeout_ms, as the other links of the client core count it.
    client::Io read(uint8_t* data, size_t size, int timeout_ms) override {
        size_t done = 0;
        while (done < size) {
            pollfd p{fd_, POLLIN, 0};
            const int r = ::poll(&p, 1, timeout_ms);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return client::Io::closed;
            if (r == 0) return client::Io::timeout;
            const ssize_t n = ::recv(fd_, data + done, size - done, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return client::Io::closed;
            done += size_t(n);
        }
        return client::Io::ok;
    }

    void drain() override {
        uint8_t b[4096];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) return;
            if (::recv(fd_, b, sizeof b, 0) <= 0) return;
        }
    }

    bool serial() const override { return false; }

  private:
    int fd_;
};

} // namespace

std::unique_ptr<client::ByteStream> connect_tcp(const std::string& host, uint16_t port,
                                                int timeout_ms, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found) {
        why = "unknown address";
        return nullptr;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        ::freeaddrinfo(found);
        why = std::strerror(errno);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    int rc = ::connect(fd, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc < 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        rc = ::poll(&p, 1, timeout_ms);
        int err = 0;
        socklen_t len = sizeof err;
        if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0) {
            rc = 0;
        } else {
            why = rc == 0 ? "no answer" : std::strerror(err ? err : errno);
            rc = -1;
        }
    } else if (rc < 0) {
        why = std::strerror(errno);
    }
    if (rc < 0) {
        ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, flags);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return std::make_unique<TcpStream>(fd);
}

} // namespace orv::web
