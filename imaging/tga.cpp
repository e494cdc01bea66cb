// The Targa reader: colour-mapped, true-colour and grey pictures, uncompressed or run-length,
// of 8, 15/16, 24 and 32 bits, stored bottom-up or top-down (and right-to-left).
#include "imaging/codecs.h"
#include "imaging/pixels.h"

#include <vector>

namespace orv::img {

namespace {

// read_tga fills this by position, so the order of the members must match its initialiser.
// map_first and map_len count entries, not bytes.
struct TgaHeader {
    int id_len, map_type, type, map_first, map_len, map_bits, width, height, bits, desc;
};

// One file pixel into the record's value: 5-5-5 to 5-6-5, 32 to 24 bits, others as they are.
uint32_t pixel_value(const uint8_t* s, int bytes) {
    switch (bytes) {
    case 1:
        return s[0];
    case 2: {
        // Bit 15 is dropped. Red and green then move up one bit to make room for the sixth green
        // bit, which stays 0, while blue stays in place: 0x7FFF becomes 0xFFDF.
        const uint32_t v = le16(s) & 0x7FFF;
        return ((v & 0x7FE0) << 1) | (v & 0x1F);
    }
    // Three and four byte pixels share this path, and the fourth byte is ignored.
    default:
        return uint32_t(s[0] | s[1] << 8 | s[2] << 16);
    }
}

int read_colour_map(Bytes f, const TgaHeader& h, size_t at, ImageRecord& im) {
    // Without a colour map the palette becomes a grey ramp. With one, the caller must already have
    // checked that the whole map lies inside the file, because the entries are read here without a
    // check.
    if (image_ensure_palette(im) != kOk) return kNoMemory;
    if (h.map_type == 0) {
        set_grey_palette(im.palette, 8);
        return kOk;
    }
    const int eb = (h.map_bits + 7) / 8;
    for (int i = 0; i < h.map_len; ++i) {
        const int index = h.map_first + i;
        // The palette has 256 entries. A map of 10 entries starting at 250 fills 250 to 255, and
        // its last four are skipped.
        if (index > 255) break;
        const uint8_t* e = f.p + at + size_t(i) * eb;
        uint8_t* d = im.palette + 3 * index;
        if (eb >= 3) {
            d[0] = e[0], d[1] = e[1], d[2] = e[2];
        } else if (eb == 2) {
            // Widens 5-bit parts to 8 bits by shifting, so the largest value 31 becomes 248.
            const unsigned v = le16(e);
            d[0] = uint8_t((v & 31) << 3), d[1] = uint8_t((v >> 5 & 31) << 3),
            d[2] = uint8_t((v >> 10 & 31) << 3);
        }
    }
    return kOk;
}

// Expands uncompressed or run-length pixel data into one value per pixel.
int expand(Bytes f, size_t at, bool rle, int bytes, std::vector<uint32_t>& px) {
    // `px` arrives sized to the pixel count and so decides when to stop. It is one flat run
    // without rows, so a packet may continue from one row into the next.
    size_t o = 0;
    while (o < px.size()) {
        if (!rle) {
            if (!f.has(at, size_t(bytes))) return kCannotOpen;
            px[o++] = pixel_value(f.p + at, bytes);
            at += size_t(bytes);
            continue;
        }
        if (!f.has(at, 1)) return kDamagedData;
        const uint8_t head = f.p[at++];
        // The low seven bits hold the count less one. A head of 0x83 repeats one following pixel
        // four times, while 0x03 announces four separate pixels.
        const size_t count = (head & 0x7F) + 1u;
        const bool repeat = head & 0x80;
        const size_t need = repeat ? size_t(bytes) : count * size_t(bytes);
        if (!f.has(at, need)) return kDamagedData;
        // A packet that runs past the last pixel is cut off there and is not treated as an error.
        for (size_t k = 0; k < count && o < px.size(); ++k)
            px[o++] = pixel_value(f.p + at + (repeat ? 0 : k * size_t(bytes)), bytes);
        at += need;
    }
    return kOk;
}

} // namespace

int read_tga(Bytes f, ImageRecord& im) {
    if (!f.has(0, 18)) return kCannotOpen;
    const uint8_t* p = f.p;
    const TgaHeader h{p[0], p[1],         p[2],         le16(p + 3), le16(p + 5),
                      p[7], le16(p + 12), le16(p + 14), p[16],       p[17]};
    // The low three bits select the kind of picture and bit 3 marks run-length coding, so type 10
    // is true-colour (2) with runs.
    const int base = h.type & 7;
    const int bytes = (h.bits + 7) / 8;
    int depth = 0;
    if ((base == 1 || base == 3) && h.bits == 8) depth = 8;
    if (base == 2 && (h.bits == 15 || h.bits == 16)) depth = 16;
    if (base == 2 && (h.bits == 24 || h.bits == 32)) depth = 24;
    if (depth == 0 || h.map_type > 1 || (base == 1 && h.map_type != 1)) return kUnsupported;
    if (const int st = set_raw_geometry(im, h.width, h.height, depth); st != kOk) return st;
    const size_t map_at = 18 + size_t(h.id_len);
    const size_t map_bytes = h.map_type ? size_t(h.map_len) * size_t((h.map_bits + 7) / 8) : 0;
    if (h.map_type && h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32)
        return kUnsupported;
    // Besides protecting the map, this guarantees data_at <= f.n, without which the unsigned
    // subtraction below would wrap around.
    if (!f.has(map_at, map_bytes)) return kDamaged;
    // Both sides can reach 65535, and their product would overflow an int.
    const uint64_t pixels = uint64_t(h.width) * uint64_t(h.height);
    const bool rle = h.type & 8;
    if (pixels > kMaxPictureBytes) return kDamaged;
    // The file must hold the data before anything is allocated for it: a pixel per `bytes` when
    // uncompressed, at best 128 pixels per packet of a head and one pixel when run-length coded.
    const size_t data_at = map_at + map_bytes;
    const uint64_t data = f.n - data_at;
    if (!rle && data < pixels * uint64_t(bytes)) return kCannotOpen;
    // For 1000 pixels of 3 bytes this asks for at least 8 packets of 4 bytes, so 32 bytes.
    if (rle && data < (pixels + 127) / 128 * uint64_t(1 + bytes)) return kDamagedData;
    std::vector<uint32_t> px(static_cast<size_t>(pixels));
    if (const int st = expand(f, data_at, rle, bytes, px); st != kOk) return st;
    if (depth == 8)
        if (const int st = read_colour_map(f, h, map_at, im); st != kOk) return st;
    // The pixel buffer comes last, once the data has been expanded without error. Its size was set
    // by set_raw_geometry above.
    if (image_set_pixels(im, im.data_size) != kOk) return kNoMemory;
    const bool top_down = h.desc & 0x20, right_to_left = h.desc & 0x10;
    for (int y = 0; y < h.height; ++y) {
        // Rows are put top first whatever the file's order, which is why row_order is a constant
        // below. In a bottom-up file of height 10, file row 0 goes to row 9.
        uint8_t* d = im.pixels + size_t(top_down ? y : h.height - 1 - y) * im.row_bytes;
        for (int x = 0; x < h.width; ++x)
            set_pixel(d, right_to_left ? h.width - 1 - x : x, depth, px[size_t(y) * h.width + x]);
    }
    im.row_order = kTopFirst;
    return kOk;
}

} // namespace orv::img
