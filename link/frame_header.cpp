// The frame header's encoding, the geometry rules of each kind of frame and the IRGB reduction.
#include "link/frame_codec.h"
#include "link/frame_layout.h"

#include <algorithm>

namespace orv::link {

namespace {

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
    put16(p, uint16_t(v));
    put16(p + 2, uint16_t(v >> 16));
}
uint16_t get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t* p) {
    return get16(p) | uint32_t(get16(p + 2)) << 16;
}

} // namespace

void encode_frame_header(const FrameHeader& h, uint8_t* out) {
    put16(out, h.header_size);
    put16(out + 2, h.flags);
    put32(out + 4, h.data_length);
    put32(out + 8, h.crc);
    put16(out + 12, h.left);
    put16(out + 14, h.top);
    put16(out + 16, h.right);
    put16(out + 18, h.bottom);
}

FrameHeader decode_frame_header(const uint8_t* in) {
    FrameHeader h;
    h.header_size = get16(in);
    h.flags = get16(in + 2);
    h.data_length = get32(in + 4);
    h.crc = get32(in + 8);
    h.left = get16(in + 12);
    h.top = get16(in + 14);
    h.right = get16(in + 16);
    h.bottom = get16(in + 18);
    return h;
}

void write_empty_frame(uint8_t* out, unsigned width, unsigned height) {
    FrameHeader h;
    h.flags = kFrameFlagAlways;
    // An empty rectangle: right and bottom below left and top.
    h.left = uint16_t(width + 1);
    h.top = uint16_t(height + 1);
    h.right = 0xFFFF;
    h.bottom = 0xFFFF;
    encode_frame_header(h, out);
}

unsigned frame_bits_per_pixel(FrameKind kind) {
    return detail::layout_of(kind).bpp;
}

size_t frame_row_bytes(FrameKind kind, unsigned width) {
    return (size_t(width) * detail::layout_of(kind).bpp + 7) / 8;
}

size_t frame_payload_bound(FrameKind kind, unsigned width, unsigned height) {
    const size_t wh = size_t(width) * height;
    switch (detail::layout_of(kind).bpp) {
    case 16:
        return 2 * wh;
    case 8:
        return wh;
    default:
        return wh / 2;
    }
}

size_t frame_buffer_size(unsigned width, unsigned height) {
    return (size_t(width) * height + 16) * 2;
}

FrameRegion align_frame_region(FrameKind kind, FrameRegion r, unsigned width, unsigned height) {
    if (kind == FrameKind::alternate)
        return {0, 0, uint16_t(kAlternateWidth - 1), uint16_t(kAlternateHeight - 1)};
    const auto k = detail::layout_of(kind);
    const unsigned max_right = std::max(width / k.align_right * k.align_right, k.align_right) - 1;
    unsigned left = r.left - r.left % k.align_left;
    unsigned right = (unsigned(r.right) / k.align_right + 1) * k.align_right - 1;
    right = std::min(right, max_right);
    left = std::min(left, right + 1 - k.align_right);
    left -= left % k.align_left;
    const unsigned bottom = std::min<unsigned>(r.bottom, height ? height - 1 : 0);
    const unsigned top = std::min<unsigned>(r.top, bottom);
    return {uint16_t(left), uint16_t(top), uint16_t(right), uint16_t(bottom)};
}

bool frame_region_aligned(FrameKind kind, FrameRegion r, unsigned width, unsigned height) {
    const auto k = detail::layout_of(kind);
    return r.left <= r.right && r.right < width && r.top <= r.bottom && r.bottom < height &&
           r.left % k.align_left == 0 && (r.right + 1u) % k.align_right == 0;
}

uint8_t irgb_index(uint16_t v) {
    const unsigned f0 = v & 31, f1 = (v >> 5) & 31, f2 = (v >> 10) & 31;
    unsigned index = ((v >> 4) & 1) | ((v >> 9) & 1) << 1 | ((v >> 14) & 1) << 2;
    if ((f0 + f1 + f2) / 3 >= 31) index += 8;
    return uint8_t(index);
}

void fill_irgb_table(uint8_t* table) {
    for (unsigned v = 0; v < 65536; ++v)
        table[v] = irgb_index(uint16_t(v));
}

} // namespace orv::link
