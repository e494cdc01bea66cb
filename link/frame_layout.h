// What each kind of frame is made of: symbol coding, steps, flags, alignment and the row bytes a
// region covers. Shared by the frame encoder and decoder; not part of the link's interface.
#pragma once

#include "link/frame_codec.h"

#include <bit>
#include <cstring>

namespace orv::link::detail {

struct KindLayout {
    unsigned bpp;         // bits per pixel of the picture layout
    bool nibbles;         // symbols are nibbles (variant G, root 4) rather than bytes (variant T)
    unsigned step_unit;   // bytes of one horizontal-step unit; 0: no horizontal step
    uint16_t flags;       // header flags the encoder writes
    unsigned align_left;  // left is a multiple of this (pixels)
    unsigned align_right; // right + 1 is a multiple of this (pixels)
    unsigned whole_bytes; // pixels per byte: what a decoder needs for whole bytes
};

inline KindLayout layout_of(FrameKind kind) {
    switch (kind) {
    case FrameKind::rgb16:
        return {16, false, 2, 7, 2, 2, 1};
    case FrameKind::index8:
        return {8, false, 1, 7, 4, 2, 1};
    case FrameKind::index4:
        return {4, true, 0, 7, 8, 8, 2};
    case FrameKind::index2:
        return {2, true, 0, 5, 16, 16, 4};
    case FrameKind::irgb4:
        return {4, true, 0, 5, 2, 2, 2};
    case FrameKind::alternate:
        return {2, true, 0, 5, 16, 16, 4};
    }
    return {8, false, 1, 7, 4, 2, 1};
}

// First byte and byte count of the columns left..right in a row of the layout.
inline size_t first_byte(const KindLayout& k, unsigned left) {
    return size_t(left) * k.bpp / 8;
}
inline size_t byte_count(const KindLayout& k, unsigned left, unsigned right) {
    return size_t(right - left + 1) * k.bpp / 8;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline void store64(uint8_t* p, uint64_t v) {
    std::memcpy(p, &v, 8);
}

// dst[i] ^= src[i] for n bytes.
inline void xor_into(uint8_t* dst, const uint8_t* src, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8)
        store64(dst + i, load64(dst + i) ^ load64(src + i));
    for (; i < n; ++i)
        dst[i] ^= src[i];
}

} // namespace orv::link::detail
