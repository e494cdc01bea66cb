// LZW decoder of both flavours. Every string of the table is a piece of the output already
// written (the previous string followed by the first symbol of the current one), so an entry is
// kept as (position, length) in the output and decoding a code is one copy; runs of one symbol
// become overlapping copies, done as a fill or by doubling chunks. Input is hostile: codes above
// the next free code, a string code with no previous string, a stream ending early and any
// output capacity end in a status, never in an access outside the two buffers.
#include "link/lzw.h"

#include <algorithm>
#include <cstring>

namespace orv::link {

namespace {

constexpr unsigned kTableSize = 4096;

// Input bits of one stream; the accumulator holds `nbits` pending bits.
struct BitSource {
    const uint8_t* in;
    size_t n;
    size_t pos;
    uint64_t acc = 0;
    unsigned nbits = 0;
};

template <LzwVariant V> inline bool get_code(BitSource& b, unsigned width, unsigned& code) {
    while (b.nbits <= 56 && b.pos < b.n) {
        if constexpr (V == LzwVariant::G)
            b.acc |= uint64_t(b.in[b.pos]) << b.nbits;
        else
            b.acc = (b.acc << 8) | b.in[b.pos];
        ++b.pos;
        b.nbits += 8;
        if (b.nbits >= 24) break; // two codes' worth; keeps the loop short
    }
    if (b.nbits < width) return false;
    if constexpr (V == LzwVariant::G) {
        code = unsigned(b.acc) & ((1u << width) - 1);
        b.acc >>= width;
    } else {
        code = unsigned(b.acc >> (b.nbits - width)) & ((1u << width) - 1);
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
    uint32_t pos[kTableSize];
    uint32_t len[kTableSize];

    template <LzwVariant V>
    LzwDecodeResult run(unsigned root, BitSource& b, uint8_t* out, size_t cap);
};

template <LzwVariant V>
LzwDecodeResult LzwDecoder::State::run(unsigned root, BitSource& b, uint8_t* out, size_t cap) {
    const unsigned clear = 1u << root, end = clear + 1;
    const unsigned early = V == LzwVariant::T ? 1 : 0;
    unsigned width = root + 1, next = clear + 2;
    size_t o = 0, prev_pos = 0, prev_len = 0; // prev_len 0: no previous string
    LzwDecodeResult r;
    while (o < cap) {
        unsigned code;
        if (!get_code<V>(b, width, code)) {
            r.status = LzwStatus::truncated;
            break;
        }
        if (code == clear) {
            width = root + 1;
            next = clear + 2;
            prev_len = 0;
            continue;
        }
        if (code == end) {
            r.saw_end = true;
            break;
        }
        size_t src, n;
        if (code < clear) {
            out[o] = uint8_t(code);
            src = o;
            n = 1;
        } else if (code < next) {
            src = pos[code];
            n = len[code];
        } else if (code == next && prev_len != 0) {
            src = prev_pos;
            n = prev_len + 1;
        } else {
            r.status = LzwStatus::bad_code;
            break;
        }
        const size_t take = std::min(n, cap - o);
        if (code >= clear) copy_string(out, cap, o, src, take);
        if (prev_len != 0 && next < kTableSize) {
            pos[next] = uint32_t(prev_pos);
            len[next] = uint32_t(prev_len + 1);
            ++next;
            if (next >= (1u << width) - early && width < 12) ++width;
        }
        prev_pos = o;
        prev_len = n;
        o += take;
    }
    r.produced = o;
    return r;
}

LzwDecoder::LzwDecoder() : s_(std::make_unique<State>()) {}
LzwDecoder::~LzwDecoder() = default;

LzwDecodeResult LzwDecoder::decode(const LzwParams& params, const uint8_t* in, size_t n,
                                   uint8_t* out, size_t capacity) {
    if (params.root < 2 || params.root > 8 || (params.prefix && params.variant != LzwVariant::G))
        return {LzwStatus::bad_params, 0, false};
    // Table positions are 32-bit; no picture comes near that.
    capacity = std::min<size_t>(capacity, 0xFFFFFFFFu);
    BitSource b{in, n, 0};
    if (params.prefix) {
        if (n < 2 || in[1] != params.root + 1) return {LzwStatus::bad_prefix, 0, false};
        b.pos = 2;
    }
    if (params.variant == LzwVariant::G)
        return s_->run<LzwVariant::G>(params.root, b, out, capacity);
    return s_->run<LzwVariant::T>(params.root, b, out, capacity);
}

} // namespace orv::link
