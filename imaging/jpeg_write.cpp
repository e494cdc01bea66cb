// The baseline JPEG encoder (ITU-T T.81, sequential, Huffman): integer colour conversion, the
// fast AAN forward DCT with 8-bit constants, quantization by the Annex K tables scaled by the
// quality level and the AAN factors, the Annex K Huffman tables, and 0xFF byte stuffing. It
// writes a JFIF stream (coding 10) or a Motion-JPEG frame with an "AVI1" header (coding 16).
#include "imaging/codecs.h"
#include "imaging/jpeg_tables.h"
#include "imaging/transpose_sse2.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::img {

namespace {

using namespace jpeg;

constexpr int kAan[8] = {16384, 22725, 21407, 19266, 16384, 12873, 8867, 4520};

struct HuffCodes {
    uint16_t code[256] = {};
    uint8_t size[256] = {};
};

void build_codes(const HuffmanSpec& spec, HuffCodes& out) {
    unsigned code = 0;
    int k = 0;
    for (int len = 1; len <= 16; ++len, code <<= 1)
        for (int i = 0; i < spec.counts[len - 1]; ++i, ++code, ++k) {
            out.code[spec.values[k]] = uint16_t(code);
            out.size[spec.values[k]] = uint8_t(len);
        }
}

// Entropy-coded output with byte stuffing. Bits gather in a 64-bit word and leave 32 at a time;
// the caller reserves room for a block's worst case before coding it.
class BitWriter {
  public:
    explicit BitWriter(ByteBuf& out) : out_(out) {}
    // Room for one block: 64 codes of at most 27 bits, every byte stuffed.
    bool reserve_block() { return out_.reserve(out_.size() + 512); }
    void put(uint32_t bits, int n) {
        acc_ = (acc_ << n) | (bits & ((1u << n) - 1));
        count_ += n;
        if (count_ >= 32) {
            count_ -= 32;
            emit32(uint32_t(acc_ >> count_));
        }
    }
    void flush() {
        put(0x7F, 7); // pad with one bits
        while (count_ >= 8) {
            count_ -= 8;
            emit8(uint8_t(acc_ >> count_));
        }
    }

  private:
    void emit8(uint8_t b) {
        out_.put(b);
        if (b == 0xFF) out_.put(0);
    }
    void emit32(uint32_t w) {
        // No byte is 0xFF (the common case): four bytes at once.
        const uint8_t b[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
        if (b[0] != 0xFF && b[1] != 0xFF && b[2] != 0xFF && b[3] != 0xFF) {
            out_.put(b, 4);
            return;
        }
        for (int s = 24; s >= 0; s -= 8)
            emit8(uint8_t(w >> s));
    }
    ByteBuf& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

// The divisors of a table as halves and inverses: for n below 2^20 (AAN outputs of 8-bit samples
// stay below 2^16) and a divisor d below 2^16,
// int(n * (1.0 / d) + 1e-9) is exactly n / d (a fraction n / d is either 0 or at least 1 / d,
// far above the rounding error of the product and below 1 - 1e-9).
struct Divisors {
    int32_t half[64];
    double inverse[64];
    // The same for 16-bit lanes: q0 = (n * reciprocal) >> 16 with reciprocal = 65536 / d (at
    // most 65535) is n / d or one less, below 2^16; one comparison corrects it.
    alignas(16) uint16_t d16[64];
    alignas(16) uint16_t half16[64];
    alignas(16) uint16_t reciprocal16[64];
};

struct Component {
    const HuffCodes* dc;
    const HuffCodes* ac;
    const Divisors* divisors;
    int last_dc = 0;
};

#if !defined(__SSE2__)
inline int32_t mul8(int32_t v, int32_t c) {
    return (v * c) >> 8;
}

// One pass of the AAN DCT over eight values at stride `s`.
inline void fdct_1d(int32_t* d, int s) {
    const int32_t t0 = d[0] + d[7 * s], t7 = d[0] - d[7 * s];
    const int32_t t1 = d[s] + d[6 * s], t6 = d[s] - d[6 * s];
    const int32_t t2 = d[2 * s] + d[5 * s], t5 = d[2 * s] - d[5 * s];
    const int32_t t3 = d[3 * s] + d[4 * s], t4 = d[3 * s] - d[4 * s];
    int32_t t10 = t0 + t3, t13 = t0 - t3, t11 = t1 + t2, t12 = t1 - t2;
    d[0] = t10 + t11;
    d[4 * s] = t10 - t11;
    const int32_t z1 = mul8(t12 + t13, 181);
    d[2 * s] = t13 + z1;
    d[6 * s] = t13 - z1;
    t10 = t4 + t5, t11 = t5 + t6, t12 = t6 + t7;
    const int32_t z5 = mul8(t10 - t12, 98);
    const int32_t z2 = mul8(t10, 139) + z5, z4 = mul8(t12, 334) + z5, z3 = mul8(t11, 181);
    const int32_t z11 = t7 + z3, z13 = t7 - z3;
    d[5 * s] = z13 + z2;
    d[3 * s] = z13 - z2;
    d[s] = z11 + z4;
    d[7 * s] = z11 - z4;
}
#endif

// Zigzag position of each natural index.
constexpr auto kZigzagOf = [] {
    std::array<uint8_t, 64> t{};
    for (int k = 0; k < 64; ++k)
        t[kZigzag[k]] = uint8_t(k);
    return t;
}();

#if defined(__SSE2__)
// The same DCT on eight lanes of 16 bits (every intermediate of 8-bit samples fits): each
// (v * c) >> 8 is v * 256 / 256 plus a high-half product of v and (c - 256) * 256 or c * 256,
// which floors exactly as the scalar shift does.
inline __m128i mul8_181(__m128i v) {
    return _mm_add_epi16(v, _mm_mulhi_epi16(v, _mm_set1_epi16(-75 * 256)));
}
inline __m128i mul8_139(__m128i v) {
    return _mm_add_epi16(v, _mm_mulhi_epi16(v, _mm_set1_epi16(-117 * 256)));
}
inline __m128i mul8_334(__m128i v) {
    return _mm_add_epi16(v, _mm_mulhi_epi16(v, _mm_set1_epi16(78 * 256)));
}
inline __m128i mul8_98(__m128i v) {
    return _mm_mulhi_epi16(v, _mm_set1_epi16(98 * 256));
}

// One pass over eight vectors d[0..7]: the 1-D DCT along the vectors, lane by lane.
inline void fdct_lanes(__m128i* d) {
    const __m128i t0 = _mm_add_epi16(d[0], d[7]), t7 = _mm_sub_epi16(d[0], d[7]);
    const __m128i t1 = _mm_add_epi16(d[1], d[6]), t6 = _mm_sub_epi16(d[1], d[6]);
    const __m128i t2 = _mm_add_epi16(d[2], d[5]), t5 = _mm_sub_epi16(d[2], d[5]);
    const __m128i t3 = _mm_add_epi16(d[3], d[4]), t4 = _mm_sub_epi16(d[3], d[4]);
    __m128i t10 = _mm_add_epi16(t0, t3), t13 = _mm_sub_epi16(t0, t3);
    __m128i t11 = _mm_add_epi16(t1, t2), t12 = _mm_sub_epi16(t1, t2);
    d[0] = _mm_add_epi16(t10, t11);
    d[4] = _mm_sub_epi16(t10, t11);
    const __m128i z1 = mul8_181(_mm_add_epi16(t12, t13));
    d[2] = _mm_add_epi16(t13, z1);
    d[6] = _mm_sub_epi16(t13, z1);
    t10 = _mm_add_epi16(t4, t5), t11 = _mm_add_epi16(t5, t6), t12 = _mm_add_epi16(t6, t7);
    const __m128i z5 = mul8_98(_mm_sub_epi16(t10, t12));
    const __m128i z2 = _mm_add_epi16(mul8_139(t10), z5), z4 = _mm_add_epi16(mul8_334(t12), z5);
    const __m128i z3 = mul8_181(t11);
    const __m128i z11 = _mm_add_epi16(t7, z3), z13 = _mm_sub_epi16(t7, z3);
    d[5] = _mm_add_epi16(z13, z2);
    d[3] = _mm_sub_epi16(z13, z2);
    d[1] = _mm_add_epi16(z11, z4);
    d[7] = _mm_sub_epi16(z11, z4);
}

#endif

#if defined(__SSE2__)
// Quantizes a row of eight coefficients: (|v| + d / 2) / d with v's sign.
inline __m128i quantize_row(__m128i v, const Divisors& dv, int row) {
    const __m128i sign = _mm_srai_epi16(v, 15);
    const __m128i mag = _mm_sub_epi16(_mm_xor_si128(v, sign), sign);
    const __m128i num =
        _mm_add_epi16(mag, _mm_load_si128(reinterpret_cast<const __m128i*>(dv.half16 + 8 * row)));
    const __m128i q0 = _mm_mulhi_epu16(
        num, _mm_load_si128(reinterpret_cast<const __m128i*>(dv.reciprocal16 + 8 * row)));
    const __m128i next =
        _mm_mullo_epi16(_mm_add_epi16(q0, _mm_set1_epi16(1)),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(dv.d16 + 8 * row)));
    const __m128i fits =
        _mm_cmpeq_epi16(_mm_subs_epu16(next, num), _mm_setzero_si128()); // (q0 + 1) d <= n
    const __m128i q = _mm_sub_epi16(q0, fits);
    return _mm_sub_epi16(_mm_xor_si128(q, sign), sign);
}
#endif

// The 2-D DCT of a block (rows then columns) and its quantization into `q` (natural order).
// Returns the mask of non-zero coefficients, bit n for natural index n.
inline uint64_t transform(const int32_t* blk, const Divisors& dv, int16_t* q) {
#if defined(__SSE2__)
    __m128i m[8];
    for (int r = 0; r < 8; ++r) {
        const __m128i* p = reinterpret_cast<const __m128i*>(blk + 8 * r);
        m[r] = _mm_packs_epi32(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    }
    transpose8(m); // vectors are columns: the pass runs along each row
    fdct_lanes(m);
    transpose8(m); // vectors are rows again: the pass runs along each column
    fdct_lanes(m);
    uint64_t mask = 0;
    for (int r = 0; r < 8; r += 2) {
        const __m128i a = quantize_row(m[r], dv, r), b = quantize_row(m[r + 1], dv, r + 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8 * r), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 8 * r + 8), b);
        const __m128i zeros = _mm_cmpeq_epi8(_mm_packs_epi16(a, b), _mm_setzero_si128());
        mask |= uint64_t(~unsigned(_mm_movemask_epi8(zeros)) & 0xFFFFu) << (8 * r);
    }
    return mask;
#else
    int32_t t[64];
    std::memcpy(t, blk, sizeof t);
    for (int i = 0; i < 8; ++i)
        fdct_1d(t + 8 * i, 1);
    for (int i = 0; i < 8; ++i)
        fdct_1d(t + i, 8);
    uint64_t mask = 0;
    for (int n = 0; n < 64; ++n) {
        const int32_t v = t[n], sign = v >> 31;
        const int32_t num = ((v ^ sign) - sign) + dv.half[n];
        const int32_t quot = int32_t(double(num) * dv.inverse[n] + 1e-9);
        q[n] = int16_t((quot ^ sign) - sign);
        mask |= uint64_t(quot != 0) << n;
    }
    return mask;
#endif
}

inline int bit_length(uint32_t v) {
    return v ? 32 - __builtin_clz(v) : 0;
}

void encode_block(const int32_t* blk, Component& c, BitWriter& w) {
    int16_t q[64];
    // The non-zero coefficients, found in natural order and moved to their zigzag positions.
    uint64_t nonzero = 0;
    for (uint64_t natural = transform(blk, *c.divisors, q); natural; natural &= natural - 1)
        nonzero |= uint64_t(1) << kZigzagOf[__builtin_ctzll(natural)];
    w.reserve_block();
    const int diff = q[0] - c.last_dc;
    c.last_dc = q[0];
    const int dsize = bit_length(uint32_t(diff < 0 ? -diff : diff));
    // Each symbol's code and its extra bits go out as one field of at most 27 bits.
    const uint32_t dbits = uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << dsize) - 1);
    w.put(uint32_t(c.dc->code[dsize]) << dsize | dbits, c.dc->size[dsize] + dsize);
    // Only the non-zero coefficients are visited; the zeros between them are runs.
    nonzero &= ~uint64_t(1);
    int last = 0;
    while (nonzero) {
        const int k = __builtin_ctzll(nonzero);
        nonzero &= nonzero - 1;
        int run = k - last - 1;
        for (; run >= 16; run -= 16)
            w.put(c.ac->code[0xF0], c.ac->size[0xF0]);
        const int v = q[kZigzag[k]];
        const int size = bit_length(uint32_t(v < 0 ? -v : v));
        const int sym = run << 4 | size;
        const uint32_t vbits = uint32_t(v < 0 ? v - 1 : v) & ((1u << size) - 1);
        w.put(uint32_t(c.ac->code[sym]) << size | vbits, c.ac->size[sym] + size);
        last = k;
    }
    if (last != 63) w.put(c.ac->code[0], c.ac->size[0]);
}

void quant_table(const uint8_t* base, int level, uint8_t* out) {
    for (int i = 0; i < 64; ++i) {
        int v = level == 0   ? base[i] / 4
                : level == 1 ? base[i] / 2
                : level == 2 ? base[i]
                             : base[i] * 2;
        out[i] = uint8_t(v < 1 ? 1 : v > 255 ? 255 : v);
    }
}

void divisors(const uint8_t* table, Divisors& out) {
    for (int i = 0; i < 64; ++i) {
        const int32_t scale = (kAan[i / 8] * kAan[i % 8] + 8192) >> 14;
        const int32_t d = std::max((int32_t(table[i]) * scale) >> 11, 1);
        out.half[i] = d / 2;
        out.inverse[i] = 1.0 / d;
        out.d16[i] = uint16_t(d);
        out.half16[i] = uint16_t(d / 2);
        out.reciprocal16[i] = uint16_t(std::min(65536 / d, 65535));
    }
}

void put_huffman(ByteBuf& b, const HuffmanSpec& s, int cls_id) {
    b.put(uint8_t(cls_id));
    b.put(s.counts, 16);
    b.put(s.values, size_t(s.value_count));
}

struct Header {
    int width, height, components;
    bool subsample;
    uint8_t coding;
    uint32_t xd, yd;
};

void put_headers(ByteBuf& b, const Header& h, const uint8_t qt[2][64]) {
    b.put("\xFF\xD8\xFF\xE0", 4);
    b.be16(16);
    b.put(h.coding == kJpegAvi ? "AVI1" : "JFIF", 4);
    b.put(0), b.put(1), b.put(1), b.put(1);
    b.be16(h.xd & 0xFFFF), b.be16(h.yd & 0xFFFF);
    b.put(0), b.put(0);
    b.put("\xFF\xDB", 2);
    b.be16(unsigned(2 + 65 * (h.components == 3 ? 2 : 1)));
    for (int t = 0; t < (h.components == 3 ? 2 : 1); ++t) {
        b.put(uint8_t(t));
        for (int k = 0; k < 64; ++k)
            b.put(qt[t][kZigzag[k]]);
    }
    b.put("\xFF\xC0", 2);
    b.be16(unsigned(8 + 3 * h.components));
    b.put(8), b.be16(unsigned(h.height)), b.be16(unsigned(h.width)), b.put(uint8_t(h.components));
    for (int c = 0; c < h.components; ++c)
        b.put(uint8_t(c)), b.put(c == 0 && h.subsample ? 0x22 : 0x11), b.put(c ? 1 : 0);
    b.put("\xFF\xC4", 2);
    const bool colour = h.components == 3;
    b.be16(2 + (17 + 12 + 17 + 162) * (colour ? 2u : 1u));
    put_huffman(b, kLumaDc, 0x00);
    put_huffman(b, kLumaAc, 0x10);
    if (colour) put_huffman(b, kChromaDc, 0x01), put_huffman(b, kChromaAc, 0x11);
    b.put("\xFF\xDA", 2);
    b.be16(unsigned(6 + 2 * h.components));
    b.put(uint8_t(h.components));
    for (int c = 0; c < h.components; ++c)
        b.put(uint8_t(c)), b.put(c ? 0x11 : 0x00);
    b.put(0), b.put(63), b.put(0);
}

// Converts the pixel rows of one MCU row into level-shifted planes: Y at full resolution, chroma
// at full resolution or as 2 x 2 sums shifted right by 14. Samples beyond the picture are 0.
struct Planes {
    int width = 0; // padded to whole MCUs
    std::vector<int32_t> y, cb, cr;
    std::vector<int32_t> u, v; // one row of unshifted chroma terms (subsampling)
};

// One row of blue-green-red pixels into level-shifted Y, and Cb and Cr at full resolution:
// shifted into samples (Shift) or as the unshifted terms that 2 x 2 groups add up.
template <bool Shift>
void convert_row(const uint8_t* s, int width, int32_t* y, int32_t* cb, int32_t* cr) {
    constexpr int kShift = Shift ? 12 : 0;
    int x = 0;
#if defined(__SSE2__)
    // Four pixels at a time, each read as a 32-bit word (b, g, r and the next pixel's blue, so
    // the last pixel of a row is left to the scalar loop): the words masked into 16-bit pairs
    // (b, r) and (g, 0) times pairs of weights (madd) give the same 32-bit sums as the scalar
    // loop below. The words go straight into registers; gathering bytes through memory would
    // stall every load on the stores before it.
    const __m128i low = _mm_set1_epi32(0x00FF00FF);
    const __m128i w_y_br = _mm_set1_epi32(1225 << 16 | 467), w_y_g = _mm_set1_epi32(2404);
    const __m128i w_cb_br = _mm_set1_epi32(int32_t(uint32_t(-691) << 16 | 2048));
    const __m128i w_cb_g = _mm_set1_epi32(-1357 & 0xFFFF);
    const __m128i w_cr_br = _mm_set1_epi32(int32_t(2048u << 16 | (uint32_t(-333) & 0xFFFF)));
    const __m128i w_cr_g = _mm_set1_epi32(-1715 & 0xFFFF);
    const __m128i bias = _mm_set1_epi32(128);
    auto word = [](const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return _mm_cvtsi32_si128(int(v));
    };
    for (; x + 4 < width; x += 4) {
        const uint8_t* p = s + 3 * x;
        const __m128i v = _mm_unpacklo_epi64(_mm_unpacklo_epi32(word(p), word(p + 3)),
                                             _mm_unpacklo_epi32(word(p + 6), word(p + 9)));
        const __m128i br = _mm_and_si128(v, low), g = _mm_and_si128(_mm_srli_epi32(v, 8), low);
        const __m128i yv = _mm_add_epi32(_mm_madd_epi16(br, w_y_br), _mm_madd_epi16(g, w_y_g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + x),
                         _mm_sub_epi32(_mm_srai_epi32(yv, 12), bias));
        const __m128i cbv = _mm_add_epi32(_mm_madd_epi16(br, w_cb_br), _mm_madd_epi16(g, w_cb_g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + x), _mm_srai_epi32(cbv, kShift));
        const __m128i crv = _mm_add_epi32(_mm_madd_epi16(br, w_cr_br), _mm_madd_epi16(g, w_cr_g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + x), _mm_srai_epi32(crv, kShift));
    }
#endif
    for (; x < width; ++x) {
        const uint8_t* p = s + 3 * x;
        const int32_t b = p[0], g = p[1], rd = p[2];
        y[x] = ((1225 * rd + 2404 * g + 467 * b) >> 12) - 128;
        cb[x] = ((b << 11) - 1357 * g - 691 * rd) >> kShift;
        cr[x] = ((rd << 11) - 1715 * g - 333 * b) >> kShift;
    }
}

// Zeroes what the picture does not cover: the columns right of it and the rows below it.
void clear_padding(const ImageRecord& im, int top, int mcu_h, bool sub, Planes& p) {
    const int cw = sub ? p.width / 2 : p.width, ch = sub ? mcu_h / 2 : mcu_h;
    const int rows = std::min(mcu_h, im.height - top);
    for (int r = 0; r < mcu_h; ++r) {
        const int from = r < rows ? im.width : 0;
        std::fill(p.y.begin() + ptrdiff_t(r) * p.width + from,
                  p.y.begin() + ptrdiff_t(r + 1) * p.width, 0);
    }
    if (p.cb.empty()) return;
    const int crows = sub ? (rows + 1) / 2 : rows, cfrom = sub ? (im.width + 1) / 2 : im.width;
    for (int r = 0; r < ch; ++r) {
        const int from = r < crows ? (sub ? 0 : cfrom) : 0; // 2 x 2 sums start from zero
        std::fill(p.cb.begin() + ptrdiff_t(r) * cw + from, p.cb.begin() + ptrdiff_t(r + 1) * cw, 0);
        std::fill(p.cr.begin() + ptrdiff_t(r) * cw + from, p.cr.begin() + ptrdiff_t(r + 1) * cw, 0);
    }
}

#if defined(__SSE2__)
// sums[k] += (terms[2k] + terms[2k + 1]) << shift for k = 0..3.
inline void add_pairs(const int32_t* terms, int32_t* sums, __m128i shift) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(terms)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(terms + 4)));
    const __m128i even = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
    __m128i* d = reinterpret_cast<__m128i*>(sums);
    _mm_storeu_si128(
        d, _mm_add_epi32(_mm_loadu_si128(d), _mm_sll_epi32(_mm_add_epi32(even, odd), shift)));
}
#endif

void fill_planes(const ImageRecord& im, int top, int mcu_h, bool sub, Planes& p) {
    clear_padding(im, top, mcu_h, sub, p);
    const int cw = sub ? p.width / 2 : p.width;
    for (int r = 0; r < mcu_h && top + r < im.height; ++r) {
        const uint8_t* s = display_row(im, top + r);
        int32_t* y = p.y.data() + size_t(r) * p.width;
        if (im.depth == 8) {
            for (int x = 0; x < im.width; ++x)
                y[x] = int32_t(s[x]) - 128;
            continue;
        }
        const size_t crow = size_t(sub ? r / 2 : r) * cw;
        int32_t* cb = p.cb.data() + crow;
        int32_t* cr = p.cr.data() + crow;
        if (!sub) {
            convert_row<true>(s, im.width, y, cb, cr);
            continue;
        }
        convert_row<false>(s, im.width, y, p.u.data(), p.v.data());
        // A 2 x 2 group cut by the picture's last row or column counts its edge pixels twice,
        // so that its chroma is the average of the pixels it has.
        const int32_t row_weight = r % 2 == 0 && top + r == im.height - 1 ? 2 : 1;
        const int pairs = im.width / 2;
        int i = 0;
#if defined(__SSE2__)
        // Four groups at a time: even and odd terms picked apart, added, doubled at the edge.
        const __m128i weight_shift = _mm_cvtsi32_si128(row_weight - 1);
        for (; i + 4 <= pairs; i += 4) {
            add_pairs(p.u.data() + 2 * i, cb + i, weight_shift);
            add_pairs(p.v.data() + 2 * i, cr + i, weight_shift);
        }
#endif
        for (; i < pairs; ++i) {
            cb[i] += (p.u[size_t(2 * i)] + p.u[size_t(2 * i + 1)]) * row_weight;
            cr[i] += (p.v[size_t(2 * i)] + p.v[size_t(2 * i + 1)]) * row_weight;
        }
        if (im.width % 2) {
            cb[pairs] += p.u[size_t(im.width - 1)] * 2 * row_weight;
            cr[pairs] += p.v[size_t(im.width - 1)] * 2 * row_weight;
        }
    }
    if (sub && im.depth == 24)
        for (size_t i = 0; i < p.cb.size(); ++i)
            p.cb[i] >>= 14, p.cr[i] >>= 14;
}

void load_block(const int32_t* plane, int stride, int x, int y, int32_t* blk) {
    for (int r = 0; r < 8; ++r)
        std::memcpy(blk + 8 * r, plane + size_t(y + r) * stride + x, 8 * sizeof(int32_t));
}

void encode_scan(const ImageRecord& im, bool sub, Component* comps, BitWriter& w) {
    const int components = im.depth == 24 ? 3 : 1;
    const int mcu = sub ? 16 : 8;
    Planes p;
    p.width = (im.width + mcu - 1) / mcu * mcu;
    p.y.resize(size_t(p.width) * mcu);
    const size_t chroma = sub ? size_t(p.width / 2) * 8 : p.y.size();
    p.cb.resize(components == 3 ? chroma : 0);
    p.cr.resize(p.cb.size());
    p.u.resize(size_t(p.width));
    p.v.resize(size_t(p.width));
    const int cw = sub ? p.width / 2 : p.width;
    int32_t blk[64];
    for (int top = 0; top < im.height; top += mcu) {
        fill_planes(im, top, mcu, sub, p);
        for (int x = 0; x < p.width; x += mcu) {
            for (int by = 0; by < mcu; by += 8)
                for (int bx = 0; bx < mcu; bx += 8) {
                    load_block(p.y.data(), p.width, x + bx, by, blk);
                    encode_block(blk, comps[0], w);
                }
            if (components == 1) continue;
            const int cx = sub ? x / 2 : x;
            load_block(p.cb.data(), cw, cx, 0, blk);
            encode_block(blk, comps[1], w);
            load_block(p.cr.data(), cw, cx, 0, blk);
            encode_block(blk, comps[2], w);
        }
    }
}

} // namespace

int encode_jpeg(const ImageRecord& src, ImageRecord& dst, int parameter, uint8_t coding) {
    if (src.depth != 24 && src.depth != 8) return kBadArgument;
    if (src.width > 0xFFFF || src.height > 0xFFFF) return kBadArgument;
    const bool colour = src.depth == 24;
    const Header h{src.width, src.height,    colour ? 3 : 1, colour && (parameter & 4) != 0,
                   coding,    src.x_density, src.y_density};
    uint8_t qt[2][64];
    quant_table(kLumaQuant, parameter & 3, qt[0]);
    quant_table(kChromaQuant, parameter & 3, qt[1]);
    Divisors div[2];
    divisors(qt[0], div[0]);
    divisors(qt[1], div[1]);
    HuffCodes dc0, ac0, dc1, ac1;
    build_codes(kLumaDc, dc0), build_codes(kLumaAc, ac0);
    build_codes(kChromaDc, dc1), build_codes(kChromaAc, ac1);
    Component comps[3] = {{&dc0, &ac0, &div[0]}, {&dc1, &ac1, &div[1]}, {&dc1, &ac1, &div[1]}};
    ByteBuf out;
    out.reserve(src.data_size / 3 + 1024);
    put_headers(out, h, qt);
    BitWriter w(out);
    encode_scan(src, h.subsample, comps, w);
    w.flush();
    out.put("\xFF\xD9", 2);
    if (out.failed()) return kNoMemory;
    dst.data_size = uint32_t(out.size());
    dst.pixels = out.release();
    dst.origin = 0;
    dst.ownership = kOwned;
    dst.coding = coding;
    dst.row_order = uint8_t((src.row_order & ~kBottomFirst) | kTopFirst);
    return kOk;
}

} // namespace orv::img
