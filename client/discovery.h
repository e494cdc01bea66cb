// What a client's discovery decides, apart from any socket or window: which datagrams are device
// replies and what the table of devices found so far holds, and the USB serial ports probed.
//
// Every datagram comes from the network: it counts only when it is exactly a device reply, and
// the table holds at most 100 devices and refuses the rest. Portable; one thread owns a table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orv::client {

// ---- LAN discovery ----

constexpr size_t kMaxDiscovered = 100;

struct DiscoveredDevice {
    uint32_t address = 0; // IPv4 as received (in_addr.s_addr: first octet in the lowest byte)
    std::string name;
    bool password_required = false;
};

class DiscoveryTable {
  public:
    enum class Take {
        added,     // a new device: it is the table's last entry now
        known,     // its address is already in the table
        not_reply, // not exactly a device reply (wrong size or mark)
        full,      // a reply from a new device while 100 are listed
    };
    // Takes one datagram received from `sender`.
    Take take(std::span<const uint8_t> datagram, uint32_t sender);
    const std::vector<DiscoveredDevice>& devices() const { return devices_; }
    void clear() { devices_.clear(); }

  private:
    std::vector<DiscoveredDevice> devices_;
};

// "a.b.c.d" with the first octet taken from the lowest byte (in_addr.s_addr order).
std::string dotted_address(uint32_t network_order);

// ---- USB discovery ----

constexpr uint32_t kFirstUsbPort = 1;
constexpr uint32_t kLastUsbPort = 32;

} // namespace orv::client
