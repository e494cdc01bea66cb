// The device server's read, write and packet operations over the session socket or the serial
// port handle (see server_transport_win.h for the rules and the thread contract).
#include "server/server_transport_win.h"

#include "win/socket.h"
#include <mstcpip.h>

#include <algorithm>

namespace orv::link {
namespace {

// Keepalive probes on an idle session socket: the first after 20 s of silence, then every 2 s.
constexpr ULONG kKeepaliveIdleMs = 20000;
constexpr ULONG kKeepaliveIntervalMs = 2000;
constexpr DWORD kNoPortWaitMs = 20;
constexpr DWORD kSerialWriteWaitMs = 1;

int clamp_int(size_t n) {
    return n > size_t(INT32_MAX) ? INT32_MAX : int(n);
}

void refresh(ServerLinkState& link) {
    if (link.refresh_status) link.refresh_status();
}

// The peer closed the connection: the session ends and its socket is closed (unless the
// listeners have meanwhile replaced it with a new one).
void end_session_closed(ServerLinkState& link, SOCKET s) {
    link.connected.store(0);
    SOCKET expected = s;
    // Taken out of the shared word first, so only one thread closes it.
    if (link.session_socket.compare_exchange_strong(expected, INVALID_SOCKET))
        win::Socket(s).reset();
    refresh(link);
}

// A failing socket ends only its own session: one that began on a new socket meanwhile stays.
void end_session_error(ServerLinkState& link, SOCKET s) {
    if (link.session_socket.load() != s) return;
    link.connected.store(0);
    refresh(link);
}

// 1 when s became readable (or writable), 0 when wait_ms passed, -1 when select failed (the
// socket was closed under us). An exceptional condition counts as ready: the next call sees it.
int wait_socket(SOCKET s, bool for_write, uint32_t wait_ms) {
    fd_set set, ex;
    FD_ZERO(&set);
    FD_ZERO(&ex);
    FD_SET(s, &set);
    FD_SET(s, &ex);
    timeval tv{long(wait_ms / 1000), long(wait_ms % 1000) * 1000};
    int r = for_write ? select(0, nullptr, &set, &ex, &tv) : select(0, &set, nullptr, &ex, &tv);
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
}

// After WSAEWOULDBLOCK: waits for progress until the stall limit, counted from the last
// progress. False when the limit passed or the socket is gone: the session has then been ended.
bool wait_for_progress(ServerLinkState& link, SOCKET s, bool for_write, DWORD last_progress) {
    uint32_t limit = link.stall_limit_ms.load();
    DWORD spent = GetTickCount() - last_progress;
    int r = spent < limit ? wait_socket(s, for_write, limit - spent) : 0;
    if (r > 0) return true;
    if (r < 0)
        end_session_error(link, s);
    else
        end_session_closed(link, s); // stalled: the peer may not hold the device
    return false;
}

// The bytes read ahead for socket s of the current session; anything kept for another is dropped.
ServerLinkState::ReadAhead& read_ahead_for(ServerLinkState& link, SOCKET s) {
    ServerLinkState::ReadAhead& ra = link.read_ahead;
    const uint32_t epoch = link.socket_epoch.load();
    if (ra.socket != s || ra.epoch != epoch) {
        ra.socket = s;
        ra.epoch = epoch;
        ra.at = ra.end = 0;
    }
    return ra;
}

size_t take_ahead(ServerLinkState::ReadAhead& ra, uint8_t* buffer, size_t n) {
    const size_t k = std::min(n, ra.end - ra.at);
    std::copy_n(ra.bytes.data() + ra.at, k, buffer);
    ra.at += k;
    return k;
}

size_t socket_read(ServerLinkState& link, uint8_t* buffer, size_t n) {
    const SocketCalls& calls = link.socket_calls;
    SOCKET s = link.session_socket.load();
    if (s == INVALID_SOCKET) return 0;
    ServerLinkState::ReadAhead& ra = read_ahead_for(link, s);
    size_t got = take_ahead(ra, buffer, n);
    DWORD last_progress = GetTickCount();
    while (got < n) {
        // A long remainder goes straight to the caller; a short one reads ahead.
        const bool direct = n - got >= kReadAheadBytes;
        if (!direct && ra.bytes.size() < kReadAheadBytes) ra.bytes.resize(kReadAheadBytes);
        char* into = reinterpret_cast<char*>(direct ? buffer + got : ra.bytes.data());
        int r = calls.recv(s, into, direct ? clamp_int(n - got) : int(kReadAheadBytes), 0);
        if (r == 0) {
            end_session_closed(link, s);
            return got;
        }
        if (r == SOCKET_ERROR) {
            if (calls.last_error() == WSAEWOULDBLOCK) {
                if (!wait_for_progress(link, s, false, last_progress)) return got;
                continue;
            }
            end_session_error(link, s);
            return got;
        }
        // The rest of a request is waited for in select (WSAEWOULDBLOCK above), never by a
        // fixed sleep: a 32 KB chunk may arrive in several pieces, and a pause after each one
        // held uploads near 1 MB/s.
        if (direct) {
            got += size_t(r);
        } else {
            ra.at = 0;
            ra.end = size_t(r);
            got += take_ahead(ra, buffer + got, n - got);
        }
        last_progress = GetTickCount();
    }
    return got;
}

// One ReadFile of `want` bytes. Returns the bytes delivered; *failed when ReadFile failed.
size_t serial_read_once(HANDLE h, uint8_t* buffer, size_t want, bool* failed) {
    DWORD done = 0;
    if (!ReadFile(h, buffer, DWORD(want), &done, nullptr)) {
        DWORD errors = 0;
        ClearCommError(h, &errors, nullptr);
        *failed = true;
        return 0;
    }
    return done;
}

size_t serial_read(ServerLinkState& link, uint8_t* buffer, size_t n) {
    SerialPort::Use port(link.serial_port);
    if (!port.handle()) {
        Sleep(kNoPortWaitMs);
        return 0;
    }
    size_t got = 0;
    while (got < n) {
        size_t missing = n - got;
        size_t want = missing >= kTransferPiece ? kTransferPiece : missing;
        bool failed = false;
        size_t r = serial_read_once(port.handle(), buffer + got, want, &failed);
        if (failed) return 0;
        if (r == 0) return got; // the read time-out passed
        got += r;
        if (port.stopping()) return got; // the port is being closed
    }
    return got;
}

size_t socket_write(ServerLinkState& link, const uint8_t* buffer, size_t n) {
    const SocketCalls& calls = link.socket_calls;
    SOCKET s = link.session_socket.load();
    if (s == INVALID_SOCKET) return 0;
    DWORD last_progress = GetTickCount();
    for (size_t start = 0; start < n; start += kTransferPiece) {
        size_t end = n - start > kTransferPiece ? start + kTransferPiece : n;
        size_t pos = start;
        while (pos < end) {
            int r = calls.send(s, reinterpret_cast<const char*>(buffer + pos), int(end - pos), 0);
            if (r == 0) return 0;
            if (r == SOCKET_ERROR) {
                if (calls.last_error() != WSAEWOULDBLOCK) return 0;
                if (!wait_for_progress(link, s, true, last_progress)) return 0;
                continue;
            }
            pos += size_t(r);
            last_progress = GetTickCount();
        }
    }
    return n;
}

size_t serial_write(ServerLinkState& link, const uint8_t* buffer, size_t n) {
    SerialPort::Use port(link.serial_port);
    if (!port.handle()) return 0;
    size_t pos = 0;
    while (pos < n) {
        size_t piece = n - pos >= kTransferPiece ? kTransferPiece : n - pos;
        DWORD done = 0;
        BOOL ok = WriteFile(port.handle(), buffer + pos, DWORD(piece), &done, nullptr);
        Sleep(kSerialWriteWaitMs);
        if (!ok) {
            DWORD errors = 0;
            ClearCommError(port.handle(), &errors, nullptr);
            return 0;
        }
        pos += piece;
    }
    return n;
}

} // namespace

size_t server_read(ServerLinkState& link, uint8_t* buffer, size_t n) {
    if (is_handle_kind(link.comm_type.load())) return serial_read(link, buffer, n);
    if (n == 0) return 0;
    return socket_read(link, buffer, n);
}

size_t server_write(ServerLinkState& link, const uint8_t* buffer, size_t n) {
    if (n == 0) return 0;
    if (is_handle_kind(link.comm_type.load())) return serial_write(link, buffer, n);
    return socket_write(link, buffer, n);
}

bool server_send_packet(ServerLinkState& link, uint8_t code) {
    auto p = command_packet(code);
    return server_write(link, p.data(), p.size()) == p.size();
}

uint8_t server_read_packet(ServerLinkState& link) {
    ServerByteSource source(link);
    return read_device_packet(source);
}

RequestWait server_wait_request(ServerLinkState& link, uint32_t wait_ms) {
    if (is_handle_kind(link.comm_type.load())) return RequestWait::ready;
    SOCKET s = link.session_socket.load();
    if (s == INVALID_SOCKET) return RequestWait::ended;
    const ServerLinkState::ReadAhead& ra = read_ahead_for(link, s);
    if (ra.at < ra.end) return RequestWait::ready; // the next request has arrived already
    int r = wait_socket(s, false, wait_ms);
    if (r > 0) return RequestWait::ready;
    if (r == 0) return RequestWait::quiet;
    end_session_error(link, s);
    return RequestWait::ended;
}

void server_end_socket_session(ServerLinkState& link, SOCKET s) {
    end_session_closed(link, s);
}

void prepare_session_socket(SOCKET s) {
    u_long nonblocking = 1;
    ioctlsocket(s, FIONBIO, &nonblocking);
    BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    // Without this the first probe would wait two hours; refused on IrDA, which is fine.
    tcp_keepalive ka{1, kKeepaliveIdleMs, kKeepaliveIntervalMs};
    DWORD returned = 0;
    WSAIoctl(s, SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &returned, nullptr, nullptr);
}

void ServerByteSource::purge_receive() {
    SerialPort::Use port(link_.serial_port);
    if (port.handle()) PurgeComm(port.handle(), PURGE_RXCLEAR);
}

} // namespace orv::link
