// The proxy (relay) exchange, both sides of it: the bytes a client sends to list a proxy's devices
// and attach to one, the record and limits of the list reply, and the shared secret's opening.
// The relay (relay/) answers with these; the viewer's proxy list and every other client ask with
// them.
//
// Clients speak raw bytes to a proxy, not command packets: the list request is the single byte
// '\' and is answered with a u32 count and that many 384-byte connection records; the attach
// request is 'P' and a u32 record index and is answered with one byte, 'a' when the device is now
// the client's. The index is a position in the list the client was given. A proxy guarded by a
// shared secret expects every connection to open with 'K', a length byte (1 to 64) and the
// secret, before its request.
//
// Everything read here comes from the network: a list's count must lie within 1 to 256 before
// its records are read, and the records are decoded from exactly that many bytes. Portable; one
// thread owns each reply it reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/connection_record.h"

namespace orv::client {

inline constexpr uint8_t kProxyListRequest = 0x5C;    // '\'
inline constexpr uint8_t kProxyAttachRequest = 0x50;  // 'P', then a u32 index
inline constexpr uint8_t kProxySecretIntro = 0x4B;    // 'K', then a length byte and the secret
inline constexpr uint8_t kProxyAttachAccepted = 0x61; // 'a'
inline constexpr uint8_t kProxyAttachRefused =
    0x73; // the link's NAK code: anything but 'a' refuses
inline constexpr size_t kMaxProxySecret = 64;
inline constexpr uint32_t kMaxProxyRecords = 256; // a client reads at most 256 records
inline constexpr size_t kProxyRecordSize = kConnectionRecordSize;

// The u32 count that opens a list reply; nullopt unless it lies within 1 to 256.
std::optional<uint32_t> proxy_record_count(std::span<const uint8_t, 4> count_bytes);

// One row of a proxy's list: a record that names a device on a link.
struct ProxyRow {
    uint32_t index = 0; // the record's position in the list: what an attach request names
    std::string name;
    std::string connection; // "Available", or the attached viewer's address
    ConnectionRecord record;
};

// The rows of a list reply's records (exactly count x 384 bytes, else no rows at all): every
// record whose link word is not 0 and whose name is not empty, in list order.
std::vector<ProxyRow> proxy_rows(std::span<const uint8_t> records, uint32_t count);

inline constexpr size_t kAttachRequestSize = 5;
// 'P' and the record index as a little-endian u32.
std::array<uint8_t, kAttachRequestSize> proxy_attach_request(uint32_t index);

// The opening for `secret`: nothing for an empty one; a longer one than kMaxProxySecret is cut.
std::vector<uint8_t> proxy_secret_opening(std::string_view secret);

} // namespace orv::client
