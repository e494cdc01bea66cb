// Bringing 2- and 4-bit reference pictures into the 4-bit frame bitmap, straight or turned.
//
// The reference holds a screen in the device's frame layout, rows packed without padding (4-bit:
// two pixels a byte, left pixel in the high nibble; 2-bit: four a byte, left pixel in the highest
// two bits). The bitmap is a top-down 4-bit DIB whose rows are `stride` bytes apart. Turned frame
// buffers deliver `width` rows of `height` pixels while the bitmap has `height` rows of `width`.
// Pure functions over caller-owned memory; the caller holds the window's paint lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "viewer/session/screen_geometry.h"

namespace orv::session {

struct Picture4 {
    uint8_t* pixels = nullptr;
    size_t stride = 0; // bytes per row, at least (width + 1) / 2
    int width = 0, height = 0;
};

// Bytes per row of a reference picture of `pixels` pixels at `bpp` bits.
constexpr size_t packed_row_bytes(int pixels, int bpp) {
    return (size_t(pixels) * bpp + 7) / 8;
}
// Bytes per row of a DIB of `pixels` pixels at `bpp` bits (rows end on a 32-bit boundary).
constexpr size_t dib_row_bytes(int pixels, int bpp) {
    return ((size_t(pixels) * bpp + 31) / 32) * 4;
}

// Copies rows r.y1..r.y2 of a straight reference (bpp 2 or 4, dst.width pixels a row) into dst;
// each 2-bit value v becomes the 4-bit value v. Rows outside the picture are skipped.
void copy_rows_to_4bit(const uint8_t* ref, int bpp, const DeviceRect& r, const Picture4& dst);

// Converts region `frame_region` (frame-buffer coordinates) of a turned reference into dst and
// returns the bitmap rectangle it covered. dst.width x dst.height is the screen as reported.
// Bitmap (x, y) takes frame (row x, pixel h-1-y) for 4 bits at 90 and 2 bits at 90 or 270, and
// frame (row w-1-x, pixel y) for 4 bits at 270.
DeviceRect convert_turned(const uint8_t* ref, int bpp, uint32_t rotation,
                          const DeviceRect& frame_region, const Picture4& dst);

} // namespace orv::session
