// What the discovery and proxy flows of the connection manager decide, apart from any socket or
// window: which datagrams are device replies and what the table of devices found so far holds,
// what a proxy's list reply says and which of its records become rows, and the bytes of the
// proxy's attach request.
//
// Everything read here comes from the network, so every size is checked before anything is
// read: a discovery datagram counts only when it is exactly a device reply; the table holds at
// most 100 devices and refuses the rest; a proxy's count must lie within 1 to 256 before its
// records are read, and the records are decoded from exactly that many bytes. Portable; the
// GUI thread owns each table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/session/connection_record.h"

namespace orv::shell {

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

// ---- proxy server ----

constexpr uint32_t kMaxProxyRecords = 256;

// The u32 count that opens a list reply; nullopt unless it lies within 1 to 256.
std::optional<uint32_t> proxy_record_count(std::span<const uint8_t, 4> count_bytes);

// One row of the proxy dialog: a record of the list that names a device on a link.
struct ProxyRow {
    uint32_t index = 0; // the record's position in the list: what an attach request names
    std::string name;
    std::string connection; // "Available", or the attached viewer's address
    orv::session::ConnectionRecord record;
};

// The rows of a list reply's records (exactly count x 384 bytes, else no rows at all): every
// record whose link word is not 0 and whose name is not empty, in list order.
std::vector<ProxyRow> proxy_rows(std::span<const uint8_t> records, uint32_t count);

constexpr size_t kAttachRequestSize = 5;
// 'P' and the record index as a little-endian u32.
std::array<uint8_t, kAttachRequestSize> proxy_attach_request(uint32_t index);

// A proxy may guard itself with a shared secret: the viewer then opens every connection with 'K',
// a length byte and the secret. The secret's longest length, and the opening for `secret`
// (nothing for an empty one; a longer one is cut to the longest).
constexpr size_t kMaxProxySecret = 64;
std::vector<uint8_t> proxy_secret_opening(std::string_view secret);

// ---- USB discovery ----

constexpr uint32_t kFirstUsbPort = 1;
constexpr uint32_t kLastUsbPort = 32;

} // namespace orv::shell
