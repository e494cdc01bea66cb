// The Windows BMP reader: both header families (12-byte core headers and the 40-byte and longer
// info headers), depths 1 to 32, bottom-up and top-down rows, run-length data kept as coding 13,
// and the pixel conversions into the record's layouts (5-5-5 and bit-field words to 5-6-5, 32-bit
// to 24-bit, 2-bit to 4-bit). Raw pixels of the record's own layout are borrowed from the file.
#include "imaging/codecs.h"

namespace orv::img {

namespace {

struct BmpHeader {
    uint32_t offset = 0;      // bfOffBits
    uint32_t header_size = 0; // biSize
    int64_t width = 0;
    int64_t height = 0; // positive; top_down says the order
    bool top_down = false;
    int depth = 0;
    uint32_t compression = 0;
    uint32_t colours_used = 0;
    uint32_t masks[3] = {};
    bool has_masks = false;
};

// Bits per pixel: planes times bit count (0 when absurd).
int file_depth(const uint8_t* planes_and_bits) {
    const uint32_t d = uint32_t(le16(planes_and_bits)) * le16(planes_and_bits + 2);
    return d > 32 ? 0 : int(d);
}

int parse_header(Bytes f, BmpHeader& h) {
    if (!f.has(0, 26)) return kCannotOpen;
    h.offset = le32(f.p + 10);
    h.header_size = le32(f.p + 14);
    const uint8_t* ih = f.p + 14;
    if (h.header_size == 12) {
        h.width = le16(ih + 4);
        h.height = le16(ih + 6);
        h.depth = file_depth(ih + 8);
        return kOk;
    }
    if (h.header_size < 16 || !f.has(14, h.header_size)) return kDamaged;
    const int32_t w = int32_t(le32(ih + 4)), ht = int32_t(le32(ih + 8));
    h.width = w;
    h.top_down = ht < 0;
    h.height = h.top_down ? -int64_t(ht) : int64_t(ht);
    h.depth = file_depth(ih + 12);
    if (h.header_size >= 20) h.compression = le32(ih + 16);
    if (h.header_size >= 36) h.colours_used = le32(ih + 32);
    // Bit-field masks follow a 40-byte header, or are part of a longer one.
    if (h.compression == 3 && f.has(54, 12)) {
        for (int i = 0; i < 3; ++i)
            h.masks[i] = le32(f.p + 54 + 4 * i);
        h.has_masks = true;
    }
    return kOk;
}

// Coding 13 for the run-length compressions at their depths; other compressions are variants we
// do not read.
int choose_coding(const BmpHeader& h, uint8_t& coding) {
    coding = kRaw;
    if (h.compression == 0) return kOk;
    if ((h.compression == 1 && h.depth == 8) || (h.compression == 2 && h.depth == 4)) {
        coding = kBmpRuns;
        return h.top_down ? kDamaged : kOk;
    }
    if (h.compression == 3 && (h.depth == 16 || h.depth == 32) && h.has_masks) return kOk;
    return kUnsupported;
}

int read_palette(Bytes f, const BmpHeader& h, ImageRecord& image) {
    const uint32_t entries = 1u << h.depth;
    const uint32_t stride = h.header_size == 12 ? 3 : 4;
    const uint32_t table = 14 + h.header_size + (h.has_masks && h.header_size == 40 ? 12 : 0);
    uint32_t count = h.colours_used && h.colours_used < entries ? h.colours_used : entries;
    if (!f.has(table, size_t(count) * stride)) return kDamaged;
    if (h.depth == 1) {
        image.bit_sense = f.p[table];
        return kOk;
    }
    if (image_ensure_palette(image) != kOk) return kNoMemory;
    for (uint32_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            image.palette[3 * i + c] = f.p[table + stride * i + c];
    return kOk;
}

// Extracts a channel by its mask and scales it to `bits` bits.
unsigned channel(uint32_t v, uint32_t mask, int bits) {
    if (mask == 0) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    const uint64_t top = mask >> shift;
    const uint64_t c = (v & mask) >> shift;
    return unsigned((c * ((1u << bits) - 1) + top / 2) / top);
}

// 16-bit words of the file into 5-6-5 words: plain 5-5-5 by the shift rule, bit fields by mask.
int convert_16(Bytes src, const BmpHeader& h, ImageRecord& image) {
    const bool is_565 =
        h.has_masks && h.masks[0] == 0xF800 && h.masks[1] == 0x07E0 && h.masks[2] == 0x001F;
    if (is_565) return kOk;
    if (image_set_pixels(image, uint32_t(image.row_bytes) * uint32_t(image.height)) != kOk)
        return kNoMemory;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* s = src.p + size_t(y) * image.row_bytes;
        uint8_t* d = image.pixels + size_t(y) * image.row_bytes;
        for (int x = 0; x < image.width; ++x) {
            const unsigned v = le16(s + 2 * x);
            unsigned out = ((v & 0xFFE0) << 1) | (v & 0x1F);
            if (h.has_masks)
                out = channel(v, h.masks[0], 5) << 11 | channel(v, h.masks[1], 6) << 5 |
                      channel(v, h.masks[2], 5);
            d[2 * x] = uint8_t(out);
            d[2 * x + 1] = uint8_t(out >> 8);
        }
    }
    return kOk;
}

// 32-bit pixels (blue, green, red, unused or bit fields) into 24-bit rows.
int convert_32(Bytes src, const BmpHeader& h, ImageRecord& image, int src_row_bytes) {
    if (image_set_pixels(image, uint32_t(image.row_bytes) * uint32_t(image.height)) != kOk)
        return kNoMemory;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* s = src.p + size_t(y) * src_row_bytes;
        uint8_t* d = image.pixels + size_t(y) * image.row_bytes;
        for (int x = 0; x < image.width; ++x, s += 4, d += 3) {
            if (!h.has_masks) {
                d[0] = s[0], d[1] = s[1], d[2] = s[2];
                continue;
            }
            const uint32_t v = le32(s);
            d[0] = uint8_t(channel(v, h.masks[2], 8));
            d[1] = uint8_t(channel(v, h.masks[1], 8));
            d[2] = uint8_t(channel(v, h.masks[0], 8));
        }
    }
    return kOk;
}

// 2-bit pixels widened into 4-bit pixels.
int widen_2(Bytes src, ImageRecord& image, int src_row_bytes) {
    if (image_set_pixels(image, uint32_t(image.row_bytes) * uint32_t(image.height)) != kOk)
        return kNoMemory;
    for (int y = 0; y < image.height; ++y) {
        const uint8_t* s = src.p + size_t(y) * src_row_bytes;
        uint8_t* d = image.pixels + size_t(y) * image.row_bytes;
        for (int x = 0; x < image.width; ++x) {
            const unsigned p = (s[x / 4] >> (6 - 2 * (x % 4))) & 3;
            d[x / 2] |= uint8_t(x % 2 ? p : p << 4);
        }
    }
    return kOk;
}

// The record's depth for a file depth, and the file's row size.
int record_depth(int file_depth) {
    switch (file_depth) {
    case 2:
        return 4;
    case 32:
        return 24;
    default:
        return file_depth;
    }
}

int file_row_bytes(int64_t width, int depth) {
    if (depth == 32) return width * 4 > kMaxRowBytes ? 0 : int(width * 4);
    return aligned_row_bytes(int(width), depth);
}

int read_pixels(Bytes f, const BmpHeader& h, ImageRecord& image) {
    const Bytes data{f.p + h.offset, f.n - h.offset};
    image.data_size = uint32_t(data.n);
    if (image.coding == kBmpRuns) {
        image.pixels = const_cast<uint8_t*>(data.p);
        image.ownership = kBorrowed;
        return kOk;
    }
    const int src_rb = file_row_bytes(h.width, h.depth);
    if (src_rb == 0) return kDamaged;
    if (uint64_t(src_rb) * uint64_t(h.height) > data.n) return kCannotOpen;
    image.pixels = const_cast<uint8_t*>(data.p);
    image.ownership = kBorrowed;
    image.data_size = uint32_t(image.row_bytes) * uint32_t(image.height);
    if (h.depth == 16) return convert_16(data, h, image);
    if (h.depth == 32) return convert_32(data, h, image, src_rb);
    if (h.depth == 2) return widen_2(data, image, src_rb);
    return kOk;
}

} // namespace

int read_bmp(Bytes f, ImageRecord& image) {
    BmpHeader h;
    if (const int st = parse_header(f, h); st != kOk) return st;
    switch (h.depth) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return kUnsupported;
    }
    if (h.offset < 14 + h.header_size || h.offset >= f.n) return kDamaged;
    if (const int st = choose_coding(h, image.coding); st != kOk) return st;
    if (const int st = set_raw_geometry(image, h.width, h.height, record_depth(h.depth)); st != kOk)
        return st;
    image.row_order = uint8_t((h.top_down ? kTopFirst : kBottomFirst) | kRowsFromBmp);
    if (h.depth <= 8)
        if (const int st = read_palette(f, h, image); st != kOk) return st;
    return read_pixels(f, h, image);
}

} // namespace orv::img
