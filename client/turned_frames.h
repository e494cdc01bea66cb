// Bringing 2- and 4-bit frame pictures into a 4-bit shown picture, straight or turned: the frame
// store's conversions where the frame layout is not the shown one.
//
// The frame picture is in the device's frame layout, rows packed without padding (4-bit: two
// pixels a byte, left pixel in the high nibble; 2-bit: four a byte, left pixel in the highest two
// bits). The shown picture is 4-bit, rows `stride` bytes apart. Turned frame buffers deliver
// `width` rows of `height` pixels while the shown picture has `height` rows of `width`. Pure
// functions over caller-owned memory.
#pragma once

#include "link/frame_codec.h"

#include <cstddef>
#include <cstdint>

namespace orv::client {

struct Picture4 {
    uint8_t* pixels = nullptr;
    size_t stride = 0; // bytes per row, at least (width + 1) / 2
    int width = 0, height = 0;
};

// Bytes per row of a frame picture of `pixels` pixels at `bpp` bits.
constexpr size_t packed_row_bytes(int pixels, int bpp) {
    return (size_t(pixels) * bpp + 7) / 8;
}
// Bytes per row of a picture whose rows end on a 32-bit boundary (a DIB's).
constexpr size_t dib_row_bytes(int pixels, int bpp) {
    return ((size_t(pixels) * bpp + 31) / 32) * 4;
}

// Copies the pixels of region r of a straight frame picture (bpp 2 or 4, dst.width pixels a row)
// into dst; each 2-bit value v becomes the 4-bit value v. What lies outside the picture is
// skipped; returns the region clipped (an empty region stays left > right).
link::FrameRegion copy_rows_to_4bit(const uint8_t* ref, int bpp, const link::FrameRegion& r,
                                    const Picture4& dst);

// Converts region `frame_region` (frame-buffer coordinates) of a turned frame picture into dst
// and returns the shown rectangle it covered. dst.width x dst.height is the screen as reported.
// Shown (x, y) takes frame (row x, pixel h-1-y) for 4 bits at 90 and 2 bits at 90 or 270, and
// frame (row w-1-x, pixel y) for 4 bits at 270.
link::FrameRegion convert_turned(const uint8_t* ref, int bpp, uint32_t rotation,
                                 const link::FrameRegion& frame_region, const Picture4& dst);

} // namespace orv::client
