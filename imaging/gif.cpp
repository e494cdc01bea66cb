// GIF files: the reader takes the first image of a GIF87a or GIF89a file and keeps its LZW data
// as coding 9 (sub-blocks joined, the two-byte prefix in front), or decodes it at once when the
// image is interlaced; the writer writes a GIF87a file of one picture of coding 9.
#include "imaging/codecs.h"
#include "imaging/convert.h"

#include <cstring>

namespace orv::img {

namespace {

// write_gif emits 33 characters of this, without the terminator, after a length byte of 33; a text
// of another length needs both numbers changed.
constexpr char kAppText[] = "KRT - Kestrel Raster Toolbox 1.00";

// A read past the end yields 0 and clears ok, which no method sets again, so a caller can read
// several fields and test ok once afterwards.
struct GifCursor {
    Bytes f;
    size_t at = 0;
    bool ok = true;
    uint8_t byte() {
        if (!f.has(at, 1)) return ok = false, 0;
        return f.p[at++];
    }
    unsigned u16() {
        // The low byte is read in its own statement because the operands of | have no fixed order
        // of evaluation.
        const unsigned lo = byte();
        return lo | unsigned(byte()) << 8;
    }
};

// Skips (or collects) sub-blocks up to the terminator.
bool sub_blocks(GifCursor& c, ByteBuf* collect) {
    for (;;) {
        const uint8_t n = c.byte();
        if (!c.ok) return false;
        if (n == 0) return true;
        if (!c.f.has(c.at, n)) return false;
        if (collect) collect->put(c.f.p + c.at, n);
        c.at += n;
    }
}

// Keeps the first sub-block, cut to leave room for the terminator, unless a comment is already
// held. The cursor then returns to start so that sub_blocks in read_gif can walk the same blocks.
void read_comment(GifCursor& c, ImageRecord& im) {
    const size_t start = c.at;
    const uint8_t n = c.byte();
    if (c.ok && im.comment[0] == 0 && c.f.has(c.at, n)) {
        const size_t len = n < sizeof im.comment - 1 ? n : sizeof im.comment - 1;
        std::memcpy(im.comment, c.f.p + c.at, len);
        im.comment[len] = 0;
    }
    c.at = start;
}

// The colour table of `bits` (1..8) into the record's palette; the record's depth from it and
// the LZW root. Two-colour black-and-white tables give 1-bit pictures with their bit sense.
int set_colours(const uint8_t* table, int bits, unsigned root, ImageRecord& im) {
    // The wider of the table and the code root picks the depth: a 3-bit table with root 2 gives
    // depth 4, a 5-bit table with root 5 gives depth 8.
    const int need = int(root) > bits ? int(root) : bits;
    // Comparing two bytes with the two that start one later proves all three channels equal, so
    // the entries are greys; the XOR then requires one to be 0 and the other 255.
    const bool mono = table && bits == 1 && root == 2 && std::memcmp(table, table + 1, 2) == 0 &&
                      std::memcmp(table + 3, table + 4, 2) == 0 && (table[0] ^ table[3]) == 0xFF &&
                      (table[0] == 0 || table[0] == 0xFF);
    im.depth = int8_t(mono ? 1 : need <= 4 ? 4 : 8);
    if (mono) {
        im.bit_sense = table[2];
        return kOk;
    }
    if (image_ensure_palette(im) != kOk) return kNoMemory;
    if (!table) {
        set_grey_palette(im.palette, im.depth);
        return kOk;
    }
    // The file stores red first and the palette blue first, hence the reversed index. In a newly
    // allocated palette the entries past a short table stay zero.
    for (int i = 0; i < (1 << bits); ++i)
        for (int k = 0; k < 3; ++k)
            im.palette[3 * i + k] = table[3 * i + 2 - k];
    return kOk;
}

// Rows stored in the four interlace passes, put back in display order.
int deinterlace(ImageRecord& im) {
    ImageHolder raw;
    raw.image = im;
    raw.image.palette = nullptr;
    raw.image.ownership = kNotOwned;
    raw.image.pixels = nullptr;
    if (const int st = decode_lzw(im, raw.image); st != kOk) return st;
    ImageHolder out;
    out.image = raw.image;
    // image_set_pixels frees an owned buffer, so the pointer copied from raw is dropped first;
    // otherwise the decoded rows would be gone before they are copied.
    out.image.pixels = nullptr;
    out.image.ownership = kNotOwned;
    if (image_set_pixels(out.image, raw.image.data_size) != kOk) return kNoMemory;
    // Stored rows run through display rows 0, 8, 16, then 4, 12, then 2, 6, then the odd ones. At
    // height 10 the order is 0, 8, 4, 2, 6, 1, 3, 5, 7, 9, so stored row 3 lands on row 2.
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    int src = 0;
    for (int pass = 0; pass < 4; ++pass)
        for (int y = start[pass]; y < im.height; y += step[pass], ++src)
            std::memcpy(out.image.pixels + size_t(y) * out.image.row_bytes,
                        raw.image.pixels + size_t(src) * raw.image.row_bytes,
                        size_t(raw.image.row_bytes));
    // The coded bytes are owned by im, and its ownership stays kOwned for the rows that replace
    // them.
    free_bytes(im.pixels);
    im.pixels = out.image.pixels;
    im.coding = kRaw;
    im.data_size = out.image.data_size;
    im.row_bytes = out.image.row_bytes;
    out.image.pixels = nullptr;
    out.image.ownership = kNotOwned;
    return kOk;
}

int read_image(GifCursor& c, const uint8_t* global, int global_bits, ImageRecord& im) {
    c.u16(), c.u16();
    const unsigned w = c.u16(), h = c.u16();
    const uint8_t flags = c.byte();
    const uint8_t* table = global;
    int bits = global_bits;
    if (flags & 0x80) {
        bits = (flags & 7) + 1;
        if (!c.f.has(c.at, size_t(3) << bits)) return kDamaged;
        table = c.f.p + c.at;
        c.at += size_t(3) << bits;
    }
    const uint8_t root = c.byte();
    if (!c.ok || root < 2 || root > 8) return kDamaged;
    // Checks the size at depth 8 before a palette is allocated. It is repeated below because
    // set_colours picks the final depth: a 10-pixel row takes 12 bytes at depth 8 but 8 at depth
    // 4.
    if (const int st = set_raw_geometry(im, w, h, 8); st != kOk) return st;
    if (const int st = set_colours(table, bits, root, im); st != kOk) return st;
    if (const int st = set_raw_geometry(im, w, h, im.depth); st != kOk) return st;
    ByteBuf data;
    // The second prefix byte is the root plus one, which write_gif reads back to recover the root.
    data.put(0), data.put(uint8_t(root + 1));
    if (!sub_blocks(c, &data)) return kDamaged;
    if (data.failed()) return kNoMemory;
    // Must come before release(), which resets the size to 0.
    im.data_size = uint32_t(data.size());
    im.pixels = data.release();
    im.ownership = kOwned;
    im.coding = kLzwGif;
    im.row_order = kTopFirst;
    return (flags & 0x40) ? deinterlace(im) : kOk;
}

} // namespace

int read_gif(Bytes f, ImageRecord& im) {
    GifCursor c{f, 6};
    c.u16(), c.u16();
    const uint8_t flags = c.byte();
    c.byte(), c.byte();
    const uint8_t* global = nullptr;
    const int global_bits = (flags & 0x80) ? (flags & 7) + 1 : 1;
    if (flags & 0x80) {
        if (!f.has(c.at, size_t(3) << global_bits)) return kDamaged;
        global = f.p + c.at;
        c.at += size_t(3) << global_bits;
    }
    // Extensions are passed over until the first image. The trailer, an unknown block or the end
    // of the data leaves the loop, and a file without an image is damaged.
    while (c.ok) {
        const uint8_t block = c.byte();
        if (block == 0x2C) return read_image(c, global, global_bits, im);
        if (block != 0x21) break;
        const uint8_t label = c.byte();
        if (label == 0xFE) read_comment(c, im);
        if (!sub_blocks(c, nullptr)) break;
    }
    return kDamaged;
}

int write_gif(std::ostream& out, const ImageRecord& im) {
    if (im.coding != kLzwGif || (im.depth != 1 && im.depth != 4 && im.depth != 8) ||
        im.data_size < 2 || im.width < 1 || im.height < 1)
        return kBadArgument;
    const int root = im.data()[1] - 1;
    // The root may not exceed the depth, or codes could name colours outside the table; 1-bit
    // pictures need exactly 2.
    if (root < 2 || root > (im.depth < 2 ? 2 : im.depth)) return kBadArgument;
    ByteBuf b;
    b.put("GIF87a", 6);
    b.le16(unsigned(im.width)), b.le16(unsigned(im.height));
    // The low three bits hold the depth less one, so depth 4 gives 0x83 and a table of 16 entries.
    b.put(uint8_t(0x80 | (im.depth - 1))), b.put(0), b.put(0);
    if (im.depth == 1) {
        const uint8_t zero =
            im.bit_sense ? 255 : 0; // entry 0 is black unless the bit sense says white
        for (uint8_t level : {zero, uint8_t(~zero)})
            b.put(level), b.put(level), b.put(level);
    } else {
        for (int i = 0; i < (1 << im.depth); ++i)
            for (int k = 2; k >= 0; --k)
                b.put(im.palette ? im.palette[3 * i + k] : 0);
    }
    b.put("\x21\xFF", 2), b.put(33), b.put(kAppText, 33), b.put(0);
    const size_t comment = strnlen(im.comment, sizeof im.comment - 1);
    if (comment)
        b.put("\x21\xFE", 2), b.put(uint8_t(comment)), b.put(im.comment, comment), b.put(0);
    b.put(','), b.le16(0), b.le16(0), b.le16(unsigned(im.width)), b.le16(unsigned(im.height));
    b.put(uint8_t(im.depth - 1));
    // The code size the data was coded with (the depth, 2 for 1-bit pictures, for our encoder).
    b.put(uint8_t(root));
    const uint8_t* p = im.data() + 2;
    size_t left = im.data_size - 2;
    // 600 bytes go out as blocks of 255, 255 and 90. An empty remainder writes no block, since a
    // zero length is the terminator itself.
    for (; left > 255; left -= 255, p += 255)
        b.put(255), b.put(p, 255);
    if (left) b.put(uint8_t(left)), b.put(p, left);
    b.put(0), b.put(';');
    if (b.failed()) return kNoMemory;
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return out ? kOk : kCannotOpen;
}

} // namespace orv::img
