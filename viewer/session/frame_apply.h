// Applying one received frame to a reference picture: the bridge between frame reception and the
// link's frame codec. Pure; the session thread calls it with its own buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "viewer/session/screen_geometry.h"

namespace orv::session {

// The pixel form a frame carries, from the request and the screen's depth.
enum class FramePixels : uint8_t {
    bits16,   // GETFRAME, 16-bit screen
    bits8,    // GETFRAME, 8-bit screen
    bits4,    // GETFRAME4 (IRGB from a 16-bit screen, or a 4-bit screen's indices)
    bits2,    // GETFRAME of a 2-bit screen, or GETALTFRAME
};

constexpr int pixel_bits(FramePixels k) {
    return k == FramePixels::bits16 ? 16 : k == FramePixels::bits8 ? 8 : k == FramePixels::bits4 ? 4 : 2;
}

// The 20-byte header as received.
struct ReceivedHeader {
    uint16_t header_size = 0;
    uint16_t flags = 0;
    uint32_t length = 0;
    uint32_t crc = 0;
    DeviceRect region;
};
constexpr size_t kFrameHeaderSize = 20;
ReceivedHeader parse_header(const uint8_t* bytes20);

// The reference picture a frame applies to: `rows` rows of `columns` pixels in the frame's own
// layout, packed rows without padding.
struct ReferencePicture {
    std::span<uint8_t> pixels;
    int columns = 0, rows = 0;
};

// Decodes the whole payload (its CRC already checked) and applies it to the reference over the
// header's region; `scratch` holds at least one frame. False when the frame is damaged (region
// outside the picture, a stream that does not decode): the caller resynchronises.
bool apply_frame(FramePixels kind, const ReceivedHeader& h, std::span<const uint8_t> payload,
                 ReferencePicture ref, std::span<uint8_t> scratch);

} // namespace orv::session
