// The relay's network side on one Asio event loop: devices dial in on one port, viewers reach it
// on another with the list and attach requests; an attached pair is relayed byte for byte.
//
// A device that dials in is greeted (HELLO, GETDEVINFO) to learn its name and screen, then held
// idle until a viewer attaches. An idle device is sent PING after a while of silence and must
// answer ACK in time; any other bytes from a device nobody is attached to end its connection (a
// device speaks only when asked). Every held connection has a short TCP keep-alive, so a peer that
// vanishes without closing is dropped within a minute. When the viewer of a pair leaves, the relay
// closes the device's connection as well: the device notices its session has ended and dials in
// again after its retry cycle, with a fresh session (no login or half-read message carried over to
// the next viewer). When the device leaves, the viewer's connection is closed.
//
// Every read is bounded: requests and greetings are read in exact pieces under a time limit, the
// relayed streams through fixed 64 KB buffers, one read and one write at a time per direction.
// At most 256 devices are held and a bounded number of viewers and devices may be part-way
// through their opening exchange, in all and per source address (so one host cannot take every
// place or opening slot from the others); connections beyond that are closed at once.
//
// Threads: everything runs on the thread that runs the io_context; construct, start and read the
// table there too.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "relay/net.h"
#include "relay/relay_protocol.h"
#include "relay/source_limits.h"

namespace orv::relay {

struct RelayConfig {
    asio::ip::tcp::endpoint devices{asio::ip::address_v4::any(), 1897};
    asio::ip::tcp::endpoint viewers{asio::ip::address_v4::any(),
                                    1900}; // the viewer's default proxy port
    std::string secret;                    // empty: viewers need none
    // The wait before a source's next secret is checked after its first wrong one (it doubles
    // with each failure in a row, up to 16 s).
    std::chrono::milliseconds secret_delay{1000};
    std::chrono::milliseconds opening_limit{5000}; // greeting, request or a PING's answer
    // How long a held device may stay silent before the relay PINGs it (it must answer with ACK
    // within the opening limit). With the sockets' keep-alive, a vanished peer is dropped within
    // a minute.
    std::chrono::milliseconds ping_interval{20000};
    uint32_t max_opening_viewers = 64;
    uint32_t max_opening_devices = 64;
    uint32_t max_opening_per_address = 8; // viewers and devices each, from one address
    uint32_t max_places_per_address = 64; // devices held from one address (a site behind NAT)
    bool log = true;                      // one line on stderr per device and attachment event
};

class DeviceLink;
class ViewerLink;

class Relay {
  public:
    // Binds both ports (throws boost::system::system_error when one cannot be bound).
    Relay(asio::io_context& io, RelayConfig config);
    Relay(const Relay&) = delete;
    Relay& operator=(const Relay&) = delete;
    ~Relay();

    void start();
    // Closes the listeners and every connection.
    void stop();
    uint16_t device_port() const { return device_acceptor_.local_endpoint().port(); }
    uint16_t viewer_port() const { return viewer_acceptor_.local_endpoint().port(); }
    const DeviceTable& table() const { return table_; }

  private:
    friend class DeviceLink;
    friend class ViewerLink;

    void accept_device();
    void accept_viewer();
    void retry_later(bool devices);
    // A device at `index` has just become ready: held idle devices of the same name and address
    // are probed, and those that no longer answer drop out (a device that dials in again replaces
    // its stale place; a second live device of that name stays).
    void probe_namesakes(uint32_t index);
    void log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    uint64_t now_ms() const;

    asio::io_context& io_;
    RelayConfig config_;
    asio::ip::tcp::acceptor device_acceptor_;
    asio::ip::tcp::acceptor viewer_acceptor_;
    asio::steady_timer device_retry_;
    asio::steady_timer viewer_retry_;
    DeviceTable table_;
    std::array<std::weak_ptr<DeviceLink>, orv::client::kMaxProxyRecords> devices_;
    std::vector<std::weak_ptr<ViewerLink>> viewers_;
    uint32_t opening_viewers_ = 0;
    uint32_t opening_devices_ = 0;
    AddressCounts opening_viewers_by_address_;
    AddressCounts opening_devices_by_address_;
    SecretThrottle secret_throttle_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    bool stopped_ = false;
};

} // namespace orv::relay
