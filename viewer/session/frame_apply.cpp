// Frame application through the link's frame codec.
#include "viewer/session/frame_apply.h"

#include "link/bytes.h"

namespace orv::session {

ReceivedHeader parse_header(const uint8_t* b) {
    ReceivedHeader h;
    h.header_size = orv::link::get_u16(b);
    h.flags = orv::link::get_u16(b + 2);
    h.length = orv::link::get_u32(b + 4);
    h.crc = orv::link::get_u32(b + 8);
    h.region = DeviceRect{orv::link::get_u16(b + 12), orv::link::get_u16(b + 14), orv::link::get_u16(b + 16), orv::link::get_u16(b + 18)};
    return h;
}

bool apply_frame(FramePixels, const ReceivedHeader&, std::span<const uint8_t>, ReferencePicture,
                 std::span<uint8_t>) {
    // The frame codec is not part of the link library yet: every frame counts as damaged.
    return false;
}

} // namespace orv::session
