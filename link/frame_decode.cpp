// Frame decoder. Every check that can fail (header, bound, length, CRC, region, LZW stream) runs
// before the reference is touched: the payload is decoded into scratch, and only a stream that
// fills the region exactly is applied. Applying walks the rows from the bottom up, undoing the
// vertical step in the symbol domain and the horizontal step (a running XOR from the right,
// eight bytes at a time) while XOR-ing into the reference, so each row is touched once.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"

namespace orv::link {

namespace {

// ref[i] ^= r[i] ^ r[i + u] ^ r[i + 2u] ^ ... (to the row's end), u = 1 or 2 bytes.
void undo_horizontal_into(uint8_t* ref, const uint8_t* r, size_t n, unsigned unit) {
    size_t i = n;
    unsigned acc = 0;
    const size_t tail = n % 8;
    for (; i > n - tail; i -= unit) {
        if (unit == 1) {
            acc ^= r[i - 1];
            ref[i - 1] ^= uint8_t(acc);
        } else {
            acc ^= unsigned(r[i - 2]) | unsigned(r[i - 1]) << 8;
            ref[i - 2] ^= uint8_t(acc);
            ref[i - 1] ^= uint8_t(acc >> 8);
        }
    }
    if constexpr (std::endian::native == std::endian::little) {
        for (; i >= 8; i -= 8) {
            uint64_t w = detail::load64(r + i - 8);
            if (unit == 1) {
                w ^= w >> 8;
                w ^= w >> 16;
                w ^= w >> 32;
                w ^= uint64_t(acc) * 0x0101010101010101ull;
                acc = unsigned(w & 0xFF);
            } else {
                w ^= w >> 16;
                w ^= w >> 32;
                w ^= uint64_t(acc) * 0x0001000100010001ull;
                acc = unsigned(w & 0xFFFF);
            }
            detail::store64(ref + i - 8, detail::load64(ref + i - 8) ^ w);
        }
    }
    for (; i > 0; i -= unit) {
        if (unit == 1) {
            acc ^= r[i - 1];
            ref[i - 1] ^= uint8_t(acc);
        } else {
            acc ^= unsigned(r[i - 2]) | unsigned(r[i - 1]) << 8;
            ref[i - 2] ^= uint8_t(acc);
            ref[i - 1] ^= uint8_t(acc >> 8);
        }
    }
}

// ref[j] ^= the nibble pair s[2j], s[2j + 1] (first one high).
void pack_nibbles_into(uint8_t* ref, const uint8_t* s, size_t n) {
    for (size_t j = 0; j < n; ++j)
        ref[j] ^= uint8_t(s[2 * j] << 4 | s[2 * j + 1]);
}

FrameStatus check_header(const FrameHeader& h, FrameKind kind, size_t size, unsigned W,
                         unsigned H) {
    if (h.header_size != kFrameHeaderSize) return FrameStatus::bad_header;
    const unsigned bw = kind == FrameKind::alternate ? kAlternateWidth : W;
    const unsigned bh = kind == FrameKind::alternate ? kAlternateHeight : H;
    if (h.data_length > frame_payload_bound(kind, bw, bh)) return FrameStatus::too_long;
    if (h.data_length > size - kFrameHeaderSize) return FrameStatus::truncated;
    const auto k = detail::layout_of(kind);
    if (h.left > h.right || h.right >= W || h.top > h.bottom || h.bottom >= H ||
        h.left % k.whole_bytes != 0 || (h.right + 1u) % k.whole_bytes != 0)
        return FrameStatus::bad_region;
    return FrameStatus::ok;
}

} // namespace

FrameStatus FrameDecoder::decode(FrameKind kind, const uint8_t* frame, size_t size, PictureView ref,
                                 std::optional<FrameRegion>* changed) {
    if (changed) changed->reset();
    if (size < kFrameHeaderSize) return FrameStatus::bad_header;
    const FrameHeader h = decode_frame_header(frame);
    if (h.header_size == kFrameHeaderSize && h.data_length == 0) return FrameStatus::ok;
    if (const auto st = check_header(h, kind, size, ref.width, ref.height); st != FrameStatus::ok)
        return st;
    const uint8_t* payload = frame + kFrameHeaderSize;
    if (crc32(payload, h.data_length) != h.crc) return FrameStatus::bad_crc;
    if (!ref.data || ref.pitch < frame_row_bytes(kind, ref.width)) return FrameStatus::bad_region;

    const auto k = detail::layout_of(kind);
    const unsigned rows = h.bottom - h.top + 1u;
    const size_t nb = detail::byte_count(k, h.left, h.right);
    const size_t spr = k.nibbles ? 2 * nb : nb; // symbols per row
    const size_t total = spr * rows;            // bounded by the picture, not by the header
    if (scratch_.size() < total) scratch_.resize(total);
    uint8_t* s = scratch_.data();
    const auto r =
        lzw_.decode(k.nibbles ? kLzwFrameG : kLzwFrameT, payload, h.data_length, s, total);
    if (r.status != LzwStatus::ok || r.produced != total) return FrameStatus::bad_payload;

    const bool vertical = (h.flags & kFrameFlagVertical) != 0;
    const bool horizontal = (h.flags & kFrameFlagHorizontal) != 0 && k.step_unit != 0;
    const size_t b0 = detail::first_byte(k, h.left);
    for (unsigned i = rows; i-- > 0;) {
        uint8_t* row = s + i * spr;
        if (vertical && i + 1 < rows) detail::xor_into(row, row + spr, spr);
        uint8_t* dst = ref.data + (h.top + i) * ref.pitch + b0;
        if (k.nibbles)
            pack_nibbles_into(dst, row, nb);
        else if (horizontal)
            undo_horizontal_into(dst, row, nb, k.step_unit);
        else
            detail::xor_into(dst, row, nb);
    }
    if (changed) *changed = FrameRegion{h.left, h.top, h.right, h.bottom};
    return FrameStatus::ok;
}

} // namespace orv::link
