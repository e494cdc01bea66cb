// Opening, connecting and closing the viewer's links of every kind.
#include "viewer/session/link_win.h"

// af_irda.h needs the socket types above it.
#include <af_irda.h>

#include <cstdio>
#include <cstring>

#include "win/com_port.h"
#include "win/socket.h"

namespace orv::session {

namespace {

bool configure_port(HANDLE h, client::LinkKind kind) {
    return orv::win::configure_com_port(h,
                                        orv::win::viewer_port_setup(kind == client::LinkKind::com));
}

LinkFailure port_failure(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return LinkFailure::port_missing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return LinkFailure::port_in_use;
    default:
        return LinkFailure::port_failed;
    }
}

LinkFailure connect_failure(int error) {
    switch (error) {
    case WSAECONNREFUSED:
        return LinkFailure::refused;
    case WSAENETUNREACH:
    case WSAEHOSTUNREACH:
        return LinkFailure::unreachable;
    default:
        return LinkFailure::no_answer;
    }
}

} // namespace

bool start_sockets() {
    WSADATA wsa;
    return WSAStartup(MAKEWORD(2, 2), &wsa) == 0;
}

bool Link::is_open() const {
    return socket_.valid() || port_.valid();
}

uint32_t Link::link_word() const {
    if (socket_.valid()) return uint32_t(socket_.get());
    if (port_.valid()) return uint32_t(reinterpret_cast<uintptr_t>(port_.get()));
    return 0;
}

bool Link::open(client::LinkKind kind, uint32_t port, uint32_t address,
                ActiveSyncRotation& rotation) {
    close();
    kind_ = kind;
    aborted_ = false;
    failure_ = LinkFailure::none;
    switch (kind) {
    case client::LinkKind::irda:
        socket_.reset(socket(AF_IRDA, SOCK_STREAM, 0));
        if (socket_.valid() && orv::win::set_non_blocking(socket_.get())) return true;
        failure_ = LinkFailure::unavailable;
        close();
        return false;
    case client::LinkKind::com:
    case client::LinkKind::usb:
        return open_port(kind, port);
    case client::LinkKind::activesync:
        return open_tcp(rotation.next(), device_port_);
    case client::LinkKind::wan:
    case client::LinkKind::lan:
        return open_tcp(address, device_port_);
    case client::LinkKind::inbound:
        return open_listener(port);
    case client::LinkKind::proxy:
    default:
        failure_ = LinkFailure::unavailable;
        return false;
    }
}

bool Link::open_port(client::LinkKind kind, uint32_t port) {
    wchar_t name[40];
    if (kind == client::LinkKind::com)
        swprintf(name, 40, L"COM%u:", unsigned(port));
    else
        swprintf(name, 40, L"\\\\.\\WCEUSBSH%03u", unsigned(port));
    HANDLE h =
        CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        failure_ = port_failure(GetLastError());
        return false;
    }
    port_.reset(h);
    if (configure_port(h, kind)) return true;
    failure_ = LinkFailure::port_failed;
    close();
    return false;
}

bool Link::open_tcp(uint32_t address, uint16_t port) {
    destination_ = sockaddr_in{};
    destination_.sin_family = AF_INET;
    destination_.sin_port = htons(port);
    destination_.sin_addr.s_addr = address;
    socket_.reset(socket(AF_INET, SOCK_STREAM, 0));
    if (socket_.valid() && orv::win::set_non_blocking(socket_.get())) {
        orv::win::set_no_delay(socket_.get());
        return true;
    }
    failure_ = LinkFailure::unavailable;
    close();
    return false;
}

bool Link::open_listener(uint32_t port) {
    if (port == 0 || port > 65535) return false;
    socket_.reset(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    // A full backlog: devices that dial at the same moment must all wait to be accepted (with 0
    // the host drops all but one, and those devices sit in sessions no viewer will take).
    if (socket_.valid() && bind(socket_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        listen(socket_.get(), SOMAXCONN) == 0)
        return true;
    failure_ = LinkFailure::port_in_use;
    close();
    return false;
}

bool Link::connect() {
    failure_ = LinkFailure::unavailable;
    if (!socket_.valid()) return false;
    if (kind_ == client::LinkKind::irda) return connect_irda();
    if (kind_ != client::LinkKind::activesync && kind_ != client::LinkKind::wan &&
        kind_ != client::LinkKind::lan)
        return false;
    failure_ = LinkFailure::none;
    const int error =
        orv::win::connect_within(socket_.get(), reinterpret_cast<const sockaddr*>(&destination_),
                                 sizeof destination_, kConnectWaitMs, aborted_);
    if (error == 0) return true;
    failure_ = connect_failure(error); // a time-out is "no answer"
    return false;
}

bool Link::connect_irda() {
    // Room for the device list header and several devices (512 bytes as the device list).
    alignas(8) uint8_t list[512] = {};
    int len = sizeof list;
    if (getsockopt(socket_.get(), SOL_IRLMP, IRLMP_ENUMDEVICES, reinterpret_cast<char*>(list),
                   &len) != 0)
        return false;
    failure_ = LinkFailure::no_answer; // no device in range, or none took the connection
    auto* devices = reinterpret_cast<DEVICELIST*>(list);
    const ULONG most = (sizeof list - offsetof(DEVICELIST, Device)) / sizeof(IRDA_DEVICE_INFO);
    for (ULONG i = 0; i < devices->numDevice && i < most; ++i) {
        SOCKADDR_IRDA a{};
        a.irdaAddressFamily = AF_IRDA;
        std::memcpy(a.irdaDeviceID, devices->Device[i].irdaDeviceID, 4);
        std::memcpy(a.irdaServiceName, orv::link::kIrdaServiceName.data(),
                    orv::link::kIrdaServiceName.size());
        if (orv::win::connect_within(socket_.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a,
                                     kConnectWaitMs, aborted_) == 0)
            return true;
    }
    return false;
}

void Link::adopt_socket(client::LinkKind kind, SOCKET s, uint32_t address) {
    close();
    kind_ = kind;
    aborted_ = false;
    socket_.reset(s);
    destination_.sin_addr.s_addr = address;
    // Non-blocking like every other socket, so the silence limit holds on accepted links too.
    orv::win::set_non_blocking(s);
    if (kind != client::LinkKind::irda) orv::win::set_no_delay(s);
}

SOCKET Link::release_socket() {
    return socket_.release();
}

SOCKET Link::accept_inbound(uint32_t& peer_address) {
    if (!socket_.valid() || kind_ != client::LinkKind::inbound) return INVALID_SOCKET;
    fd_set r;
    FD_ZERO(&r);
    FD_SET(socket_.get(), &r);
    timeval zero{0, 0};
    if (select(0, &r, nullptr, nullptr, &zero) <= 0) return INVALID_SOCKET;
    sockaddr_in peer{};
    int len = sizeof peer;
    SOCKET s = accept(socket_.get(), reinterpret_cast<sockaddr*>(&peer), &len);
    peer_address = s == INVALID_SOCKET ? 0 : peer.sin_addr.s_addr;
    return s;
}

bool Link::close() {
    socket_.reset();
    // Closing a port reports its failure, so the port's handle is closed here by hand.
    const HANDLE port = port_.release();
    return !orv::win::KernelHandleTraits::valid(port) || CloseHandle(port) != 0;
}

} // namespace orv::session
