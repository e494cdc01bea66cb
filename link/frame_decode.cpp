// Frame decoder. Every check that can fail (header, bound, length, CRC, region, LZW stream) runs
// before the reference is touched: the payload is decoded into scratch, and only a stream that
// fills the region exactly is applied. Applying walks the rows from the bottom up, undoing the
// vertical step in the symbol domain and the horizontal step (a running XOR from the right,
// eight bytes at a time) while XOR-ing into the reference, so each row is touched once.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::link {

namespace {

// How a row's symbols reach the reference.
enum class Apply : uint8_t { xor_bytes, horizontal1, horizontal2, nibbles };

#if defined(__SSE2__)

inline __m128i load16(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store16(uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}
inline bool nonzero(__m128i v) {
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
}

// The row's symbols with the vertical step undone (with V: row ^ below, kept in out for the
// row above).
template <bool V>
inline __m128i undo_vertical(const uint8_t* row, const uint8_t* below, uint8_t* out, size_t i) {
    __m128i x = load16(row + i);
    if constexpr (V) {
        x = _mm_xor_si128(x, load16(below + i));
        store16(out + i, x);
    }
    return x;
}

// One pass over a row, from the right: undoes the vertical step (V) and the horizontal step of
// U-byte units (a running XOR from the right: a 16-byte block's own running XOR in log steps,
// then the carry of the blocks to its right) and XORs the result into ref. The carry chain is
// one XOR per block. Returns true when the row's symbols are not all zero.
template <unsigned U, bool V>
bool apply_horizontal(uint8_t* ref, const uint8_t* row, const uint8_t* below, uint8_t* out,
                      size_t n) {
    size_t i = n;
    unsigned acc = 0, any = 0;
    for (; i % 16 != 0; i -= U) {
        unsigned v = U == 1 ? row[i - 1] : unsigned(row[i - 2]) | unsigned(row[i - 1]) << 8;
        if constexpr (V) {
            v ^= U == 1 ? below[i - 1] : unsigned(below[i - 2]) | unsigned(below[i - 1]) << 8;
            out[i - U] = uint8_t(v);
            if (U == 2) out[i - 1] = uint8_t(v >> 8);
        }
        any |= v;
        acc ^= v;
        ref[i - U] ^= uint8_t(acc);
        if (U == 2) ref[i - 1] ^= uint8_t(acc >> 8);
    }
    __m128i carry = _mm_set1_epi16(short(U == 1 ? acc * 0x0101u : acc));
    __m128i anyv = _mm_setzero_si128();
    for (; i >= 16; i -= 16) {
        __m128i x = undo_vertical<V>(row, below, out, i - 16);
        anyv = _mm_or_si128(anyv, x);
        if (U == 1) x = _mm_xor_si128(x, _mm_srli_si128(x, 1));
        x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
        x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
        x = _mm_xor_si128(x, _mm_srli_si128(x, 8));
        // Lane 0 now holds the block's total: spread it to every unit.
        __m128i total = U == 1 ? _mm_unpacklo_epi8(x, x) : x;
        total = _mm_shuffle_epi32(_mm_shufflelo_epi16(total, 0), 0);
        store16(ref + i - 16, _mm_xor_si128(load16(ref + i - 16), _mm_xor_si128(x, carry)));
        carry = _mm_xor_si128(carry, total);
    }
    return any != 0 || nonzero(anyv);
}

// Undoes the vertical step (V) and XORs the symbols into ref: bytes as they are, or nibble
// pairs packed into bytes (first one high). Returns true when the symbols are not all zero.
template <bool V, bool Nibbles>
bool apply_plain(uint8_t* ref, const uint8_t* row, const uint8_t* below, uint8_t* out, size_t n) {
    const size_t symbols = Nibbles ? 2 * n : n;
    __m128i anyv = _mm_setzero_si128();
    size_t j = 0; // reference bytes done
    if constexpr (Nibbles) {
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; j + 16 <= n; j += 16) {
            const __m128i a = undo_vertical<V>(row, below, out, 2 * j);
            const __m128i b = undo_vertical<V>(row, below, out, 2 * j + 16);
            anyv = _mm_or_si128(anyv, _mm_or_si128(a, b));
            const __m128i pa =
                _mm_and_si128(_mm_or_si128(_mm_slli_epi16(a, 4), _mm_srli_epi16(a, 8)), low);
            const __m128i pb =
                _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b, 4), _mm_srli_epi16(b, 8)), low);
            store16(ref + j, _mm_xor_si128(load16(ref + j), _mm_packus_epi16(pa, pb)));
        }
    } else {
        for (; j + 16 <= n; j += 16) {
            const __m128i x = undo_vertical<V>(row, below, out, j);
            anyv = _mm_or_si128(anyv, x);
            store16(ref + j, _mm_xor_si128(load16(ref + j), x));
        }
    }
    unsigned any = 0;
    const uint8_t* src = V ? out : row;
    for (size_t k = Nibbles ? 2 * j : j; k < symbols; ++k) {
        if constexpr (V) out[k] = row[k] ^ below[k];
        any |= src[k];
    }
    for (; j < n; ++j)
        ref[j] ^= Nibbles ? uint8_t(src[2 * j] << 4 | src[2 * j + 1]) : src[j];
    return any != 0 || nonzero(anyv);
}

template <bool V>
bool apply_row_as(Apply how, uint8_t* ref, const uint8_t* row, const uint8_t* below, uint8_t* out,
                  size_t nb) {
    switch (how) {
    case Apply::horizontal1:
        return apply_horizontal<1, V>(ref, row, below, out, nb);
    case Apply::horizontal2:
        return apply_horizontal<2, V>(ref, row, below, out, nb);
    case Apply::nibbles:
        return apply_plain<V, true>(ref, row, below, out, nb);
    case Apply::xor_bytes:
        break;
    }
    return apply_plain<V, false>(ref, row, below, out, nb);
}

// Undoes the steps of one row (below: the row beneath, already undone, or null; then the row's
// own undone symbols go to out) and XORs it into ref (nb bytes). Returns true when the row's
// symbols are not all zero; a zero row may
// have been XOR-ed into ref, which leaves it as it was.
bool apply_row(Apply how, uint8_t* ref, const uint8_t* row, const uint8_t* below, uint8_t* out,
               size_t nb) {
    return below ? apply_row_as<true>(how, ref, row, below, out, nb)
                 : apply_row_as<false>(how, ref, row, below, out, nb);
}

#else // portable path for targets without SSE2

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

// out[i] = a[i] ^ b[i]; true when the result has a byte other than zero.
bool xor_any(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t v = detail::load64(a + i) ^ detail::load64(b + i);
        detail::store64(out + i, v);
        any |= v;
    }
    for (; i < n; ++i)
        any |= (out[i] = a[i] ^ b[i]);
    return any != 0;
}

bool all_zero(const uint8_t* p, size_t n) {
    static const uint8_t kZeros[1024] = {};
    for (; n >= sizeof kZeros; n -= sizeof kZeros, p += sizeof kZeros)
        if (std::memcmp(p, kZeros, sizeof kZeros) != 0) return false;
    return std::memcmp(p, kZeros, n) == 0;
}

bool apply_row(Apply how, uint8_t* ref, const uint8_t* row, const uint8_t* below, uint8_t* out,
               size_t nb) {
    const size_t spr = how == Apply::nibbles ? 2 * nb : nb;
    const bool any = below ? xor_any(out, row, below, spr) : !all_zero(row, spr);
    if (!any) return false;
    if (below) row = out;
    switch (how) {
    case Apply::horizontal1:
        undo_horizontal_into<1>(ref, row, nb);
        break;
    case Apply::horizontal2:
        undo_horizontal_into<2>(ref, row, nb);
        break;
    case Apply::nibbles:
        pack_nibbles_into(ref, row, nb);
        break;
    case Apply::xor_bytes:
        detail::xor_into(ref, row, nb);
        break;
    }
    return true;
}

#endif

// Symbols per payload byte above which the decoder has the LZW stage mark non-zero blocks.
constexpr size_t kTrackRatio = 8;

FrameStatus header_status(const FrameHeader& h, FrameKind kind, size_t size, unsigned W, unsigned H,
                          size_t payload_limit) {
    if (h.header_size != kFrameHeaderSize) return FrameStatus::bad_header;
    if (h.data_length > payload_limit) return FrameStatus::too_long;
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
    if (const auto st = header_status(h, kind, size, ref.width, ref.height, payload_limit_);
        st != FrameStatus::ok)
        return st;
    return apply(kind, h, frame + kFrameHeaderSize, ref, changed);
}

CheckedHeader FrameDecoder::check_header(FrameKind kind, const uint8_t* header, unsigned width,
                                         unsigned height) const {
    CheckedHeader c;
    c.header_ = decode_frame_header(header);
    c.kind_ = kind, c.width_ = width, c.height_ = height;
    const FrameHeader& h = c.header_;
    if (h.header_size == kFrameHeaderSize && h.data_length == 0)
        c.status_ = FrameStatus::ok;
    else // the payload is not here yet: its length stands for what will arrive
        c.status_ = header_status(h, kind, kFrameHeaderSize + size_t(h.data_length), width, height,
                                  payload_limit_);
    return c;
}

FrameStatus FrameDecoder::decode(const CheckedHeader& c, const uint8_t* payload, PictureView ref,
                                 std::optional<FrameRegion>* changed) {
    if (changed) changed->reset();
    if (c.status_ != FrameStatus::ok) return c.status_;
    if (ref.width != c.width_ || ref.height != c.height_) return FrameStatus::bad_region;
    if (c.header_.data_length == 0) return FrameStatus::ok;
    return apply(c.kind_, c.header_, payload, ref, changed);
}

FrameStatus FrameDecoder::apply(FrameKind kind, const FrameHeader& h, const uint8_t* payload,
                                PictureView ref, std::optional<FrameRegion>* changed) {
    if (crc32(payload, h.data_length) != h.crc) return FrameStatus::bad_crc;
    if (!ref.data || ref.pitch < frame_row_bytes(kind, ref.width)) return FrameStatus::bad_region;

    const auto k = detail::layout_of(kind);
    const unsigned rows = h.bottom - h.top + 1u;
    const size_t nb = detail::byte_count(k, h.left, h.right);
    const size_t spr = k.nibbles ? 2 * nb : nb; // symbols per row
    const size_t total = spr * rows;            // bounded by the picture, not by the header
    if (scratch_.size() < total) scratch_.resize(total);
    uint8_t* s = scratch_.data();
    // The LZW stage can mark the 64-symbol blocks that hold anything but zeros, so that zero rows
    // are not read. That pays only when the stream is short for the region (mostly zeros); on a
    // poorly compressing stream marking slows the LZW stage, so every block counts as marked.
    // Marking goes with a scratch kept all zeros between frames, so that the LZW stage need not
    // write the zeros at all: each frame zeros the rows it marked once they are applied.
    const bool track = total / kTrackRatio >= h.data_length;
    if (track && scratch_dirty_ > 0) {
        std::memset(s, 0, scratch_dirty_);
        scratch_dirty_ = 0;
    }
    blocks_.assign((total + 63) / 64, track ? 0 : 1);
    const LzwParams params = k.nibbles ? kLzwFrameG : kLzwFrameT;
    const auto r =
        track ? lzw_.decode_sparse(params, payload, h.data_length, s, total, blocks_.data())
              : lzw_.decode(params, payload, h.data_length, s, total);
    if (!track || r.status != LzwStatus::ok || r.produced != total)
        scratch_dirty_ = std::max(scratch_dirty_, total);
    if (r.status != LzwStatus::ok || r.produced != total) return FrameStatus::bad_payload;

    const bool vertical = (h.flags & kFrameFlagVertical) != 0;
    const bool horizontal = (h.flags & kFrameFlagHorizontal) != 0 && k.step_unit != 0;
    const Apply how = k.nibbles          ? Apply::nibbles
                      : !horizontal      ? Apply::xor_bytes
                      : k.step_unit == 2 ? Apply::horizontal2
                                         : Apply::horizontal1;
    const size_t b0 = detail::first_byte(k, h.left);
    // Bottom row first, each row in one pass (steps undone and XOR-ed into the reference). Rows
    // that the LZW stage left without a non-zero block and that take nothing from the row below
    // (most of a typical frame) are zero and are not even read.
    // A row's undone symbols are kept (for the row above) in one of two row buffers, or in the
    // scratch when there was nothing to undo; prev is null when they are zero. A marked scratch
    // row is zeroed once the row above has taken what it needs from it.
    if (undone_.size() < 2 * spr) undone_.resize(2 * spr);
    const uint8_t* prev = nullptr;
    uint8_t* to_zero = nullptr;
    size_t which = 0;
    for (unsigned i = rows; i-- > 0;) {
        uint8_t* row = s + i * spr;
        const size_t first = i * spr / 64, last = ((i + 1) * spr - 1) / 64;
        const bool marked = std::memchr(blocks_.data() + first, 1, last - first + 1) != nullptr;
        const uint8_t* below = vertical ? prev : nullptr;
        if (!marked && !below) {
            prev = nullptr;
        } else {
            uint8_t* dst = ref.data + (h.top + i) * ref.pitch + b0;
            uint8_t* out = undone_.data() + which * spr;
            prev = apply_row(how, dst, row, below, out, nb) ? (below ? out : row) : nullptr;
            if (below) which ^= 1;
        }
        if (to_zero) std::memset(to_zero, 0, spr);
        to_zero = track && marked ? row : nullptr;
    }
    if (to_zero) std::memset(to_zero, 0, spr);
    if (changed) *changed = FrameRegion{h.left, h.top, h.right, h.bottom};
    return FrameStatus::ok;
}

} // namespace orv::link
