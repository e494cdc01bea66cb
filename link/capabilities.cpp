// The capability record: see capabilities.h.
#include "link/capabilities.h"

#include "link/bytes.h"

#include <algorithm>

namespace orv::link {

size_t encode(const LinkCapabilities& v, std::span<uint8_t> out) {
    if (out.size() < kCapabilityHeadSize + kCapabilityBodySize) return 0;
    ByteWriter w(out.data(), out.size());
    w.bytes(kCapabilityMarker.data(), kCapabilityMarker.size());
    w.u32(uint32_t(kCapabilityBodySize));
    w.u32(v.version);
    w.u32(v.flags);
    return w.ok() ? kCapabilityHeadSize + kCapabilityBodySize : 0;
}

CapabilityAnswer classify_capability_answer(std::span<const uint8_t, 4> first) {
    if (packet_code(first.data()) == kAck) return CapabilityAnswer::ack;
    if (std::equal(first.begin(), first.end(), kCapabilityMarker.begin()))
        return CapabilityAnswer::record;
    return CapabilityAnswer::other;
}

std::optional<size_t> capability_body_length(std::span<const uint8_t, 4> length) {
    const uint32_t n = get_u32(length.data());
    if (n < kCapabilityBodySize || n > kMaxCapabilityBody) return std::nullopt;
    return size_t(n);
}

LinkCapabilities decode_capability_body(std::span<const uint8_t> body) {
    LinkCapabilities v;
    ByteReader r(body);
    v.version = r.u32();
    v.flags = r.u32();
    return r.ok() ? v : LinkCapabilities{};
}

} // namespace orv::link
