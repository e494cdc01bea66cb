// The baseline JPEG encoder (ITU-T T.81, sequential, Huffman): integer colour conversion, the
// fast AAN forward DCT with 8-bit constants, quantization by the Annex K tables scaled by the
// quality level and the AAN factors, the Annex K Huffman tables, and 0xFF byte stuffing. It
// writes a JFIF stream (coding 10) or a Motion-JPEG frame with an "AVI1" header (coding 16).
#include "imaging/codecs.h"
#include "imaging/jpeg_tables.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// Entropy-coded output with byte stuffing.
class BitWriter {
  public:
    explicit BitWriter(ByteBuf& out) : out_(out) {}
    void put(uint32_t bits, int n) {
        acc_ = (acc_ << n) | (bits & ((1u << n) - 1));
        count_ += n;
        while (count_ >= 8) {
            count_ -= 8;
            const uint8_t b = uint8_t(acc_ >> count_);
            out_.put(b);
            if (b == 0xFF) out_.put(0);
        }
    }
    void flush() {
        if (count_ > 0) put(0x7F, 8 - count_); // pad with one bits
    }

  private:
    ByteBuf& out_;
    uint64_t acc_ = 0;
    int count_ = 0;
};

struct Component {
    const HuffCodes* dc;
    const HuffCodes* ac;
    const int32_t* divisors;
    int last_dc = 0;
};

inline int32_t mul8(int32_t v, int32_t c) { return (v * c) >> 8; }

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

inline int bit_length(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

void encode_block(int32_t* blk, Component& c, BitWriter& w) {
    for (int i = 0; i < 8; ++i) fdct_1d(blk + 8 * i, 1);
    for (int i = 0; i < 8; ++i) fdct_1d(blk + i, 8);
    int32_t q[64];
    for (int k = 0; k < 64; ++k) {
        const int n = kZigzag[k];
        const int32_t d = c.divisors[n], v = blk[n];
        q[k] = v >= 0 ? (v + d / 2) / d : -((d / 2 - v) / d);
    }
    const int diff = q[0] - c.last_dc;
    c.last_dc = q[0];
    const int dsize = bit_length(uint32_t(diff < 0 ? -diff : diff));
    w.put(c.dc->code[dsize], c.dc->size[dsize]);
    if (dsize) w.put(uint32_t(diff < 0 ? diff - 1 : diff), dsize);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int v = q[k];
        if (v == 0) {
            ++run;
            continue;
        }
        for (; run >= 16; run -= 16) w.put(c.ac->code[0xF0], c.ac->size[0xF0]);
        const int size = bit_length(uint32_t(v < 0 ? -v : v));
        const int sym = run << 4 | size;
        w.put(c.ac->code[sym], c.ac->size[sym]);
        w.put(uint32_t(v < 0 ? v - 1 : v), size);
        run = 0;
    }
    if (run) w.put(c.ac->code[0], c.ac->size[0]);
}

void quant_table(const uint8_t* base, int level, uint8_t* out) {
    for (int i = 0; i < 64; ++i) {
        int v = level == 0 ? base[i] / 4 : level == 1 ? base[i] / 2 : level == 2 ? base[i] : base[i] * 2;
        out[i] = uint8_t(v < 1 ? 1 : v > 255 ? 255 : v);
    }
}

void divisors(const uint8_t* table, int32_t* out) {
    for (int i = 0; i < 64; ++i) {
        const int32_t scale = (kAan[i / 8] * kAan[i % 8] + 8192) >> 14;
        const int32_t d = (int32_t(table[i]) * scale) >> 11;
        out[i] = d < 1 ? 1 : d;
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
        for (int k = 0; k < 64; ++k) b.put(qt[t][kZigzag[k]]);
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
    for (int c = 0; c < h.components; ++c) b.put(uint8_t(c)), b.put(c ? 0x11 : 0x00);
    b.put(0), b.put(63), b.put(0);
}

// Converts the pixel rows of one MCU row into level-shifted planes: Y at full resolution, chroma
// at full resolution or as 2 x 2 sums shifted right by 14. Samples beyond the picture are 0.
struct Planes {
    int width = 0; // padded to whole MCUs
    std::vector<int32_t> y, cb, cr;
};

void fill_planes(const ImageRecord& im, int top, int mcu_h, bool sub, Planes& p) {
    std::fill(p.y.begin(), p.y.end(), 0);
    std::fill(p.cb.begin(), p.cb.end(), 0);
    std::fill(p.cr.begin(), p.cr.end(), 0);
    const int cw = sub ? p.width / 2 : p.width;
    for (int r = 0; r < mcu_h && top + r < im.height; ++r) {
        const uint8_t* s = display_row(im, top + r);
        int32_t* y = p.y.data() + size_t(r) * p.width;
        if (im.depth == 8) {
            for (int x = 0; x < im.width; ++x) y[x] = int32_t(s[x]) - 128;
            continue;
        }
        const size_t crow = size_t(sub ? r / 2 : r) * cw;
        int32_t* cb = p.cb.data() + crow;
        int32_t* cr = p.cr.data() + crow;
        // A 2 x 2 group cut by the picture's last row or column counts its edge pixels twice,
        // so that its chroma is the average of the pixels it has.
        const int row_weight = sub && r % 2 == 0 && top + r == im.height - 1 ? 2 : 1;
        for (int x = 0; x < im.width; ++x, s += 3) {
            const int32_t b = s[0], g = s[1], rd = s[2];
            y[x] = ((1225 * rd + 2404 * g + 467 * b) >> 12) - 128;
            const int32_t u = (b << 11) - 1357 * g - 691 * rd;
            const int32_t v = (rd << 11) - 1715 * g - 333 * b;
            if (!sub) {
                cb[x] = u >> 12, cr[x] = v >> 12;
                continue;
            }
            const int weight = row_weight * (x % 2 == 0 && x == im.width - 1 ? 2 : 1);
            cb[x / 2] += u * weight, cr[x / 2] += v * weight;
        }
    }
    if (sub && im.depth == 24)
        for (size_t i = 0; i < p.cb.size(); ++i) p.cb[i] >>= 14, p.cr[i] >>= 14;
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
    const Header h{src.width, src.height, colour ? 3 : 1, colour && (parameter & 4) != 0,
                   coding, src.x_density, src.y_density};
    uint8_t qt[2][64];
    quant_table(kLumaQuant, parameter & 3, qt[0]);
    quant_table(kChromaQuant, parameter & 3, qt[1]);
    int32_t div[2][64];
    divisors(qt[0], div[0]);
    divisors(qt[1], div[1]);
    HuffCodes dc0, ac0, dc1, ac1;
    build_codes(kLumaDc, dc0), build_codes(kLumaAc, ac0);
    build_codes(kChromaDc, dc1), build_codes(kChromaAc, ac1);
    Component comps[3] = {{&dc0, &ac0, div[0]}, {&dc1, &ac1, div[1]}, {&dc1, &ac1, div[1]}};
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
