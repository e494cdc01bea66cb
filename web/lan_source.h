// LAN discovery as a source of the fleet's devices: a round broadcasts the discovery request to
// the site's broadcast address on the discovery port, as the viewer and orv send it, and
// gathers the replies for a while; each device answering for the first time joins the fleet,
// reached at its sender address on the device port with the password the console keeps for
// discovered devices.
//
// The replies come from the network: the client core's discovery table takes only exact device
// replies and holds at most 100 devices, so a flood of senders adds no more. The datagram socket
// is an interface so a round can be run against a scripted network.
// Threads: one thread (the fleet's LAN watcher) owns a source, its table and its socket.
#pragma once
#include "client/discovery.h"
#include "web/fleet.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::web {

struct Datagram {
    std::vector<uint8_t> bytes;
    uint32_t sender = 0; // IPv4 in in_addr.s_addr order
};

class DatagramSocket {
  public:
    virtual ~DatagramSocket() = default;
    // `address` in in_addr.s_addr order; false when nothing went out.
    virtual bool send_to(std::span<const uint8_t> bytes, uint32_t address, uint16_t port) = 0;
    // The next datagram (at most `max` bytes kept) within timeout_ms; nothing on silence.
    virtual std::optional<Datagram> receive(size_t max, int timeout_ms) = 0;
};

// A UDP socket that may broadcast; null with the reason in `why`.
std::unique_ptr<DatagramSocket> open_udp(std::string& why);

struct LanConfig {
    std::string broadcast;   // dotted IPv4, for example "192.168.1.255"
    std::string password;    // for every discovered device that asks for one
    int wait_ms = 1500;      // how long a round gathers replies
    int interval_ms = 10000; // between rounds
};

// "a.b.c.d" into in_addr.s_addr order; nothing when it is not a dotted IPv4 address.
std::optional<uint32_t> parse_ipv4(const std::string& dotted);

class LanSource {
  public:
    explicit LanSource(LanConfig config) : config_(std::move(config)) {}
    // One round; the devices that answered for the first time, as fleet entries. Nothing when
    // the request could not be sent (the broadcast address is refused).
    std::optional<std::vector<DeviceConfig>> round(DatagramSocket& socket);
    const LanConfig& config() const { return config_; }

  private:
    LanConfig config_;
    client::DiscoveryTable table_;
};

} // namespace orv::web
