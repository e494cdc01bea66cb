// Frame application through the link's frame codec.
#include "viewer/session/frame_apply.h"

#include "viewer/session/le_bytes.h"

namespace orv::session {

ReceivedHeader parse_header(const uint8_t* b) {
    ReceivedHeader h;
    h.header_size = load_u16(b);
    h.flags = load_u16(b + 2);
    h.length = load_u32(b + 4);
    h.crc = load_u32(b + 8);
    h.region = DeviceRect{load_u16(b + 12), load_u16(b + 14), load_u16(b + 16), load_u16(b + 18)};
    return h;
}

bool apply_frame(FramePixels, const ReceivedHeader&, std::span<const uint8_t>, ReferencePicture,
                 std::span<uint8_t>) {
    // The frame codec is not part of the link library yet: every frame counts as damaged.
    return false;
}

} // namespace orv::session
