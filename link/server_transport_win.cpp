// The device server's read, write and packet operations over the session socket or the serial
// port handle (see server_transport_win.h for the rules and the thread contract).
#include "link/server_transport_win.h"

#include "win/socket.h"

namespace orv::link {
namespace {

constexpr DWORD kSocketWaitMs = 5;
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
    if (link.session_socket.compare_exchange_strong(expected, INVALID_SOCKET)) win::Socket(s).reset();
    refresh(link);
}

void end_session_error(ServerLinkState& link) {
    link.connected.store(0);
    refresh(link);
}

size_t socket_read(ServerLinkState& link, uint8_t* buffer, size_t n) {
    const SocketCalls& calls = link.socket_calls;
    SOCKET s = link.session_socket.load();
    size_t got = 0;
    while (got < n) {
        int r = calls.recv(s, reinterpret_cast<char*>(buffer + got), clamp_int(n - got), 0);
        if (r == 0) {
            end_session_closed(link, s);
            return got;
        }
        if (r == SOCKET_ERROR) {
            if (calls.last_error() == WSAEWOULDBLOCK) {
                Sleep(kSocketWaitMs);
                continue;
            }
            end_session_error(link);
            return got;
        }
        got += size_t(r);
        Sleep(kSocketWaitMs);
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
    for (size_t start = 0; start < n; start += kTransferPiece) {
        size_t end = n - start > kTransferPiece ? start + kTransferPiece : n;
        size_t pos = start;
        while (pos < end) {
            int r = calls.send(s, reinterpret_cast<const char*>(buffer + pos), int(end - pos), 0);
            if (r == 0) return 0;
            if (r == SOCKET_ERROR) {
                if (calls.last_error() != WSAEWOULDBLOCK) return 0;
                Sleep(0);
                continue;
            }
            pos += size_t(r);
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

void ServerByteSource::purge_receive() {
    SerialPort::Use port(link_.serial_port);
    if (port.handle()) PurgeComm(port.handle(), PURGE_RXCLEAR);
}

} // namespace orv::link
