// The JPEG reader and decoder (ITU-T T.81): baseline and extended sequential Huffman streams of
// 8-bit samples, greyscale or YCbCr, with any sampling factors up to 2 (chroma upsampled by
// replication) and restart intervals. Progressive, lossless and arithmetic-coded streams are
// recognised variants the library does not read (kUnsupported). Reading a file keeps its bytes
// as coding 10; the transcoder decodes them.
#include "imaging/codecs.h"
#include "imaging/jpeg_tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

namespace orv::img {

namespace {

using jpeg::kZigzag;

// Canonical decoding table indexed by code length 1 to 16. mincode and maxcode bound the codes of
// that length, and valptr is the position in values of the first one. A maxcode of -1 marks a
// length without codes.
struct Huffman {
    bool defined = false;
    int32_t maxcode[18] = {};
    int32_t valptr[17] = {};
    int32_t mincode[17] = {};
    uint8_t values[256] = {};
};

// One colour component: its sampling factors h and v, its table selectors, and its decoded
// samples. The plane covers whole MCUs, so it may be wider and taller than the picture. pred is
// the running DC value that successive blocks add to.
struct Comp {
    int id = 0, h = 1, v = 1, tq = 0, td = 0, ta = 0;
    int bw = 0, bh = 0; // plane size in blocks
    std::vector<uint8_t> plane;
    int pred = 0;
};

// All state of one decode. The marker parsers fill the tables and the frame, parse_sos binds
// tables to components, and decode_scan then fills the planes. `at` is the read position within f.
struct Stream {
    Bytes f;
    size_t at = 0;
    int width = 0, height = 0, ncomp = 0;
    bool have_frame = false;
    Comp comp[3];
    uint16_t quant[4][64] = {}; // natural order
    bool quant_defined[4] = {};
    Huffman dc[4], ac[4];
    int restart = 0;
    uint32_t x_density = 0, y_density = 0;
};

// Assigns consecutive codes within each length and appends a zero bit when moving to the next.
// With two codes of length 2 and one of length 3, the codes are 00, 01 and 100: length 3 gets
// mincode 4, maxcode 4 and valptr 2, so 100 selects values[2].
int build_huffman(const uint8_t* counts, const uint8_t* values, int n, Huffman& h) {
    int k = 0;
    int32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        h.valptr[len] = k;
        h.mincode[len] = code;
        code += counts[len - 1];
        k += counts[len - 1];
        h.maxcode[len] = counts[len - 1] ? code - 1 : -1;
        // More codes than the length can hold means the counts are inconsistent. A length of 2,
        // for instance, has room for codes 0 to 3, so `code` may reach 4 but not 5.
        if (code > (1 << len)) return kDamaged;
        code <<= 1;
    }
    h.maxcode[17] = 0x7FFFFFFF;
    if (k != n || n > 256) return kDamaged;
    std::memcpy(h.values, values, size_t(n));
    h.defined = true;
    return kOk;
}

// One segment may hold several tables back to back, each a class and slot byte, 16 counts and n
// values. Sizes are checked before the values are read, and a later table for the same slot
// replaces the earlier one.
int parse_dht(Stream& s, const uint8_t* p, size_t len) {
    size_t i = 0;
    while (i < len) {
        if (len - i < 17) return kDamaged;
        const uint8_t tc = p[i] >> 4, th = p[i] & 15;
        int n = 0;
        for (int k = 0; k < 16; ++k)
            n += p[i + 1 + k];
        if (tc > 1 || th > 3 || n > 256 || len - i - 17 < size_t(n)) return kDamaged;
        Huffman& h = tc ? s.ac[th] : s.dc[th];
        if (build_huffman(p + i + 1, p + i + 17, n, h) != kOk) return kDamaged;
        i += 17 + size_t(n);
    }
    return kOk;
}

// Each table is one byte of precision and slot, then 64 entries of one or two bytes, so 65 or 129
// bytes. Entries arrive in zigzag order and are stored in natural order, to match the coefficient
// index used in decode_block.
int parse_dqt(Stream& s, const uint8_t* p, size_t len) {
    size_t i = 0;
    while (i < len) {
        const int pq = p[i] >> 4, tq = p[i] & 15;
        const size_t need = 1 + (pq ? 128 : 64);
        if (pq > 1 || tq > 3 || len - i < need) return kDamaged;
        for (int k = 0; k < 64; ++k)
            s.quant[tq][kZigzag[k]] = pq ? be16(p + i + 1 + 2 * k) : p[i + 1 + k];
        s.quant_defined[tq] = true;
        i += need;
    }
    return kOk;
}

int parse_sof(Stream& s, const uint8_t* p, size_t len) {
    if (len < 6 || p[0] != 8) return kUnsupported;
    s.height = be16(p + 1);
    s.width = be16(p + 3);
    s.ncomp = p[5];
    if (s.ncomp != 1 && s.ncomp != 3) return kUnsupported;
    // The component loop reads three bytes for each component from offset 6, so the length must be
    // proven first.
    if (len < 6 + 3 * size_t(s.ncomp)) return kDamaged;
    if (s.width == 0 || s.height == 0) return kUnsupported; // height given later (DNL)
    for (int c = 0; c < s.ncomp; ++c) {
        Comp& k = s.comp[c];
        k.id = p[6 + 3 * c];
        // Both sampling factors share one byte: 0x21 gives h = 2 and v = 1.
        k.h = p[7 + 3 * c] >> 4;
        k.v = p[7 + 3 * c] & 15;
        k.tq = p[8 + 3 * c];
        if (k.h < 1 || k.h > 2 || k.v < 1 || k.v > 2 || k.tq > 3) return kUnsupported;
    }
    s.have_frame = true;
    return kOk;
}

// Takes the density from a JFIF or AVI1 header; any other APP0 content is ignored without an
// error. Unit 1 is dots per inch and unit 2 dots per centimetre, converted with rounding: 118
// becomes (118 * 254 + 50) / 100 = 300. Other units leave the density at 0, meaning not given.
void parse_app0(Stream& s, const uint8_t* p, size_t len) {
    if (len < 12 || (std::memcmp(p, "JFIF", 5) != 0 && std::memcmp(p, "AVI1", 5) != 0)) return;
    const unsigned units = p[7], xd = be16(p + 8), yd = be16(p + 10);
    if (units == 1) s.x_density = xd, s.y_density = yd;
    if (units == 2) s.x_density = (xd * 254 + 50) / 100, s.y_density = (yd * 254 + 50) / 100;
}

// Walks the markers up to the start of scan (or only up to the frame header when `frame_only`).
// On kOk with a scan, s.at is the SOS segment's first byte after its length.
int parse_markers(Stream& s, bool frame_only, size_t& sos_len) {
    if (!s.f.has(0, 2) || s.f.p[0] != 0xFF || s.f.p[1] != 0xD8) return kDamaged;
    s.at = 2;
    for (;;) {
        while (s.f.has(s.at, 1) && s.f.p[s.at] == 0xFF)
            ++s.at; // fill bytes
        if (!s.f.has(s.at, 3)) return kDamaged;
        const uint8_t m = s.f.p[s.at];
        const size_t len = be16(s.f.p + s.at + 1);
        // The segment length counts its own two bytes, so less than 2 is invalid and would make n
        // wrap around.
        if (len < 2 || !s.f.has(s.at + 1, len)) return kDamaged;
        const uint8_t* p = s.f.p + s.at + 3;
        const size_t n = len - 2;
        // Moves past the segment before it is handled, so skipped and unknown segments need no
        // code of their own.
        s.at += 1 + len;
        int st = kOk;
        if (m == 0xC0 || m == 0xC1)
            st = parse_sof(s, p, n);
        else if ((m >= 0xC2 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC))
            st = kUnsupported;
        else if (m == 0xC4)
            st = parse_dht(s, p, n);
        else if (m == 0xDB)
            st = parse_dqt(s, p, n);
        else if (m == 0xDD)
            s.restart = n >= 2 ? be16(p) : 0;
        else if (m == 0xE0)
            parse_app0(s, p, n);
        else if (m == 0xDA) {
            // The scan header refers to components by id, which the frame header must have
            // supplied.
            if (!s.have_frame) return kDamaged;
            // Steps back from the segment's end to its content, which parse_sos reads and then
            // skips itself.
            s.at = size_t(p - s.f.p);
            sos_len = n;
            return kOk;
        } else if (m == 0xD9 || (m >= 0xD0 && m <= 0xD7) || m == 0xD8)
            return kDamaged;
        if (st != kOk) return st;
        // read_jpeg stops here, so tables and scan data after the frame header are first examined
        // by decode_jpeg.
        if (frame_only && s.have_frame) return kOk;
    }
}

// Delivers entropy-coded bits, most significant first, from a 32-bit accumulator whose unread bits
// sit at the top. At a marker or the end of the data it supplies zero bits and counts them, so
// callers can decode on and check overran() afterwards.
struct BitReader {
    const uint8_t* p;
    size_t n;
    size_t at;
    uint32_t acc = 0;
    int bits = 0;
    bool past_end = false; // ran into a marker or the end of the data
    int fake = 0;          // zero bits supplied beyond the data

    void fill() {
        while (bits <= 24) {
            uint32_t b = 0;
            if (!past_end && at < n) {
                b = p[at];
                // A data byte 0xFF is stored as FF 00, so the zero is dropped. FF before anything
                // else is a marker: `at` stays on it, which is where restart_marker expects to
                // find it.
                if (b == 0xFF) {
                    if (at + 1 < n && p[at + 1] == 0)
                        at += 2;
                    else
                        past_end = true, b = 0;
                } else {
                    ++at;
                }
            } else {
                past_end = true;
            }
            if (past_end) fake += 8;
            acc |= b << (24 - bits);
            bits += 8;
        }
    }
    int bit() {
        if (bits == 0) fill();
        const int b = int(acc >> 31);
        acc <<= 1;
        --bits;
        return b;
    }
    int get(int count) {
        int v = 0;
        for (int i = 0; i < count; ++i)
            v = v << 1 | bit();
        return v;
    }
    void reset() { acc = 0, bits = 0, fake = 0, past_end = false; }
    // Supplied zeros lie behind all real bits, so having fewer bits left than zeros supplied means
    // some were consumed. With one real byte and 24 zeros loaded, reading 8 bits leaves 24 and is
    // fine; the ninth leaves 23 and counts as overrun.
    bool overran() const { return fake > bits; }
};

// Lengthens the code bit by bit until it is no greater than the largest code of its length.
// Returns -1 when 16 bits match nothing. The table must have been defined, which parse_sos checks.
int decode_symbol(BitReader& r, const Huffman& h) {
    int32_t code = r.bit();
    int len = 1;
    while (code > h.maxcode[len]) {
        code = code << 1 | r.bit();
        if (++len > 16) return -1;
    }
    return h.values[h.valptr[len] + code - h.mincode[len]];
}

// Turns s magnitude bits into a signed value; s must be at least 1. The lower half of the range is
// negative: for s = 3, 4 to 7 stand for themselves and 0 to 3 become -7 to -4.
int extend(int v, int s) {
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

// Basis values for a one-dimensional inverse DCT, with sample x selecting the row and frequency u
// the column. The scale factors are included, so idct needs no further normalisation after its two
// passes.
const float* idct_table() {
    static float t[64];
    static bool done = false;
    if (!done) {
        for (int x = 0; x < 8; ++x)
            for (int u = 0; u < 8; ++u)
                t[8 * x + u] = float((u == 0 ? std::sqrt(0.5) : 1.0) *
                                     std::cos((2 * x + 1) * u * std::numbers::pi / 16) / 2);
        done = true;
    }
    return t;
}

// Transforms rows into tmp, then columns, which takes far fewer products than a direct
// two-dimensional sum. `in` is in natural order. A block with only a DC of 80 yields 80 / 8 = 10
// everywhere, stored as 138 after the level shift.
void idct(const int32_t* in, uint8_t* out, int stride) {
    const float* t = idct_table();
    float tmp[64];
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            float sum = 0;
            for (int u = 0; u < 8; ++u)
                sum += t[8 * x + u] * float(in[8 * y + u]);
            tmp[8 * y + x] = sum;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            float sum = 0;
            for (int v = 0; v < 8; ++v)
                sum += t[8 * y + v] * tmp[8 * v + x];
            const int val = int(std::lround(sum)) + 128;
            out[y * stride + x] = uint8_t(val < 0 ? 0 : val > 255 ? 255 : val);
        }
}

// Decodes one block into dequantised coefficients in natural order. The DC term is a difference
// from the component's previous block, so blocks must be decoded in stream order.
int decode_block(Stream& s, Comp& c, BitReader& r, int32_t* blk) {
    std::memset(blk, 0, 64 * sizeof(int32_t));
    const uint16_t* q = s.quant[c.tq];
    const int t = decode_symbol(r, s.dc[c.td]);
    if (t < 0 || t > 11) return kDamagedData;
    // A crafted stream can walk the predictor anywhere: it is summed wide and kept to 16 bits,
    // beyond any real DC value, so that its product with a 16-bit quantiser stays in range.
    const int64_t pred = int64_t(c.pred) + (t ? extend(r.get(t), t) : 0);
    c.pred = int(std::clamp<int64_t>(pred, INT16_MIN, INT16_MAX));
    // The largest magnitude is 32768 * 65535 = 2147450880, which still fits in 32 bits.
    blk[0] = c.pred * q[0];
    for (int k = 1; k < 64;) {
        const int rs = decode_symbol(r, s.ac[c.ta]);
        if (rs < 0) return kDamagedData;
        const int run = rs >> 4, size = rs & 15;
        // Size 0 carries no value: run 15 skips sixteen zeros, and any other run ends the block,
        // leaving the remaining coefficients at the zeros set above.
        if (size == 0) {
            if (run != 15) break;
            k += 16;
            continue;
        }
        k += run;
        // A run can carry k past the last coefficient, so this check must come before kZigzag and
        // blk are indexed.
        if (k > 63) return kDamagedData;
        // For rs = 0x32 at k = 1, the run moves k to 4 and two bits follow; bits 01 give extend(1,
        // 2) = -2, which is then multiplied by its quantiser.
        blk[kZigzag[k]] = extend(r.get(size), size) * q[kZigzag[k]];
        ++k;
    }
    return kOk;
}

} // namespace

namespace {

// Accepts a scan that carries all the frame's components together. It also confirms that each
// selected table has been defined, so decode_block need not check, and leaves s.at on the first
// entropy-coded byte.
int parse_sos(Stream& s, size_t len) {
    const uint8_t* p = s.f.p + s.at;
    if (len < 1 || p[0] != s.ncomp || len < 4 + 2 * size_t(s.ncomp)) return kUnsupported;
    bool seen[3] = {};
    for (int i = 0; i < s.ncomp; ++i) {
        Comp* c = nullptr;
        for (int k = 0; k < s.ncomp && !c; ++k)
            if (s.comp[k].id == p[1 + 2 * i] && !seen[k]) c = &s.comp[k], seen[k] = true;
        if (!c) return kDamaged; // unknown or repeated component
        c->td = p[2 + 2 * i] >> 4;
        c->ta = p[2 + 2 * i] & 15;
        if (c->td > 3 || c->ta > 3 || !s.dc[c->td].defined || !s.ac[c->ta].defined ||
            !s.quant_defined[c->tq])
            return kDamaged;
    }
    s.at += len;
    return kOk;
}

// Drops the padding bits left in the accumulator, consumes the marker and zeroes the DC
// predictors, since each restart interval is coded independently. Any of the markers D0 to D7 is
// accepted.
int restart_marker(BitReader& r, Stream& s) {
    r.reset();
    if (r.at + 1 >= r.n || r.p[r.at] != 0xFF || (r.p[r.at + 1] & 0xF8) != 0xD0) return kDamagedData;
    r.at += 2;
    for (int c = 0; c < s.ncomp; ++c)
        s.comp[c].pred = 0;
    return kOk;
}

// Decodes every MCU into the component planes. An MCU holds h * v blocks of each component in
// turn, and its size follows from the largest sampling factors.
int decode_scan(Stream& s) {
    int hmax = 1, vmax = 1;
    for (int c = 0; c < s.ncomp; ++c)
        hmax = std::max(hmax, s.comp[c].h), vmax = std::max(vmax, s.comp[c].v);
    // In a single-component scan an MCU is one block whatever factors the frame states, so they
    // are reset. colour_out later relies on this too.
    if (s.ncomp == 1) s.comp[0].h = s.comp[0].v = hmax = vmax = 1;
    // Rounds up to whole MCUs: width 17 with hmax 2 gives (17 + 15) / 16 = 2.
    const int mcux = (s.width + 8 * hmax - 1) / (8 * hmax),
              mcuy = (s.height + 8 * vmax - 1) / (8 * vmax);
    // Counted in 64 bits and compared with the remaining data before any plane is allocated, so a
    // short stream that claims huge dimensions fails without taking the memory.
    uint64_t blocks = 0;
    for (int c = 0; c < s.ncomp; ++c) {
        Comp& k = s.comp[c];
        k.bw = mcux * k.h, k.bh = mcuy * k.v;
        blocks += uint64_t(k.bw) * uint64_t(k.bh);
    }
    // Every block takes at least two bits of entropy data.
    if (blocks > uint64_t(s.f.n - s.at) * 4 + 16) return kDamagedData;
    for (int c = 0; c < s.ncomp; ++c)
        s.comp[c].plane.assign(size_t(s.comp[c].bw) * s.comp[c].bh * 64, 0);
    BitReader r{s.f.p, s.f.n, s.at};
    int32_t blk[64];
    int count = 0;
    for (int my = 0; my < mcuy; ++my)
        for (int mx = 0; mx < mcux; ++mx) {
            // A marker stands between intervals, so none is expected before the first MCU.
            if (s.restart && count && count % s.restart == 0)
                if (restart_marker(r, s) != kOk) return kDamagedData;
            ++count;
            for (int c = 0; c < s.ncomp; ++c) {
                Comp& k = s.comp[c];
                for (int by = 0; by < k.v; ++by)
                    for (int bx = 0; bx < k.h; ++bx) {
                        if (decode_block(s, k, r, blk) != kOk) return kDamagedData;
                        const size_t stride = size_t(k.bw) * 8;
                        // Block coordinates times 8 give sample coordinates: with h = 2, block bx
                        // = 1 of MCU 3 starts at column (3 * 2 + 1) * 8 = 56.
                        uint8_t* out = k.plane.data() + (size_t(my * k.v + by) * 8) * stride +
                                       size_t(mx * k.h + bx) * 8;
                        idct(blk, out, int(stride));
                    }
            }
            // Checked once per MCU, since invented zero bits may decode as valid symbols and would
            // otherwise pass unnoticed.
            if (r.overran()) return kDamagedData;
        }
    return kOk;
}

uint8_t clamp(int v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

void colour_out(const Stream& s, ImageRecord& dst) {
    int hmax = 1, vmax = 1;
    for (int c = 0; c < s.ncomp; ++c)
        hmax = std::max(hmax, s.comp[c].h), vmax = std::max(vmax, s.comp[c].v);
    for (int y = 0; y < s.height; ++y) {
        uint8_t* d = dst.pixels + size_t(y) * dst.row_bytes;
        const uint8_t* row[3];
        for (int c = 0; c < s.ncomp; ++c)
            row[c] = s.comp[c].plane.data() + size_t(y * s.comp[c].v / vmax) * s.comp[c].bw * 8;
        if (s.ncomp == 1) {
            std::memcpy(d, row[0], size_t(s.width));
            continue;
        }
        for (int x = 0; x < s.width; ++x, d += 3) {
            const int Y = row[0][x * s.comp[0].h / hmax] << 16;
            const int cb = row[1][x * s.comp[1].h / hmax] - 128,
                      cr = row[2][x * s.comp[2].h / hmax] - 128;
            // Fixed-point conversion with 16 fraction bits, where 91881 is about 1.402 * 65536 and
            // 32768 rounds. Y = 100 with cr = 50 gives red 170. Results can leave 0 to 255, hence
            // the clamp.
            d[2] = clamp((Y + 91881 * cr + 32768) >> 16);
            d[1] = clamp((Y - 22554 * cb - 46802 * cr + 32768) >> 16);
            d[0] = clamp((Y + 116130 * cb + 32768) >> 16);
        }
    }
}

} // namespace

// Reads just enough to learn the size, depth and density, and leaves the coded bytes in place. The
// record points into f, so those bytes must outlive it or be transcoded first.
int read_jpeg(Bytes f, ImageRecord& im) {
    Stream s;
    s.f = f;
    size_t sos_len = 0;
    if (const int st = parse_markers(s, true, sos_len); st != kOk) return st;
    if (const int st = set_raw_geometry(im, s.width, s.height, s.ncomp == 3 ? 24 : 8); st != kOk)
        return st;
    if (s.ncomp == 1) {
        if (image_ensure_palette(im) != kOk) return kNoMemory;
        set_grey_palette(im.palette, 8);
    }
    im.coding = kJpegJfif;
    im.pixels = const_cast<uint8_t*>(f.p);
    // Replaces the raw picture size with the coded size, so it has to follow set_raw_geometry;
    // decode_jpeg uses it as the stream length.
    im.data_size = uint32_t(f.n);
    im.ownership = kBorrowed;
    im.row_order = kTopFirst;
    im.x_density = s.x_density;
    im.y_density = s.y_density;
    return kOk;
}

// Decodes the coded bytes of src into an owned raw picture in dst. A failure in decode_scan or
// later returns with the geometry of dst already set, so dst is complete only on kOk.
int decode_jpeg(const ImageRecord& src, ImageRecord& dst) {
    Stream s;
    s.f = {src.data(), src.data_size};
    size_t sos_len = 0;
    if (const int st = parse_markers(s, false, sos_len); st != kOk) return st;
    if (const int st = parse_sos(s, sos_len); st != kOk) return st;
    if (const int st = set_raw_geometry(dst, s.width, s.height, s.ncomp == 3 ? 24 : 8); st != kOk)
        return st;
    if (const int st = decode_scan(s); st != kOk) return st;
    // Allocated after the scan has decoded, so damaged data costs no output buffer.
    if (image_set_pixels(dst, dst.data_size) != kOk) return kNoMemory;
    if (s.ncomp == 1) {
        if (image_ensure_palette(dst) != kOk) return kNoMemory;
        set_grey_palette(dst.palette, 8);
    }
    colour_out(s, dst);
    dst.row_order = kTopFirst;
    return kOk;
}

} // namespace orv::img
