// Frame decoder. Every check that can fail (header, bound, length, CRC, region, LZW stream) runs
// before the reference is touched: the payload is decoded into scratch, and only a stream that
// fills the region exactly is applied. Applying walks the rows from the bottom up, undoing the
// vertical step in the symbol domain and the horizontal step (a running XOR from the right,
// eight bytes at a time) while XOR-ing into the reference, so each row is touched once.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"

#include <cstring>

namespace orv::link {

namespace {

// ref[i] ^= r[i] ^ r[i + U] ^ r[i + 2U] ^ ... (to the row's end), U = 1 or 2 bytes: the running
// XOR from the right that undoes the horizontal step. Eight bytes at a time: a word's own running
// XOR in three shift steps, then the carry from the words to its right. The carry to the next
// word is the old carry XOR this word's total, so the serial chain is one XOR per word.
template <unsigned U> void undo_horizontal_into(uint8_t* ref, const uint8_t* r, size_t n) {
    constexpr unsigned mask = U == 1 ? 0xFF : 0xFFFF;
    constexpr uint64_t spread = U == 1 ? 0x0101010101010101ull : 0x0001000100010001ull;
    auto scalar = [&](size_t& i, size_t stop, unsigned& acc) {
        for (; i > stop; i -= U) {
            acc ^= U == 1 ? r[i - 1] : unsigned(r[i - 2]) | unsigned(r[i - 1]) << 8;
            ref[i - U] ^= uint8_t(acc);
            if (U == 2) ref[i - 1] ^= uint8_t(acc >> 8);
        }
    };
    size_t i = n;
    unsigned acc = 0;
    scalar(i, n - n % 8, acc);
    if constexpr (std::endian::native == std::endian::little) {
        for (; i >= 8; i -= 8) {
            uint64_t w = detail::load64(r + i - 8);
            if (U == 1) w ^= w >> 8;
            w ^= w >> 16;
            w ^= w >> 32;
            const unsigned total = unsigned(w) & mask;
            w ^= uint64_t(acc) * spread;
            acc ^= total;
            detail::store64(ref + i - 8, detail::load64(ref + i - 8) ^ w);
        }
    }
    scalar(i, 0, acc);
}

// ref[j] ^= the nibble pair s[2j], s[2j + 1] (first one high); eight symbols at a time.
void pack_nibbles_into(uint8_t* ref, const uint8_t* s, size_t n) {
    size_t j = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; j + 4 <= n; j += 4) {
            const uint64_t w = detail::load64(s + 2 * j);
            uint64_t x = ((w << 4) | (w >> 8)) & 0x00FF00FF00FF00FFull;
            x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
            x = (x | x >> 16) & 0xFFFFFFFFull;
            uint32_t r;
            std::memcpy(&r, ref + j, 4);
            r ^= uint32_t(x);
            std::memcpy(ref + j, &r, 4);
        }
    }
    for (; j < n; ++j)
        ref[j] ^= uint8_t(s[2 * j] << 4 | s[2 * j + 1]);
}

// dst[i] ^= src[i]; true when the result has a byte other than zero.
bool xor_into_any(uint8_t* dst, const uint8_t* src, size_t n) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t v = detail::load64(dst + i) ^ detail::load64(src + i);
        detail::store64(dst + i, v);
        any |= v;
    }
    for (; i < n; ++i)
        any |= (dst[i] ^= src[i]);
    return any != 0;
}

bool all_zero(const uint8_t* p, size_t n) {
    static const uint8_t kZeros[1024] = {};
    for (; n >= sizeof kZeros; n -= sizeof kZeros, p += sizeof kZeros)
        if (std::memcmp(p, kZeros, sizeof kZeros) != 0) return false;
    return std::memcmp(p, kZeros, n) == 0;
}

FrameStatus check_header(const FrameHeader& h, FrameKind kind, size_t size, unsigned W, unsigned H,
                         std::optional<size_t> payload_limit) {
    if (h.header_size != kFrameHeaderSize) return FrameStatus::bad_header;
    const unsigned bw = kind == FrameKind::alternate ? kAlternateWidth : W;
    const unsigned bh = kind == FrameKind::alternate ? kAlternateHeight : H;
    const size_t limit = payload_limit ? *payload_limit : frame_payload_bound(kind, bw, bh);
    if (h.data_length > limit) return FrameStatus::too_long;
    if (h.data_length > size - kFrameHeaderSize) return FrameStatus::truncated;
    const auto k = detail::layout_of(kind);
    if (h.left > h.right || h.right >= W || h.top > h.bottom || h.bottom >= H ||
        h.left % k.whole_bytes != 0 || (h.right + 1u) % k.whole_bytes != 0)
        return FrameStatus::bad_region;
    return FrameStatus::ok;
}

} // namespace

FrameStatus FrameDecoder::decode(FrameKind kind, const uint8_t* frame, size_t size, PictureView ref,
                                 std::optional<FrameRegion>* changed,
                                 std::optional<size_t> payload_limit) {
    if (changed) changed->reset();
    if (size < kFrameHeaderSize) return FrameStatus::bad_header;
    const FrameHeader h = decode_frame_header(frame);
    if (h.header_size == kFrameHeaderSize && h.data_length == 0) return FrameStatus::ok;
    if (const auto st = check_header(h, kind, size, ref.width, ref.height, payload_limit);
        st != FrameStatus::ok)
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
    // The LZW stage marks the 64-symbol blocks that hold anything but zeros.
    blocks_.assign((total + 63) / 64, 0);
    const auto r = lzw_.decode(k.nibbles ? kLzwFrameG : kLzwFrameT, payload, h.data_length, s,
                               total, blocks_.data());
    if (r.status != LzwStatus::ok || r.produced != total) return FrameStatus::bad_payload;

    const bool vertical = (h.flags & kFrameFlagVertical) != 0;
    const bool horizontal = (h.flags & kFrameFlagHorizontal) != 0 && k.step_unit != 0;
    const size_t b0 = detail::first_byte(k, h.left);
    // Bottom row first; rows that come out zero (most of a typical frame) change nothing, and
    // rows the LZW stage left without a non-zero block are not even read.
    bool below_changed = false;
    for (unsigned i = rows; i-- > 0;) {
        uint8_t* row = s + i * spr;
        const size_t first = i * spr / 64, last = ((i + 1) * spr - 1) / 64;
        const bool marked = std::memchr(blocks_.data() + first, 1, last - first + 1) != nullptr;
        if (vertical && below_changed) {
            if (marked)
                below_changed = xor_into_any(row, row + spr, spr);
            else
                std::memcpy(row, row + spr, spr); // a zero row takes the row below as it is
        } else {
            below_changed = marked && !all_zero(row, spr);
        }
        if (!below_changed) continue;
        uint8_t* dst = ref.data + (h.top + i) * ref.pitch + b0;
        if (k.nibbles)
            pack_nibbles_into(dst, row, nb);
        else if (horizontal && k.step_unit == 2)
            undo_horizontal_into<2>(dst, row, nb);
        else if (horizontal)
            undo_horizontal_into<1>(dst, row, nb);
        else
            detail::xor_into(dst, row, nb);
    }
    if (changed) *changed = FrameRegion{h.left, h.top, h.right, h.bottom};
    return FrameStatus::ok;
}

} // namespace orv::link
