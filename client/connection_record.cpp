// Encoding and decoding of the connection record's 384-byte layout.
#include "client/connection_record.h"

#include <algorithm>
#include <cstring>

#include "link/bytes.h"

namespace orv::client {

namespace {
constexpr size_t kNameOffset = 96;
constexpr size_t kMaxNameChars = 255;
} // namespace

LinkCounters& LinkCounters::operator=(const LinkCounters& o) {
    bytes_sent = o.bytes_sent.load();
    bytes_received = o.bytes_received.load();
    key_presses = o.key_presses.load();
    mouse_clicks = o.mouse_clicks.load();
    return *this;
}

void LinkCounters::reset() {
    bytes_sent = 0;
    bytes_received = 0;
    key_presses = 0;
    mouse_clicks = 0;
}

std::string_view ConnectionRecord::device_name() const {
    return std::string_view(name, strnlen(name, sizeof name));
}

void ConnectionRecord::set_device_name(std::string_view text) {
    size_t n = std::min(text.size(), kMaxNameChars);
    n = strnlen(text.data(), n);
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text.data(), n);
}

void encode(const ConnectionRecord& r, std::span<uint8_t, kConnectionRecordSize> out) {
    uint8_t* p = out.data();
    std::memset(p, 0, kConnectionRecordSize);
    const uint32_t words[] = {r.bpp,         r.width,          r.height,     r.rotation,
                              r.alt_bpp,     r.alt_width,      r.alt_height, r.alt_rotation,
                              r.device_word, uint32_t(r.kind), r.port,       r.attached};
    for (size_t i = 0; i < std::size(words); ++i)
        orv::link::put_u32(p + 4 * i, words[i]);
    orv::link::put_u32(p + 52, r.counters.bytes_sent);
    orv::link::put_u32(p + 56, r.counters.bytes_received);
    orv::link::put_u32(p + 60, r.counters.key_presses);
    orv::link::put_u32(p + 64, r.counters.mouse_clicks);
    orv::link::put_u32(p + 68, r.link);
    orv::link::put_u32(p + 92, r.address);
    std::memcpy(p + kNameOffset, r.name, kDeviceNameCapacity);
    p[kConnectionRecordSize - 1] = 0;
}

void decode(std::span<const uint8_t, kConnectionRecordSize> in, ConnectionRecord& r) {
    const uint8_t* p = in.data();
    uint32_t* words[] = {&r.bpp,       &r.width,      &r.height,       &r.rotation,   &r.alt_bpp,
                         &r.alt_width, &r.alt_height, &r.alt_rotation, &r.device_word};
    for (size_t i = 0; i < std::size(words); ++i)
        *words[i] = orv::link::get_u32(p + 4 * i);
    r.kind = LinkKind(orv::link::get_u32(p + 36));
    r.port = orv::link::get_u32(p + 40);
    r.attached = orv::link::get_u32(p + 44);
    r.counters.bytes_sent = orv::link::get_u32(p + 52);
    r.counters.bytes_received = orv::link::get_u32(p + 56);
    r.counters.key_presses = orv::link::get_u32(p + 60);
    r.counters.mouse_clicks = orv::link::get_u32(p + 64);
    r.link = orv::link::get_u32(p + 68);
    r.address = orv::link::get_u32(p + 92);
    std::memcpy(r.name, p + kNameOffset, kDeviceNameCapacity);
    r.name[kDeviceNameCapacity - 1] = 0;
}

} // namespace orv::client
