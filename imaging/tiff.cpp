// The TIFF reader: baseline strips, uncompressed, LZW (the shared coder's TIFF flavour, with the
// horizontal predictor) and PackBits; bilevel, 4- and 8-bit grey or palette, 16-bit grey (kept
// to its high byte) and 8-bit RGB with or without an extra sample. Tiles, planar separation and
// other compressions are variants the library does not read (kUnsupported).
#include "imaging/codecs.h"
#include "imaging/pixels.h"
#include "link/lzw.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::img {

namespace {

// Bounds the walk in tiff_page_count, which would not end if a directory's next offset led back to
// an earlier one.
constexpr uint32_t kMaxPages = 1024;
// Limits how many offsets or byte counts read_array allocates for.
constexpr uint32_t kMaxStrips = 1 << 20;

struct Tiff {
    Bytes f;
    bool big_endian = false;
    uint16_t u16(size_t off) const { return big_endian ? be16(f.p + off) : le16(f.p + off); }
    uint32_t u32(size_t off) const { return big_endian ? be32(f.p + off) : le32(f.p + off); }
};

// The initial values apply when a tag is absent from the directory. The huge rows_per_strip means
// that the whole picture is one strip.
struct Ifd {
    uint32_t width = 0, height = 0, bits = 1, compression = 1, photometric = 1, samples = 1;
    uint32_t rows_per_strip = 0xFFFFFFFF, planar = 1, predictor = 1;
    bool tiled = false;
    std::vector<uint32_t> offsets, counts;
    size_t colour_map = 0; // file offset of the colour map, 0 if none
    uint32_t colour_map_count = 0;
};

// Bytes per value of a field type. For an unknown type it gives 0, which makes entry_values reject
// the entry.
size_t type_size(uint16_t type) {
    switch (type) {
    case 1:
    case 2:
    case 6:
    case 7:
        return 1;
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
        return 4;
    case 5:
    case 10:
    case 12:
        return 8;
    default:
        return 0;
    }
}

// The values of an entry: their offset in the file (inline or pointed to) and count.
bool entry_values(const Tiff& t, size_t e, size_t& at, uint32_t& count, uint16_t& type) {
    type = t.u16(e + 2);
    count = t.u32(e + 4);
    const size_t sz = type_size(type);
    // The limit on the count keeps the size at or below 8 * 2^28 = 2^31 bytes.
    if (sz == 0 || count > (1u << 28)) return false;
    const uint64_t bytes = uint64_t(sz) * count;
    // Up to four bytes of values sit in the entry itself, more are pointed to: two 16-bit values
    // are inline, three are not. The range check that follows is what allows value_at to read
    // without one.
    at = bytes <= 4 ? e + 8 : t.u32(e + 8);
    return t.f.has(at, size_t(bytes));
}

// Types other than 3 and 4 are read as single bytes. This stays in the checked range, since
// accepted types are at least one byte wide.
uint32_t value_at(const Tiff& t, size_t at, uint16_t type, uint32_t i) {
    return type == 3   ? t.u16(at + 2 * size_t(i))
           : type == 4 ? t.u32(at + 4 * size_t(i))
                       : t.f.p[at + i];
}

bool read_array(const Tiff& t, size_t at, uint16_t type, uint32_t count,
                std::vector<uint32_t>& out) {
    if (count > kMaxStrips) return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = value_at(t, at, type, i);
    return true;
}

int parse_ifd(const Tiff& t, uint32_t ifd_at, Ifd& d) {
    if (!t.f.has(ifd_at, 2)) return kDamaged;
    const uint32_t n = t.u16(ifd_at);
    if (!t.f.has(ifd_at + 2, size_t(n) * 12)) return kDamaged;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd_at + 2 + 12 * size_t(i);
        size_t at;
        uint32_t count;
        uint16_t type;
        // Unusable or empty entries are skipped instead of failing the page, so their fields keep
        // the defaults. When a tag occurs twice, the later usable entry wins.
        if (!entry_values(t, e, at, count, type) || count == 0) continue;
        // Single-valued fields use the first value alone: bits per sample given as 8, 8, 8 is
        // taken as 8.
        const uint32_t v = value_at(t, at, type, 0);
        switch (t.u16(e)) {
        case 256:
            d.width = v;
            break;
        case 257:
            d.height = v;
            break;
        case 258:
            d.bits = v;
            break;
        case 259:
            d.compression = v;
            break;
        case 262:
            d.photometric = v;
            break;
        case 273:
            if (!read_array(t, at, type, count, d.offsets)) return kDamaged;
            break;
        case 277:
            d.samples = v;
            break;
        case 278:
            d.rows_per_strip = v;
            break;
        case 279:
            if (!read_array(t, at, type, count, d.counts)) return kDamaged;
            break;
        case 284:
            d.planar = v;
            break;
        case 317:
            d.predictor = v;
            break;
        case 320:
            // The map is kept only if it holds 16-bit values, because set_palette reads it with
            // u16.
            d.colour_map = type == 3 ? at : 0, d.colour_map_count = count;
            break;
        case 322:
            d.tiled = true;
            break;
        default:
            break;
        }
    }
    return kOk;
}

bool header(Bytes f, Tiff& t, uint32_t& first) {
    if (!f.has(0, 8)) return false;
    t.f = f;
    // The 42 below is read in the order chosen here, so a wrong choice is caught at once: in the
    // other order it would read as 10752.
    t.big_endian = f.p[0] == 'M';
    if (t.u16(2) != 42) return false;
    first = t.u32(4);
    return true;
}

// Offset of the IFD of `page`, 0 when there is none.
uint32_t ifd_of_page(const Tiff& t, uint32_t first, uint32_t page) {
    // `page` counts from 0. The next directory's offset follows the 12-byte entries, so with 10
    // entries it is at + 122. An offset of 0 ends the chain and also the loop, which makes a page
    // past the end return 0. The offset returned has not been range-checked; parse_ifd does that.
    uint32_t at = first;
    for (uint32_t i = 0; i < page && at; ++i) {
        if (!t.f.has(at, 2) || !t.f.has(at + 2 + 12 * size_t(t.u16(at)), 4)) return 0;
        at = t.u32(at + 2 + 12 * size_t(t.u16(at)));
    }
    return at;
}

// The record depth for a sample layout, where 0 means that no record form exists. 16-bit grey maps
// to 8, so the file's row size must be computed from d.bits and not from this value.
int record_depth(const Ifd& d) {
    if (d.samples == 1 && (d.bits == 1 || d.bits == 4 || d.bits == 8)) return int(d.bits);
    if (d.samples == 1 && d.bits == 16) return 8;
    if ((d.samples == 3 || d.samples == 4) && d.bits == 8 && d.photometric == 2) return 24;
    return 0;
}

// A head of 2 copies the next three bytes, -3 repeats the next byte 1 + 3 = 4 times, and -128 does
// nothing. Decoding ends when `cap` bytes are out and ignores input left over. A run that would
// pass `cap` counts as damage.
int packbits(const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    size_t i = 0, o = 0;
    while (o < cap) {
        if (i >= n) return kDamagedData;
        const int8_t c = int8_t(in[i++]);
        if (c >= 0) {
            const size_t len = size_t(c) + 1;
            if (n - i < len || cap - o < len) return kDamagedData;
            std::memcpy(out + o, in + i, len);
            i += len, o += len;
        } else if (c != -128) {
            const size_t len = size_t(1 - c);
            if (i >= n || cap - o < len) return kDamagedData;
            std::memset(out + o, in[i++], len);
            o += len;
        }
    }
    return kOk;
}

// `cap` is the exact size of the strip's rows, and success means that all of it was filled.
int decode_strip(const Ifd& d, const uint8_t* in, size_t n, uint8_t* out, size_t cap) {
    switch (d.compression) {
    case 1:
        if (n < cap) return kCannotOpen;
        std::memcpy(out, in, cap);
        return kOk;
    case 5: {
        // One decoder per thread is reused from strip to strip, and threads do not share its
        // state.
        thread_local link::LzwDecoder dec;
        const auto r = dec.decode(link::kLzwTiff, in, n, out, cap);
        return r.status == link::LzwStatus::ok && r.produced == cap ? kOk : kDamagedData;
    }
    // PackBits is what remains here only because check_variant has already refused compressions
    // other than 1, 5 and 32773.
    default:
        return packbits(in, n, out, cap);
    }
}

} // namespace

namespace {

int check_variant(const Ifd& d) {
    // With a single sample per pixel, separate and interleaved planes are the same layout, so
    // planar is ignored then.
    if (d.tiled || (d.planar != 1 && d.samples > 1)) return kUnsupported;
    if (d.compression != 1 && d.compression != 5 && d.compression != 32773) return kUnsupported;
    // read_strips undoes the predictor byte by byte, which fits 8-bit samples only.
    if (d.predictor != 1 && !(d.predictor == 2 && d.bits == 8)) return kUnsupported;
    // A palette holds 256 colours: deeper palette pictures have no record form.
    if (d.photometric == 3 && d.bits > 8) return kUnsupported;
    return record_depth(d) ? kOk : kUnsupported;
}

// Decodes every strip into `out` (packed file rows, top row first).
int read_strips(const Tiff& t, const Ifd& d, size_t row, std::vector<uint8_t>& out) {
    // Zero cannot serve as a divisor, and larger values than the height mean one strip. A height
    // of 100 with 32 rows per strip gives 4 strips, the last with 4 rows.
    const uint32_t rps =
        d.rows_per_strip == 0 || d.rows_per_strip > d.height ? d.height : d.rows_per_strip;
    const uint32_t strips = (d.height + rps - 1) / rps;
    // A single uncompressed strip may lack its byte count; the rest of the file then stands in for
    // it.
    if (d.offsets.size() < strips ||
        (d.counts.size() < strips && !(strips == 1 && d.compression == 1)))
        return kDamaged;
    // The most output that one coded byte is allowed to account for. For PackBits two bytes yield
    // at most 128, hence 64.
    const uint64_t ratio = d.compression == 5 ? 2731 : d.compression == 1 ? 1 : 64;
    uint64_t coded = 0;
    for (uint32_t s = 0; s < strips; ++s) {
        // This also keeps the subtractions from f.n, here and in the decoding loop, from wrapping
        // around.
        if (d.offsets[s] >= t.f.n) return kDamaged;
        const uint64_t avail = t.f.n - d.offsets[s];
        coded += s < d.counts.size() ? std::min<uint64_t>(d.counts[s], avail) : avail;
    }
    const uint64_t total = uint64_t(row) * d.height;
    if (total > 2 * kMaxPictureBytes) return kDamaged;
    // Refuses sizes that the coded bytes cannot produce before memory is taken for them. 1000
    // bytes of PackBits allow at most 64064 bytes of rows.
    if (total > coded * ratio + 64) return d.compression == 1 ? kCannotOpen : kDamagedData;
    out.assign(size_t(total), 0);
    for (uint32_t s = 0; s < strips; ++s) {
        const size_t first = size_t(s) * rps;
        // The last strip may be shorter, and sizing it by the rows left keeps its output inside
        // `out`.
        const size_t rows = std::min<size_t>(rps, d.height - first);
        const size_t avail = t.f.n - d.offsets[s];
        const size_t n = s < d.counts.size() ? std::min<size_t>(d.counts[s], avail) : avail;
        const int st =
            decode_strip(d, t.f.p + d.offsets[s], n, out.data() + first * row, rows * row);
        if (st != kOk) return st;
    }
    // Samples are stored as differences from the same channel of the pixel to the left. The loop
    // must run left to right, as it adds values it has just restored, and it starts anew on each
    // row. Sums wrap at 256: 250 followed by a difference of 10 gives 4.
    if (d.predictor == 2)
        for (uint32_t y = 0; y < d.height; ++y) {
            uint8_t* r = out.data() + size_t(y) * row;
            for (size_t i = d.samples; i < row; ++i)
                r[i] = uint8_t(r[i] + r[i - d.samples]);
        }
    return kOk;
}

void set_palette(const Tiff& t, const Ifd& d, ImageRecord& im) {
    const uint32_t n = 1u << d.bits;
    // 16-bit grey arrives here with n = 65536, which does not fit and so falls through to the grey
    // ramp.
    const bool fits = n <= uint32_t(kPaletteBytes / 3);
    if (fits && d.photometric == 3 && d.colour_map && d.colour_map_count >= 3 * n) {
        // The file's map holds n reds, then n greens, then n blues, while the record wants blue
        // first in each entry. With n = 16, the blue of entry 1 is value 2 * 16 + 1 = 33. Only the
        // high byte of each 16-bit value is kept.
        for (uint32_t i = 0; i < n; ++i)
            for (int k = 0; k < 3; ++k)
                im.palette[3 * i + k] =
                    uint8_t(t.u16(d.colour_map + 2 * (size_t(2 - k) * n + i)) >> 8);
        return;
    }
    set_grey_palette(im.palette, int(d.bits == 16 ? 8 : d.bits));
    if (d.photometric == 0)
        for (int i = 0; i < kPaletteBytes / 2; ++i)
            std::swap(im.palette[i], im.palette[kPaletteBytes - 1 - i]);
}

void store_rows(const Tiff& t, const Ifd& d, const std::vector<uint8_t>& in, size_t row,
                ImageRecord& im) {
    // File rows are packed and record rows are aligned, so the two sides advance by different
    // amounts.
    for (int y = 0; y < im.height; ++y) {
        const uint8_t* s = in.data() + size_t(y) * row;
        uint8_t* o = im.pixels + size_t(y) * im.row_bytes;
        if (im.depth == 24) {
            // Swaps red and blue into the record's order. Stepping by d.samples passes over a
            // fourth sample.
            for (int x = 0; x < im.width; ++x, s += d.samples)
                o[3 * x] = s[2], o[3 * x + 1] = s[1], o[3 * x + 2] = s[0];
        } else if (d.bits == 16) {
            // the high byte of each sample, in the file's byte order
            for (int x = 0; x < im.width; ++x)
                o[x] = t.big_endian ? s[2 * x] : s[2 * x + 1];
        } else {
            // At these depths a packed row has the record's own layout. The copy takes `row` bytes
            // and leaves the alignment padding alone.
            std::memcpy(o, s, row);
        }
    }
}

} // namespace

uint32_t tiff_page_count(Bytes f) {
    Tiff t;
    uint32_t at = 0;
    if (!header(f, t, at)) return 0;
    uint32_t pages = 0;
    while (at && pages < kMaxPages) {
        // A directory counts only when its entries and its next offset lie inside the file. A
        // damaged link thus ends the count but keeps the pages before it.
        if (!f.has(at, 2) || !f.has(at + 2 + 12 * size_t(t.u16(at)), 4)) break;
        ++pages;
        at = t.u32(at + 2 + 12 * size_t(t.u16(at)));
    }
    return pages;
}

int read_tiff(Bytes f, uint32_t page, ImageRecord& im) {
    Tiff t;
    uint32_t first = 0;
    if (!header(f, t, first)) return kUnsupported;
    // Uses the same chain as tiff_page_count, where 0 marks the end.
    const uint32_t at = ifd_of_page(t, first, page);
    if (at == 0) return kPageOutOfRange;
    Ifd d;
    if (const int st = parse_ifd(t, at, d); st != kOk) return st;
    // Must come before decoding, because decode_strip and read_strips rely on the combinations
    // refused here.
    if (const int st = check_variant(d); st != kOk) return st;
    const int depth = record_depth(d);
    if (const int st = set_raw_geometry(im, d.width, d.height, depth); st != kOk) return st;
    // The size of a file row, rounded up to whole bytes: 10 bilevel pixels take 2 bytes, 10 pixels
    // of 16-bit grey take 20 although the record's row needs just 10.
    const size_t row = (size_t(d.width) * d.bits * d.samples + 7) / 8;
    std::vector<uint8_t> packed;
    if (const int st = read_strips(t, d, row, packed); st != kOk) return st;
    // Allocated once the strips have decoded, so a damaged file fails before the record gets a
    // pixel buffer here.
    if (image_set_pixels(im, im.data_size) != kOk) return kNoMemory;
    // Bilevel pictures get no palette here, so which bit value is white is carried by bit_sense
    // instead.
    if (depth == 1) im.bit_sense = d.photometric == 0 ? 255 : 0;
    if (depth == 4 || depth == 8) {
        if (image_ensure_palette(im) != kOk) return kNoMemory;
        set_palette(t, d, im);
    }
    store_rows(t, d, packed, row, im);
    im.row_order = kTopFirst;
    return kOk;
}

} // namespace orv::img
