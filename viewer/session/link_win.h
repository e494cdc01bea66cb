// The viewer's byte transport for one slot: open, connect, close, send, receive and read reply
// over the eight link kinds.
//
// Socket kinds (IrDA, ActiveSync, WAN, LAN, proxy, inbound) read and write a non-blocking socket
// and wait with select in 10 ms rounds; after 2000 silent rounds (about 20 s) a receive gives up
// with what it has. Handle kinds (COM, USB) use the port's own time-outs (1 s read constant).
// The peer's orderly close posts kMsgPeerGone (kPeerClosed) to the slot's device window, which
// ends its session thread and goes; nothing else here touches a window.
//
// Threads: the GUI thread opens and closes; a connection flow's handshake worker connects and
// handshakes while the slot is only reserved. Once the device window is open the GUI thread
// (input) and the slot's session thread both send, each message whole under write_lock (use
// send_message or hold the lock around several sends); only the session thread reads, in
// request/reply exchanges under read_lock. Counters are atomics owned by the slot's
// client::ConnectionRecord.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "client/connection_record.h"
#include "link/packet.h"
#include "viewer/session/session_rules.h"
#include "win/handle.h"
#include "win/socket.h"

namespace orv::session {

// Starts Windows Sockets 2.2 once per program (GUI thread, at start-up); false on failure.
bool start_sockets();

constexpr uint32_t kIdleRoundLimit = 2000; // 10 ms rounds: about 20 s of silence
constexpr DWORD kConnectWaitMs = 1500;

// Also the byte source of the link's packet readers.
class Link final : public orv::link::ByteSource {
  public:
    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link() override { close(); }

    // Opens the link of `kind`: the port number for COM/USB, the listening port for inbound, the
    // destination address (in_addr.s_addr) for WAN/LAN; ActiveSync takes the next rotation address.
    // The proxy kind is opened by the proxy flow (adopt_socket). False when it cannot be opened.
    bool open(client::LinkKind kind, uint32_t port, uint32_t address, ActiveSyncRotation& rotation);
    // Connects an opened IrDA, ActiveSync, WAN or LAN socket, waiting up to 1.5 s; abort() ends
    // the wait within 10 ms.
    bool connect();
    // Why the last open or connect failed (none after a success).
    LinkFailure failure() const { return failure_; }
    // The address the socket kinds were last opened towards (in_addr.s_addr), with its port.
    uint32_t destination_address() const { return destination_.sin_addr.s_addr; }
    uint16_t destination_port() const { return ntohs(destination_.sin_port); }
    // Takes a socket connected elsewhere (proxy attach, inbound accept); made non-blocking.
    void adopt_socket(client::LinkKind kind, SOCKET s, uint32_t address);
    // Gives the socket up to the caller (a proxy attach made on a worker's link, then adopted by
    // the slot's); INVALID_SOCKET when none is held.
    SOCKET release_socket();
    // Accepts one waiting device on an inbound listening link without blocking; INVALID_SOCKET
    // when none waits. The caller adopts the socket into another slot's Link.
    SOCKET accept_inbound(uint32_t& peer_address);
    // Closes the socket or port handle; false when CloseHandle fails.
    bool close();
    bool is_open() const;
    // Any thread: makes sends and receives in progress and to come give up within one 10 ms round
    // (a closing window must not wait out a silent device). Cleared by open and adopt_socket.
    void abort() { aborted_ = true; }
    bool aborted() const { return aborted_; }

    // Writes all n bytes (under the caller's message discipline); returns n, or 0 on an error.
    size_t send(const uint8_t* bytes, size_t n);
    // One whole message under the write lock.
    size_t send_message(const uint8_t* bytes, size_t n);
    bool send_command(uint8_t code);
    // Fills the buffer; fewer bytes after the silence limit or a port time-out; 0 when the peer
    // closed (kMsgPeerGone is posted) or on an error.
    size_t receive(uint8_t* buffer, size_t n);
    // The tolerant packet reader: the command code of the next packet, or 0.
    uint8_t read_reply() { return orv::link::read_reply_packet(*this); }

    // ByteSource, for the packet readers (the thread that holds the read side).
    size_t read(uint8_t* buffer, size_t n) override { return receive(buffer, n); }
    void purge_receive() override { discard_pending(0); }
    orv::link::SourceKind kind() const override;
    // True when the peer closes a socket link within ms with nothing sent before the close (a
    // device that hangs up after its last answer); always false for ports, which cannot tell.
    bool closes_within(DWORD ms);
    // Reads and drops whatever arrives until the link has been quiet for quiet_ms (at most
    // about 2 s in all), so a damaged reply does not shift the stream.
    void discard_pending(DWORD quiet_ms);

    void set_counters(client::LinkCounters* c) { counters_ = c; }
    void set_window(HWND w) { window_ = w; }
    HWND window() const { return window_; }
    client::LinkKind link_kind() const { return kind_; }
    // The format's 32-bit view of the socket or handle, for the record's link field.
    uint32_t link_word() const;
    // Test hook: the TCP port of ActiveSync, WAN and LAN devices (1899 unless changed).
    void set_device_port(uint16_t port) { device_port_ = port; }
    // Test hook: fewer idle rounds before a silent receive gives up.
    void set_idle_round_limit(uint32_t rounds) { idle_limit_ = rounds; }
    // The silence limit in milliseconds (about 20 s): also the length of an exchange.
    DWORD silence_limit_ms() const { return DWORD(idle_limit_) * 10; }

    // One request/reply exchange of the thread that holds the read side: every receive inside it
    // ends when the exchange's deadline passes, however the device trickles its bytes, so a
    // device cannot hold a reader longer than the deadline by sending a byte now and then.
    class Exchange {
      public:
        // A deadline of `ms` from now; 0 takes the link's silence limit.
        explicit Exchange(Link& link, DWORD ms = 0);
        ~Exchange();
        Exchange(const Exchange&) = delete;
        Exchange& operator=(const Exchange&) = delete;
        // Moves the deadline on by ms (a long reply at a slow link's pace).
        void extend(DWORD ms);
        // True once a receive inside the exchange stopped at the deadline or after the silence
        // limit: the device did not answer in time.
        bool silent() const { return link_.silent_; }

      private:
        Link& link_;
    };

    std::mutex write_lock;
    std::mutex read_lock;

  private:
    bool open_port(client::LinkKind kind, uint32_t port);
    bool open_listener(uint32_t port);
    bool open_tcp(uint32_t address, uint16_t port);
    size_t send_socket(const uint8_t* bytes, size_t n);
    size_t send_port(const uint8_t* bytes, size_t n);
    size_t receive_socket(uint8_t* buffer, size_t n);
    size_t receive_port(uint8_t* buffer, size_t n);
    bool connect_irda();
    void peer_closed();

    client::LinkKind kind_ = client::LinkKind::irda;
    orv::win::Socket socket_;
    orv::win::Handle port_;
    sockaddr_in destination_{};
    LinkFailure failure_ = LinkFailure::none;
    client::LinkCounters* counters_ = nullptr;
    std::atomic<HWND> window_{nullptr};
    uint32_t idle_limit_ = kIdleRoundLimit;
    uint16_t device_port_ = kDevicePort;
    std::atomic<bool> aborted_{false};
    // The exchange in progress (set and read by the thread that holds the read side).
    bool in_exchange_ = false, silent_ = false;
    DWORD deadline_ = 0;
    bool past_deadline();
    DWORD until_deadline(DWORD at_most);
};

} // namespace orv::session
