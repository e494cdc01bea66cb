// LZW decoder of both flavours. Every string of the table is a piece of the output already
// written (the previous string followed by the first symbol of the current one), so an entry is
// kept as (position, length) in the output and decoding a code is one copy; runs of one symbol
// become overlapping copies, done as a fill or by doubling chunks. Into an output kept all zeros
// by its owner (frames of a mostly unchanged screen) strings of zeros are not written at all.
// Input is hostile: codes above
// the next free code, a string code with no previous string, a stream ending early and any
// output capacity end in a status, never in an access outside the two buffers.
#include "link/lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv::link {

namespace {

constexpr unsigned kTableSize = 4096;

// Input bits of one stream. Variant G keeps the pending bits at the low end of the accumulator,
// variant T at the high end. A refill loads eight bytes at once and counts the whole bytes that
// fit; the bits loaded beyond them are the stream's next bits, so loading them again is harmless.
struct BitSource {
    const uint8_t* in;
    size_t n;
    size_t pos;
    uint64_t acc = 0;
    unsigned nbits = 0;
};

template <LzwVariant V> inline void refill(BitSource& b) {
    if (b.pos + 8 <= b.n) {
        uint64_t w;
        std::memcpy(&w, b.in + b.pos, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = V == LzwVariant::G ? __builtin_bswap64(w) : w;
        else
            w = V == LzwVariant::T ? __builtin_bswap64(w) : w;
        const unsigned k = (63 - b.nbits) >> 3;
        if constexpr (V == LzwVariant::G)
            b.acc |= w << b.nbits;
        else
            b.acc |= w >> b.nbits;
        b.pos += k;
        b.nbits += 8 * k;
        return;
    }
    while (b.nbits <= 56 && b.pos < b.n) {
        if constexpr (V == LzwVariant::G)
            b.acc |= uint64_t(b.in[b.pos]) << b.nbits;
        else
            b.acc |= uint64_t(b.in[b.pos]) << (56 - b.nbits);
        ++b.pos;
        b.nbits += 8;
    }
}

template <LzwVariant V> inline bool get_code(BitSource& b, unsigned width, unsigned& code) {
    if (b.nbits < width) {
        refill<V>(b);
        if (b.nbits < width) return false;
    }
    if constexpr (V == LzwVariant::G) {
        code = unsigned(b.acc) & ((1u << width) - 1);
        b.acc >>= width;
    } else {
        code = unsigned(b.acc >> (64 - width));
        b.acc <<= width;
    }
    b.nbits -= width;
    return true;
}

// Copies out[src, src + len) to out[dst, ...), dst > src, possibly overlapping (a run). The
// caller guarantees dst + len <= cap; the short path may also write up to cap.
inline void copy_string(uint8_t* out, size_t cap, size_t dst, size_t src, size_t len) {
    const size_t dist = dst - src;
    if (len <= 16 && dist >= len && dst + 16 <= cap) {
        uint8_t tmp[16];
        std::memcpy(tmp, out + src, 16);
        std::memcpy(out + dst, tmp, 16);
    } else if (dist >= len) {
        std::memcpy(out + dst, out + src, len);
    } else if (dist == 1) {
        std::memset(out + dst, out[src], len);
    } else {
        while (len > 0) {
            const size_t k = std::min(len, dst - src);
            std::memcpy(out + dst, out + src, k);
            dst += k;
            len -= k;
        }
    }
}

} // namespace

struct LzwDecoder::State {
    // The string is out[pos, pos + (len & kLength)); kZero marks a string of zeros (tracked
    // only when the caller asks for the map of non-zero blocks).
    struct Entry {
        uint32_t pos, len;
    };
    static constexpr uint32_t kZero = 0x80000000u, kLength = 0x7FFFFFFFu;
    Entry table[kTableSize];

    template <LzwVariant V, bool Track, bool Sparse>
    LzwDecodeResult run(unsigned root, BitSource& b, uint8_t* out, size_t cap, uint8_t* map);
};

template <LzwVariant V, bool Track, bool Sparse>
LzwDecodeResult LzwDecoder::State::run(unsigned root, BitSource& b, uint8_t* out, size_t cap,
                                       uint8_t* map) {
    const unsigned clear = 1u << root, end = clear + 1;
    const unsigned early = V == LzwVariant::T ? 1 : 0;
    unsigned width = root + 1, next = clear + 2, grow_at = (1u << width) - early;
    size_t o = 0, prev_pos = 0, prev_len = 0; // prev_len 0: no previous string
    bool prev_zero = false;
    // Sparse: the short copy writes up to 16 bytes; what it wrote past its string is stale until
    // the next string covers it, which a skipped string of zeros does not.
    size_t dirty_end = 0;
    LzwDecodeResult r;
    while (o < cap) {
        unsigned code;
        if (!get_code<V>(b, width, code)) {
            r.status = LzwStatus::truncated;
            break;
        }
        size_t n = 1, src = o;
        bool zero = code == 0;
        if (code < clear) {
            out[o] = uint8_t(code);
        } else if (code >= end + 1 && code < next) {
            n = table[code].len & kLength;
            src = table[code].pos;
            zero = (table[code].len & kZero) != 0;
        } else if (code == next && prev_len != 0) {
            n = prev_len + 1;
            src = prev_pos;
            zero = prev_zero;
        } else if (code == clear) {
            width = root + 1;
            grow_at = (1u << width) - early;
            next = clear + 2;
            prev_len = 0;
            continue;
        } else if (code == end) {
            r.saw_end = true;
            break;
        } else {
            r.status = LzwStatus::bad_code;
            break;
        }
        const size_t take = std::min(n, cap - o);
        if constexpr (Sparse) {
            if (!zero) {
                if (n > 1) {
                    copy_string(out, cap, o, src, take);
                    dirty_end = std::max(dirty_end, std::min(o + 16, cap));
                }
            } else if (dirty_end > o) {
                std::memset(out + o, 0, std::min(dirty_end, o + take) - o);
            }
        } else if (n > 1) {
            copy_string(out, cap, o, src, take);
        }
        if constexpr (Track) {
            if (!zero) {
                // A string of up to 64 symbols touches at most two blocks.
                const size_t b0 = o >> 6, b1 = (o + take - 1) >> 6;
                map[b0] = 1;
                map[b1] = 1;
                for (size_t blk = b0 + 1; blk < b1; ++blk)
                    map[blk] = 1;
            }
        }
        if (prev_len != 0 && next < kTableSize) {
            const bool z = Track && prev_zero && out[o] == 0;
            table[next] = {uint32_t(prev_pos), uint32_t(prev_len + 1) | (z ? kZero : 0)};
            if (++next >= grow_at && width < 12) grow_at = (1u << ++width) - early;
        }
        prev_pos = o;
        prev_len = n;
        prev_zero = zero;
        o += take;
    }
    if (Sparse && dirty_end > o) std::memset(out + o, 0, dirty_end - o);
    r.produced = o;
    return r;
}

LzwDecoder::LzwDecoder() : s_(std::make_unique<State>()) {}
LzwDecoder::~LzwDecoder() = default;

LzwDecodeResult LzwDecoder::decode(const LzwParams& params, const uint8_t* in, size_t n,
                                   uint8_t* out, size_t capacity, uint8_t* nonzero_blocks) {
    return start(params, in, n, out, capacity, nonzero_blocks, false);
}

LzwDecodeResult LzwDecoder::decode_sparse(const LzwParams& params, const uint8_t* in, size_t n,
                                          uint8_t* out, size_t capacity, uint8_t* nonzero_blocks) {
    return start(params, in, n, out, capacity, nonzero_blocks, true);
}

LzwDecodeResult LzwDecoder::start(const LzwParams& params, const uint8_t* in, size_t n,
                                  uint8_t* out, size_t capacity, uint8_t* map, bool sparse) {
    if (params.root < 2 || params.root > 8 || (params.prefix && params.variant != LzwVariant::G))
        return {LzwStatus::bad_params, 0, false};
    // Table positions and lengths are 31-bit; no picture comes near that.
    capacity = std::min<size_t>(capacity, 0x7FFFFFFFu);
    BitSource b{in, n, 0};
    if (params.prefix) {
        if (n < 2 || in[1] != params.root + 1) return {LzwStatus::bad_prefix, 0, false};
        b.pos = 2;
    }
    State& st = *s_;
    const unsigned root = params.root;
    if (params.variant == LzwVariant::G) {
        if (!map) return st.run<LzwVariant::G, false, false>(root, b, out, capacity, nullptr);
        return sparse ? st.run<LzwVariant::G, true, true>(root, b, out, capacity, map)
                      : st.run<LzwVariant::G, true, false>(root, b, out, capacity, map);
    }
    if (!map) return st.run<LzwVariant::T, false, false>(root, b, out, capacity, nullptr);
    return sparse ? st.run<LzwVariant::T, true, true>(root, b, out, capacity, map)
                  : st.run<LzwVariant::T, true, false>(root, b, out, capacity, map);
}

} // namespace orv::link
