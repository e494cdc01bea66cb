// The damaging test proxy: see damaging_proxy_win.h.
#include "viewer/explorer/tests/damaging_proxy_win.h"

#include <vector>

namespace orv::explorer::testing {
namespace {

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Waits up to 100 ms for `s` to be readable.
bool readable(SOCKET s) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval t{0, 100000};
    return select(0, &set, nullptr, nullptr, &t) == 1;
}

bool send_all(SOCKET s, const char* data, int n) {
    while (n > 0) {
        const int sent = send(s, data, n, 0);
        if (sent <= 0) return false;
        data += sent;
        n -= sent;
    }
    return true;
}

} // namespace

DamagingProxy::DamagingProxy(uint16_t device_port) : device_port_(device_port) {
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a = loopback(0);
    int length = sizeof a;
    if (listener_ == INVALID_SOCKET ||
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { run(); });
}

DamagingProxy::~DamagingProxy() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != INVALID_SOCKET) closesocket(listener_);
}

void DamagingProxy::arm(Toward to, uint64_t offset) {
    countdown_ = offset;
    armed_ = to == Toward::device ? 1 : 2;
}

void DamagingProxy::run() {
    while (!stop_) {
        if (!readable(listener_)) continue;
        SOCKET viewer = accept(listener_, nullptr, nullptr);
        if (viewer == INVALID_SOCKET) continue;
        SOCKET device = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        const sockaddr_in a = loopback(device_port_);
        if (device != INVALID_SOCKET &&
            connect(device, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
            relay(viewer, device);
        if (device != INVALID_SOCKET) closesocket(device);
        closesocket(viewer);
    }
}

void DamagingProxy::relay(SOCKET viewer, SOCKET device) {
    while (!stop_) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(viewer, &set);
        FD_SET(device, &set);
        timeval t{0, 100000};
        if (select(0, &set, nullptr, nullptr, &t) <= 0) continue;
        if (FD_ISSET(viewer, &set) && !pass(viewer, device, Toward::device)) return;
        if (FD_ISSET(device, &set) && !pass(device, viewer, Toward::viewer)) return;
    }
}

bool DamagingProxy::pass(SOCKET from, SOCKET to, Toward toward) {
    std::vector<char> buffer(65536);
    const int n = recv(from, buffer.data(), int(buffer.size()), 0);
    if (n <= 0) return false;
    if (armed_ == (toward == Toward::device ? 1 : 2)) {
        const uint64_t left = countdown_;
        if (left < uint64_t(n)) {
            buffer[size_t(left)] = char(buffer[size_t(left)] ^ 0x5A);
            armed_ = 0;
            ++damaged_;
        } else {
            countdown_ = left - uint64_t(n);
        }
    }
    return send_all(to, buffer.data(), n);
}

} // namespace orv::explorer::testing
