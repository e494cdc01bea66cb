// Keep-alive through the socket options of Linux, the relay's POSIX system.
#include "relay/keep_alive.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace orv::relay {

namespace {
void set(int fd, int level, int name, int value) {
    (void)::setsockopt(fd, level, name, &value, sizeof value);
}
} // namespace

void keep_alive(asio::ip::tcp::socket& socket, const KeepAlive& k) {
    const int fd = socket.native_handle();
    set(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set(fd, IPPROTO_TCP, TCP_KEEPIDLE, int(k.idle.count()));
    set(fd, IPPROTO_TCP, TCP_KEEPINTVL, int(k.interval.count()));
    set(fd, IPPROTO_TCP, TCP_KEEPCNT, k.probes);
    set(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, int(k.give_up.count() * 1000));
}

} // namespace orv::relay
