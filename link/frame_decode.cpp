// Frame decoder. Every check that can fail (header, bound, length, CRC, region, LZW stream) runs
// before the reference is touched: the payload is decoded into scratch, and only a stream that
// fills the region exactly is applied. Applying walks the rows from the bottom up with one row
// of the delta (steps undone) that each row's symbols update and that is XOR-ed into the
// reference, so the reference is touched once and zero symbols cost nothing to undo.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"
#include "link/tile_frames.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::link {

namespace {

// How a row's symbols reach the reference.
enum class Apply : uint8_t { xor_bytes, horizontal1, horizontal2, nibbles };

// The row loop keeps one row, acc, in the reference's layout: the frame's delta for the row
// being applied, that is the steps undone. The steps are linear, so the row above follows from
// acc by XOR-ing in its own symbols with the horizontal step undone (or packed); only the part
// of a row that the LZW stage marked non-zero needs that work, and a row of zero symbols costs
// one XOR of acc into the reference. Lanes are the widest words the target offers; lane 0 is
// the lowest address, so a shift toward lane 0 brings in the bytes to the right.
#if defined(__SSE2__)

struct Lanes {
    using V = __m128i;
    static constexpr size_t N = 16;
    static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V zero() { return _mm_setzero_si128(); }
    static V bxor(V a, V b) { return _mm_xor_si128(a, b); }
    static V bor(V a, V b) { return _mm_or_si128(a, b); }
    static bool nonzero(V v) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
    }
    // Every U-byte unit becomes the XOR of itself and the units to its right.
    template <unsigned U> static V suffix(V x) {
        if (U == 1) x = _mm_xor_si128(x, _mm_srli_si128(x, 1));
        x = _mm_xor_si128(x, _mm_srli_si128(x, 2));
        x = _mm_xor_si128(x, _mm_srli_si128(x, 4));
        return _mm_xor_si128(x, _mm_srli_si128(x, 8));
    }
    // Lane 0's unit in every unit.
    template <unsigned U> static V spread_first(V x) {
        if (U == 1) x = _mm_unpacklo_epi8(x, x);
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(x, 0), 0);
    }
    template <unsigned U> static V spread(unsigned c) {
        return _mm_set1_epi16(short(U == 1 ? c * 0x0101u : c));
    }
    template <unsigned U> static unsigned first(V x) {
        return unsigned(_mm_cvtsi128_si32(x)) & (U == 1 ? 0xFFu : 0xFFFFu);
    }
    // 2N nibble symbols packed into N bytes, the first of each pair high.
    static V pack(const uint8_t* s) {
        const __m128i low = _mm_set1_epi16(0xFF);
        const __m128i a = load(s), b = load(s + 16);
        const __m128i pa =
            _mm_and_si128(_mm_or_si128(_mm_slli_epi16(a, 4), _mm_srli_epi16(a, 8)), low);
        const __m128i pb =
            _mm_and_si128(_mm_or_si128(_mm_slli_epi16(b, 4), _mm_srli_epi16(b, 8)), low);
        return _mm_packus_epi16(pa, pb);
    }
};

#else // portable: 64-bit words read as little-endian

struct Lanes {
    using V = uint64_t;
    static constexpr size_t N = 8;
    static V load(const uint8_t* p) {
        const uint64_t v = detail::load64(p);
        if constexpr (std::endian::native == std::endian::big) return __builtin_bswap64(v);
        return v;
    }
    static void store(uint8_t* p, V v) {
        if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
        detail::store64(p, v);
    }
    static V zero() { return 0; }
    static V bxor(V a, V b) { return a ^ b; }
    static V bor(V a, V b) { return a | b; }
    static bool nonzero(V v) { return v != 0; }
    template <unsigned U> static V suffix(V x) {
        if (U == 1) x ^= x >> 8;
        x ^= x >> 16;
        return x ^ (x >> 32);
    }
    template <unsigned U> static V spread(unsigned c) {
        return uint64_t(c) * (U == 1 ? 0x0101010101010101ull : 0x0001000100010001ull);
    }
    template <unsigned U> static unsigned first(V x) {
        return unsigned(x) & (U == 1 ? 0xFFu : 0xFFFFu);
    }
    template <unsigned U> static V spread_first(V x) { return spread<U>(first<U>(x)); }
    static V pack(const uint8_t* s) {
        auto four = [](uint64_t w) {
            uint64_t x = ((w << 4) | (w >> 8)) & 0x00FF00FF00FF00FFull;
            x = (x | x >> 8) & 0x0000FFFF0000FFFFull;
            return (x | x >> 16) & 0xFFFFFFFFull;
        };
        return four(load(s)) | four(load(s + 8)) << 32;
    }
};

#endif

using V = Lanes::V;
constexpr size_t N = Lanes::N;

// acc[x] ^= s[x] ^ s[x + U] ^ ... ^ s[hi - U] for x in [lo, hi) (U-byte units), and the span's
// total (the same sum from lo) into every unit left of lo: the horizontal step of the span
// undone. With clear the span's symbols are zeroed as they are read.
template <unsigned U>
void add_horizontal(uint8_t* acc, uint8_t* s, size_t lo, size_t hi, bool clear) {
    V carry = Lanes::zero();
    size_t i = hi;
    for (; i >= lo + N; i -= N) {
        const V p = Lanes::suffix<U>(Lanes::load(s + i - N));
        if (clear) Lanes::store(s + i - N, Lanes::zero());
        Lanes::store(acc + i - N, Lanes::bxor(Lanes::load(acc + i - N), Lanes::bxor(p, carry)));
        carry = Lanes::bxor(carry, Lanes::spread_first<U>(p));
    }
    unsigned c = Lanes::first<U>(carry);
    for (; i > lo; i -= U) {
        c ^= U == 1 ? s[i - 1] : unsigned(s[i - 2]) | unsigned(s[i - 1]) << 8;
        acc[i - U] ^= uint8_t(c);
        if (U == 2) acc[i - 1] ^= uint8_t(c >> 8);
        if (clear) {
            s[i - 1] = 0;
            if (U == 2) s[i - 2] = 0;
        }
    }
    if (c == 0) return;
    const V cv = Lanes::spread<U>(c);
    size_t j = 0;
    for (; j + N <= lo; j += N)
        Lanes::store(acc + j, Lanes::bxor(Lanes::load(acc + j), cv));
    for (; j < lo; j += U) {
        acc[j] ^= uint8_t(c);
        if (U == 2) acc[j + 1] ^= uint8_t(c >> 8);
    }
}

// acc[x] ^= s[x] over [lo, hi), or with Nibbles acc[x / 2] ^= the pair s[x], s[x + 1] packed
// (lo and hi even). With clear the symbols are zeroed as they are read.
template <bool Nibbles> void add_plain(uint8_t* acc, uint8_t* s, size_t lo, size_t hi, bool clear) {
    constexpr size_t per = Nibbles ? 2 : 1; // symbols per acc byte
    size_t j = lo / per;
    const size_t end = hi / per;
    for (; j + N <= end; j += N) {
        const V x = Nibbles ? Lanes::pack(s + per * j) : Lanes::load(s + j);
        if (clear) {
            Lanes::store(s + per * j, Lanes::zero());
            if (Nibbles) Lanes::store(s + per * j + N, Lanes::zero());
        }
        Lanes::store(acc + j, Lanes::bxor(Lanes::load(acc + j), x));
    }
    for (; j < end; ++j) {
        acc[j] ^= Nibbles ? uint8_t(s[2 * j] << 4 | s[2 * j + 1]) : s[j];
        if (clear) {
            s[per * j] = 0;
            if (Nibbles) s[per * j + 1] = 0;
        }
    }
}

// ref ^= acc over n bytes; true when acc is not all zero.
bool xor_acc_into(uint8_t* ref, const uint8_t* acc, size_t n) {
    V any = Lanes::zero();
    size_t j = 0;
    for (; j + N <= n; j += N) {
        const V a = Lanes::load(acc + j);
        any = Lanes::bor(any, a);
        Lanes::store(ref + j, Lanes::bxor(Lanes::load(ref + j), a));
    }
    unsigned rest = 0;
    for (; j < n; ++j) {
        rest |= acc[j];
        ref[j] ^= acc[j];
    }
    return rest != 0 || Lanes::nonzero(any);
}

// Adds the symbols s[lo, hi) of a row (the rest of the row is zero) to acc, the row's undone
// delta in the reference's layout.
void add_row(Apply how, uint8_t* acc, uint8_t* s, size_t lo, size_t hi, bool clear) {
    switch (how) {
    case Apply::horizontal1:
        return add_horizontal<1>(acc, s, lo, hi, clear);
    case Apply::horizontal2:
        return add_horizontal<2>(acc, s, lo, hi, clear);
    case Apply::nibbles:
        return add_plain<true>(acc, s, lo, hi, clear);
    case Apply::xor_bytes:
        return add_plain<false>(acc, s, lo, hi, clear);
    }
}

// One past the last non-zero entry of map[0, end); 0 when there is none. Eight entries at a time:
// a mostly unchanged screen has long stretches of unmarked blocks.
size_t last_marked_before(const uint8_t* map, size_t end) {
    for (; end % 8 != 0; --end)
        if (map[end - 1]) return end;
    for (; end > 0; end -= 8)
        if (detail::load64(map + end - 8) != 0) break;
    for (; end > 0; --end)
        if (map[end - 1]) return end;
    return 0;
}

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

FrameDecoder::FrameDecoder(size_t payload_limit)
    : payload_limit_(payload_limit), tiles_(std::make_unique<detail::TileInflater>()) {}

FrameDecoder::~FrameDecoder() = default;

void FrameDecoder::restart_tiles() {
    tiles_->reset();
}

FrameStatus FrameDecoder::apply_tiles(FrameKind kind, const FrameHeader& h, const uint8_t* payload,
                                      PictureView ref, std::optional<FrameRegion>* changed) {
    const bool fresh = (h.flags & kFrameFlagFresh) != 0;
    if (crc32(payload, h.data_length) != h.crc) {
        tiles_->reset();
        return FrameStatus::bad_crc;
    }
    if (!ref.data || ref.pitch < frame_row_bytes(kind, ref.width)) return FrameStatus::bad_region;
    // One byte over the bound tells a frame that inflates to more than any device sends.
    const size_t limit = tile_records_bound(kind, ref.width, ref.height) + 1;
    if (records_.size() < limit) records_.resize(limit);
    const auto n = tiles_->inflate_frame({payload, h.data_length}, fresh, records_);
    const FrameRegion region{h.left, h.top, h.right, h.bottom};
    if (!n || *n >= limit ||
        !detail::apply_tile_records(kind, {records_.data(), *n}, region, ref)) {
        tiles_->reset();
        return FrameStatus::bad_payload;
    }
    if (changed) *changed = region;
    return FrameStatus::ok;
}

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
    if (h.flags & kFrameFlagTiles) return apply_tiles(kind, h, payload, ref, changed);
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
    // Bottom row first: with the vertical step, acc carries the undone delta from each row to
    // the one above, and a row's symbols only add to it. Rows without a marked block add
    // nothing; while acc is zero as well (most of a typical frame) they are not touched at all.
    // A tracked scratch is zeroed where it was marked as the symbols are read.
    if (acc_.size() < nb) acc_.resize(nb);
    uint8_t* acc = acc_.data();
    std::memset(acc, 0, nb);
    bool acc_zero = true;
    const uint8_t* b = blocks_.data();
    for (size_t i = rows; i-- > 0;) {
        if (!vertical && !acc_zero) {
            std::memset(acc, 0, nb);
            acc_zero = true;
        }
        if (track && acc_zero) {
            // Up to the next row with a marked block; none: the rest of the region is unchanged.
            const size_t lb = last_marked_before(b, ((i + 1) * spr + 63) / 64);
            if (lb == 0) break;
            i = std::min(i, (std::min(lb * 64, (i + 1) * spr) - 1) / spr);
        }
        uint8_t* row = s + i * spr;
        size_t lo = 0, hi = spr;
        if (track) {
            const size_t first = i * spr / 64, last = ((i + 1) * spr - 1) / 64;
            size_t bf = first, bl = last + 1;
            while (bf <= last && !b[bf])
                ++bf;
            if (bf > last) {
                lo = hi = spr;
            } else {
                while (!b[bl - 1])
                    --bl;
                lo = std::max(bf * 64, i * spr) - i * spr;
                hi = std::min(bl * 64, (i + 1) * spr) - i * spr;
            }
        }
        add_row(how, acc, row, lo, hi, track);
        acc_zero = !xor_acc_into(ref.data + (h.top + i) * ref.pitch + b0, acc, nb);
    }
    if (changed) *changed = FrameRegion{h.left, h.top, h.right, h.bottom};
    return FrameStatus::ok;
}

} // namespace orv::link
