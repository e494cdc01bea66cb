// Straight and turned conversions of 2- and 4-bit frame pictures into a 4-bit picture.
#include "client/turned_frames.h"

#include <algorithm>

namespace orv::client {

namespace {

uint8_t pixel_at(const uint8_t* row, int x, int bpp) {
    if (bpp == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    return (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
}

void put4(uint8_t* row, int x, uint8_t v) {
    uint8_t& b = row[x >> 1];
    b = (x & 1) ? uint8_t((b & 0xF0) | v) : uint8_t((b & 0x0F) | (v << 4));
}

// The rotation whose pixel mapping a turned buffer follows. A 2-bit buffer turned by 270 degrees
// lies like a 4-bit one turned by 90: its rows are the screen's columns from the left, each read
// from its last pixel at the top (shown (x, y) = frame (row x, pixel h-1-y)), which is also how
// a 16-bit buffer turned by 270 is addressed. Only 4-bit buffers at 270 lie the other way.
uint32_t mapping_rotation(int bpp, uint32_t rotation) {
    return bpp == 2 ? 90 : rotation;
}

struct Span {
    int x1, y1, x2, y2;
};

// Clips r to a picture of w x h pixels; false when nothing is left.
bool clip(const link::FrameRegion& in, int w, int h, Span& r) {
    r = {in.left, in.top, std::min<int>(in.right, w - 1), std::min<int>(in.bottom, h - 1)};
    return r.x1 <= r.x2 && r.y1 <= r.y2;
}

link::FrameRegion region(int x1, int y1, int x2, int y2) {
    return {uint16_t(x1), uint16_t(y1), uint16_t(x2), uint16_t(y2)};
}

} // namespace

link::FrameRegion copy_rows_to_4bit(const uint8_t* ref, int bpp, const link::FrameRegion& in,
                                    const Picture4& dst) {
    Span r;
    if (!clip(in, dst.width, dst.height, r)) return region(1, 0, 0, 0);
    const size_t src_stride = packed_row_bytes(dst.width, bpp);
    for (int y = r.y1; y <= r.y2; ++y) {
        const uint8_t* src = ref + size_t(y) * src_stride;
        uint8_t* out = dst.pixels + size_t(y) * dst.stride;
        if (bpp == 4) {
            std::copy(src, src + src_stride, out);
            continue;
        }
        for (int x = r.x1; x <= r.x2; ++x)
            put4(out, x, pixel_at(src, x, 2));
    }
    return region(r.x1, r.y1, r.x2, r.y2);
}

link::FrameRegion convert_turned(const uint8_t* ref, int bpp, uint32_t rotation,
                                 const link::FrameRegion& frame_region, const Picture4& dst) {
    const int w = dst.width, h = dst.height; // frame: w rows of h pixels
    const uint32_t turn = mapping_rotation(bpp, rotation);
    Span f;
    if (!clip(frame_region, h, w, f)) return region(1, 0, 0, 0);
    const size_t src_stride = packed_row_bytes(h, bpp);
    for (int row = f.y1; row <= f.y2; ++row) {
        const uint8_t* src = ref + size_t(row) * src_stride;
        for (int p = f.x1; p <= f.x2; ++p) {
            const int x = turn == 90 ? row : w - 1 - row;
            const int y = turn == 90 ? h - 1 - p : p;
            put4(dst.pixels + size_t(y) * dst.stride, x, pixel_at(src, p, bpp));
        }
    }
    if (turn == 90) return region(f.y1, h - 1 - f.x2, f.y2, h - 1 - f.x1);
    return region(w - 1 - f.y2, f.x1, w - 1 - f.y1, f.x2);
}

} // namespace orv::client
