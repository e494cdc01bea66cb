// The BMP writer: a 14-byte file header, a 40-byte info header, the colour table and the rows
// bottom row first; 16-bit pictures are written as plain 5-5-5 words, run-coded pictures as
// their runs unchanged.
#include "imaging/codecs.h"

#include <cstring>

namespace orv::img {

namespace {

// Raw rows must be at least as long as the aligned width that put_rows copies, and data_size must
// cover all of them; the 64-bit product keeps that test from wrapping. Run-coded pictures skip
// both tests, since their bytes are copied as one block.
bool accepted(const ImageRecord& im) {
    if (im.coding == kBmpRuns)
        return (im.depth == 4 || im.depth == 8) && im.width > 0 && im.height > 0;
    if (im.coding != kRaw) return false;
    const int rb = aligned_row_bytes(im.width, im.depth);
    return im.depth != 2 && rb != 0 && im.width > 0 && im.height > 0 && im.row_bytes >= rb &&
           uint64_t(im.row_bytes) * uint64_t(im.height) <= im.data_size;
}

// Must write exactly the 4 << depth bytes that write_bmp counts into the pixel offset: 8 at depth
// 1, 64 at depth 4, 1024 at depth 8. Palette triples go out in their stored order.
void put_colour_table(ByteBuf& b, const ImageRecord& im) {
    if (im.depth > 8) return;
    if (im.depth == 1) {
        // Entry 0 is black unless the picture's bit sense says its 0 pixels are white.
        const uint8_t zero = im.bit_sense ? 255 : 0;
        for (uint8_t level : {zero, uint8_t(~zero)})
            b.put(level), b.put(level), b.put(level), b.put(0);
        return;
    }
    for (int i = 0; i < (1 << im.depth); ++i) {
        if (im.palette)
            b.put(im.palette + 3 * i, 3);
        else
            b.put(0), b.put(0), b.put(0);
        b.put(0);
    }
}

void put_rows(ByteBuf& b, const ImageRecord& im, int r) {
    for (int i = 0; i < im.height; ++i) {
        const uint8_t* row = display_row(im, im.height - 1 - i);
        if (im.depth != 16) {
            b.put(row, size_t(r));
            continue;
        }
        const size_t start = b.size();
        // Without this room a failed put would leave size() unchanged, and the padding loop below
        // would never end.
        if (!b.reserve(start + size_t(r))) return;
        for (int x = 0; x < im.width; ++x) {
            const unsigned v = le16(row + 2 * x);
            // Red and green move down one bit, green loses its lowest bit and blue stays, so
            // 0x07E0 becomes 0x03E0.
            b.le16(((v >> 1) & 0x7FE0) | (v & 0x1F));
        }
        while (b.size() < start + size_t(r))
            b.put(0);
    }
}

} // namespace

int write_bmp(std::ostream& out, const ImageRecord& im) {
    if (!accepted(im)) return kBadArgument;
    const int r = aligned_row_bytes(im.width, im.depth);
    const uint32_t table = im.depth < 16 ? 4u << im.depth : 0;
    const uint32_t offset = 54 + table;
    const uint32_t image_size = im.coding == kBmpRuns ? im.data_size : uint32_t(im.height) * r;
    ByteBuf b;
    b.put("BM", 2);
    b.le32(offset + image_size);
    b.le32(0);
    b.le32(offset);
    b.le32(40);
    b.le32(uint32_t(im.width) & 0xFFFF);
    b.le32(uint32_t(im.height) & 0xFFFF);
    b.le16(1);
    b.le16(unsigned(im.depth));
    b.le32(im.coding == kBmpRuns ? (im.depth == 4 ? 2 : 1) : 0);
    b.le32(image_size);
    for (int i = 0; i < 4; ++i)
        b.le32(0);
    put_colour_table(b, im);
    if (im.coding == kBmpRuns)
        b.put(im.data(), im.data_size);
    else
        put_rows(b, im, r);
    // The whole file is gathered in memory first, so running out of memory leaves the stream
    // untouched.
    if (b.failed()) return kNoMemory;
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return out ? kOk : kCannotOpen;
}

} // namespace orv::img
