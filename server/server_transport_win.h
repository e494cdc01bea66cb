// The device server's byte transport: reading and writing the session socket or the serial port
// handle, and the CommandPacket on top of them.
//
// Socket kinds read until the request is filled; the peer closing
// the socket ends the session (the socket is closed) and any other error marks it disconnected
// (the socket stays open until the next accept replaces it). No socket operation waits forever:
// a read or a write that makes no progress for `stall_limit_ms` ends the session and closes the
// socket, so a peer that stops in the middle of a request or never reads its reply cannot hold
// the device. Waiting for the next request is not a stall: the dispatcher asks
// server_wait_request() with a short wait and keeps its own idle rules. Serial kinds read and write
// in pieces of 8192 bytes under the port's time-outs, clear port errors with ClearCommError, and
// never change the connected flag. Every change of the flag made here is followed by a status
// refresh.
//
// Reading ahead on sockets. Every socket operation is a trip through the system (under Wine a
// trip through its server as well), and a request arrives as a packet, a header and a payload
// that were read one field at a time. So a short read takes whatever has arrived, up to
// kReadAheadBytes, and keeps the rest for the reads that follow: one recv then usually brings a
// whole chunk request. The bytes kept belong to one socket of one session (socket_epoch) and are
// never served to another, even when a new socket gets the old one's handle value.
//
// Closing the serial port. The GUI thread closes the port (idle time-out, Disconnect menu, change
// of link, shutdown) while the session thread may be blocked in ReadFile on it. Closing a handle
// under a pending read is unsafe (the value may be reused by the next open), so the port lives in
// SerialPort: the session thread holds it for each read or write (SerialPort::Use), and a close
// requested meanwhile is only recorded; the session thread closes the handle when it lets go,
// which is at the latest one read time-out (about 1 s) later. Until then held() stays true, so
// the timer does not reopen the port while the old handle is still open; the lock is held only
// for these few instructions, never across I/O.
//
// Thread use: read/write/send packet/read packet only on the session thread; SerialPort's close
// and adopt from any thread; ServerLinkState's atomics from any thread.
#pragma once

#include "link/packet.h"
#include "win/handle.h"

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace orv::link {

inline constexpr size_t kTransferPiece = 8192;
// Bytes a socket read may take ahead of the request that asked (a chunk request and more).
inline constexpr size_t kReadAheadBytes = 65536;
// A socket read or write without any progress for this long ends the session.
inline constexpr uint32_t kDefaultStallLimitMs = 6000;

class SerialPort {
  public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    // Stores a newly opened port. False when a port is still held (also one whose close is
    // pending); the caller keeps ownership of h then.
    bool adopt(HANDLE h);
    // Closes the port now, or, while the session thread is using it, as soon as it lets go.
    // True when the handle was closed by this call.
    bool close();
    // Aborts pending transfers (PURGE_TXABORT | PURGE_RXABORT), then closes as close() does.
    bool abort_and_close();
    // A port is held: open, or open with its close pending.
    bool held() const;
    // A port is open and not closing.
    bool open() const;
    // The session thread is inside a read or write on the port.
    bool in_use() const;

    // The session thread's hold on the port for one operation; handle() is nullptr when no port
    // is open. stopping() tells a long transfer to stop between pieces because a close is pending.
    class Use {
      public:
        explicit Use(SerialPort& port);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        HANDLE handle() const { return handle_; }
        bool stopping() const;

      private:
        SerialPort& port_;
        HANDLE handle_ = nullptr;
    };

  private:
    void close_locked();
    mutable std::mutex lock_;
    win::Handle handle_;
    bool busy_ = false;
    bool closing_ = false;
};

// The Winsock calls the transport makes; tests replace them to watch and shape each call.
struct SocketCalls {
    int(WSAAPI* send)(SOCKET, const char*, int, int) = ::send;
    int(WSAAPI* recv)(SOCKET, char*, int, int) = ::recv;
    int(WSAAPI* last_error)() = ::WSAGetLastError;
};

// What waiting for the next request found.
enum class RequestWait { ready, quiet, ended };

// The link state the transport works on (the listeners own how it is set; see the shell).
struct ServerLinkState {
    std::atomic<CommType> comm_type{CommType::lan};
    std::atomic<uint32_t> connected{0};
    std::atomic<SOCKET> session_socket{INVALID_SOCKET};
    SerialPort serial_port;
    // Set by the shell before the session thread starts; called on the session thread after the
    // transport changed the connected flag.
    std::function<void()> refresh_status;
    SocketCalls socket_calls;
    std::atomic<uint32_t> stall_limit_ms{kDefaultStallLimitMs};
    // Raised whenever a new session socket is put in place (any thread), so that bytes read
    // ahead on an earlier one are dropped.
    std::atomic<uint32_t> socket_epoch{0};
    // Bytes received ahead of the requests that need them: the session thread's own.
    struct ReadAhead {
        std::vector<uint8_t> bytes;
        size_t at = 0, end = 0;
        SOCKET socket = INVALID_SOCKET;
        uint32_t epoch = 0;
    } read_ahead;
};

// Bytes read, at most n; fewer when the link broke or, on serial kinds, the read time-out passed.
size_t server_read(ServerLinkState& link, uint8_t* buffer, size_t n);
// n when every byte was written, 0 on a failure.
size_t server_write(ServerLinkState& link, const uint8_t* buffer, size_t n);
// Writes the CommandPacket of code; true when it went out whole.
bool server_send_packet(ServerLinkState& link, uint8_t code);
// The code of the next packet, or 0 (damaged stream, short read); see read_device_packet().
uint8_t server_read_packet(ServerLinkState& link);
// Waits at most wait_ms for the first byte of a request on a socket kind: ready when bytes (or
// the peer's close) can be read, quiet when nothing came, ended when the socket is gone or broken
// (the session is then ended as a failing read ends it). Serial kinds are always ready: their
// reads carry the port's own time-outs.
RequestWait server_wait_request(ServerLinkState& link, uint32_t wait_ms);
// Ends the session of socket s as the peer closing it does: not connected, the socket closed
// unless it was replaced meanwhile. For the session thread.
void server_end_socket_session(ServerLinkState& link, SOCKET s);
// Turns on what a session socket needs: non-blocking mode (every wait goes through select with
// a deadline), no send delay, TCP keepalive. Any thread.
void prepare_session_socket(SOCKET s);

// The transport as a ByteSource (the kind follows the link's CommType).
class ServerByteSource final : public ByteSource {
  public:
    explicit ServerByteSource(ServerLinkState& link) : link_(link) {}
    size_t read(uint8_t* buffer, size_t n) override { return server_read(link_, buffer, n); }
    void purge_receive() override;
    SourceKind kind() const override { return source_kind(link_.comm_type.load()); }

  private:
    ServerLinkState& link_;
};

// Opens a serial port of the server's link ("COM%d:" for the COM kind, the USB port's name for
// USB): 16384-byte queues; on the COM kind also purged, 115200 8N1 binary, no flow control,
// abort on error, DTR and RTS raised; read time-outs of 100 ms interval, 1 ms per byte and
// 1000 ms constant, no write time-out. The USB port keeps its driver's line settings.
// nullptr when the port cannot be opened.
HANDLE open_server_serial_port(CommType kind, const wchar_t* name);

} // namespace orv::link
