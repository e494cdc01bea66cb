// Both packet readers and the in-memory byte source.
#include "link/packet.h"

#include <cstring>

namespace orv::link {
namespace {

bool has_framing_byte(const uint8_t* b) {
    for (size_t i = 0; i < kPacketSize; ++i)
        if (b[i] == kPacketMark || b[i] == kPacketEnd) return true;
    return false;
}

void drop_one(ByteSource& source) {
    uint8_t spare = 0;
    source.read(&spare, 1);
}

} // namespace

uint8_t read_device_packet(ByteSource& source) {
    uint8_t b[kPacketSize] = {};
    if (source.read(b, kPacketSize) < kPacketSize) return 0;
    if (uint8_t c = packet_code(b)) return c;
    if (!has_framing_byte(b)) return 0;
    switch (source.kind()) {
    case SourceKind::com_port:
        source.purge_receive();
        break;
    case SourceKind::usb_port:
        drop_one(source);
        break;
    case SourceKind::socket:
        break;
    }
    return 0;
}

uint8_t read_reply_packet(ByteSource& source) {
    uint8_t b[kPacketSize] = {};
    if (source.read(b, kPacketSize) < kPacketSize) return 0;
    if (uint8_t c = packet_code(b)) return c;
    if (b[0] == kPacketEnd && b[2] == kPacketMark && b[1] == b[3]) {
        drop_one(source); // the 0x11 that ends this late packet
        return b[1];
    }
    if (has_framing_byte(b)) drop_one(source);
    return 0;
}

size_t MemoryByteSource::read(uint8_t* buffer, size_t n) {
    size_t k = bytes_.size() - pos_;
    if (n < k) k = n;
    if (k) std::memcpy(buffer, bytes_.data() + pos_, k);
    pos_ += k;
    return k;
}

} // namespace orv::link
