// The other readers: JPEG round trips through our encoder and decoder, PCX, Targa and TIFF files
// built by hand, and hostile headers and truncated data in each.
#include "imaging/convert.h"
#include "imaging/pixels.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orv::img {
namespace {

using test::Buf;
using test::put16;
using test::put32;

// Reads a file and transcodes it to raw: the statuses of both steps and the raw picture.
struct Loaded {
    // A failed read leaves decode_status as it was, because no decoding is tried.
    int read_status = 0, decode_status = 0;
    ImageHolder raw;
};

void load(const Buf& file, Loaded& out, uint32_t page = 0) {
    ImageStream s;
    ImageHolder im;
    out.read_status = open_bytes(file.data(), file.size(), s);
    if (out.read_status == kOk) out.read_status = read(s, im.image, page);
    if (out.read_status != kOk) return;
    // The target's coding tells transcode what to produce, so it is set before the call.
    out.raw.image.coding = kRaw;
    out.decode_status = transcode(im.image, out.raw.image);
}

// Fills a picture with slow gradients, which JPEG keeps well, for depths 8 and 24.
void smooth(ImageRecord& im, int w, int h, int depth) {
    test::make_raw(im, w, h, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = im.pixels + size_t(y) * im.row_bytes + size_t(x) * (depth / 8);
            // At depth 24 the pixel x = 5, y = 2 becomes 20, 131, 16. At depth 8 both assignments
            // hit the same byte and the second wins, so a grey picture varies by row only.
            p[0] = uint8_t(x * 4), p[depth / 8 - 1] = uint8_t(y * 3 + 10);
            if (depth == 24) p[1] = uint8_t(128 + (x - y));
        }
}

// Gives the likeness of two pictures in decibels, higher being closer. Both are walked by the size
// of a, so b must be at least as large and of the same depth. Each uses its own row_bytes, and
// padding is left out.
double psnr(const ImageRecord& a, const ImageRecord& b) {
    double se = 0;
    const size_t n = size_t(packed_row_bytes(a.width, a.depth));
    for (int y = 0; y < a.height; ++y)
        for (size_t i = 0; i < n; ++i) {
            const double d = double(a.pixels[y * a.row_bytes + i]) - b.pixels[y * b.row_bytes + i];
            se += d * d;
        }
    se /= double(n) * a.height;
    // Equal pictures would divide by zero, so they get 99. A mean squared error of 6.5025 gives
    // 65025 / 6.5025 = 10000, that is 40 dB.
    return se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / se);
}

TEST(Jpeg, OwnStreamsDecodeCloseToTheSource) {
    // The limits fall with coarser quantisers and subsampling. 17 x 9 and 33 x 17 reach one pixel
    // past whole blocks in both directions.
    struct Case {
        int w, h, depth, parameter;
        double min_db;
    } cases[] = {{40, 24, 24, 0, 40},
                 {17, 9, 24, 1, 34},
                 {33, 17, 24, 5, 30},
                 {8, 8, 8, 1, 40},
                 // a lone pixel in a block padded with zeros keeps little of itself
                 {1, 1, 24, 4, 0}};
    for (const Case& c : cases) {
        ImageHolder src, coded;
        smooth(src.image, c.w, c.h, c.depth);
        coded.image.coding = kJpegJfif;
        ASSERT_EQ(transcode(src.image, coded.image, c.parameter), kOk);
        Loaded l;
        load(Buf(coded.image.pixels, coded.image.pixels + coded.image.data_size), l);
        ASSERT_EQ(l.read_status, kOk);
        ASSERT_EQ(l.decode_status, kOk);
        // Shape comes first, because psnr indexes the decoded picture by the size of the source.
        ASSERT_EQ(l.raw.image.width, c.w);
        ASSERT_EQ(l.raw.image.depth, c.depth);
        EXPECT_GE(psnr(src.image, l.raw.image), c.min_db)
            << c.w << "x" << c.h << " " << c.parameter;
    }
}

// A grey baseline stream of one row of `blocks` blocks, each raising the DC predictor by 2047
// (category 11), with every quantiser 65535 (16-bit table).
Buf rising_dc_jpeg(int blocks) {
    Buf b{0xFF, 0xD8};
    auto segment = [&b](uint8_t marker, Buf body) {
        // A segment's length counts its own two bytes but not the marker: the 129-byte quantiser
        // body is announced as 131.
        b.insert(b.end(),
                 {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        b.insert(b.end(), body.begin(), body.end());
    };
    // One byte of precision and table id, then 64 values of two bytes; 0x10 means 16-bit values
    // for table 0.
    Buf dqt(129, 0xFF);
    dqt[0] = 0x10;
    segment(0xDB, dqt);
    const unsigned w = 8u * unsigned(blocks);
    segment(0xC0, {8, 0, 8, uint8_t(w >> 8), uint8_t(w), 1, 1, 0x11, 0});
    for (uint8_t table : {0x00, 0x10}) { // one code of one bit: category 11 (DC), end of block (AC)
        // The body is a table id, 16 counts of codes by length, and the symbols. A count of 1 for
        // length 1 makes the bit 0 the sole code.
        Buf dht(18, 0);
        dht[0] = table, dht[1] = 1, dht[17] = table ? 0x00 : 11;
        segment(0xC4, dht);
    }
    segment(0xDA, {1, 1, 0x00, 0, 63, 0});
    uint32_t acc = 0;
    int bits = 0;
    auto put_bits = [&](uint32_t v, int n) {
        // Bits go in from the top down. Fewer than 8 are left between calls, so 13 more still fit
        // in acc.
        acc = acc << n | v, bits += n;
        for (; bits >= 8; bits -= 8) {
            b.push_back(uint8_t(acc >> (bits - 8)));
            // A data byte of 0xFF needs a zero behind it, or the decoder would take it for a
            // marker.
            if (b.back() == 0xFF) b.push_back(0);
        }
    };
    // Each block is 0, eleven ones, 0. After 20 blocks the predictor is 20 * 2047 = 40940, beyond
    // 16 bits signed, and times 65535 it is beyond 32 bits signed.
    for (int i = 0; i < blocks; ++i)
        put_bits(0x7FF << 1, 13); // '0', +2047, '0'
    // Seven ones complete a started byte and add none when there is no rest. Here 260 bits leave
    // 4, so 4 ones are used and 3 stay behind in acc.
    put_bits(0x7F, 7);            // pad with ones
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

TEST(Jpeg, VariantsAndDamage) {
    ImageHolder src, coded;
    smooth(src.image, 32, 16, 24);
    coded.image.coding = kJpegJfif;
    ASSERT_EQ(transcode(src.image, coded.image, 1), kOk);
    const Buf good(coded.image.pixels, coded.image.pixels + coded.image.data_size);
    auto sof_at = [&](const Buf& b) {
        for (size_t i = 0; i + 1 < b.size(); ++i)
            if (b[i] == 0xFF && b[i + 1] == 0xC0) return i;
        return size_t(0);
    };
    const size_t sof = sof_at(good);
    Buf progressive = good, twelve_bit = good, huge = good, no_eoi = good, cut = good,
        bad_table = good;
    // Marker 0xC2 declares a progressive frame; the rest of the stream stays as it was.
    progressive[sof + 1] = 0xC2;
    twelve_bit[sof + 4] = 12;
    // These four bytes are height and width, so both become 65535.
    huge[sof + 5] = huge[sof + 6] = huge[sof + 7] = huge[sof + 8] = 0xFF;
    no_eoi.resize(no_eoi.size() - 2);
    const size_t sos = [&] {
        for (size_t i = 0; i + 1 < good.size(); ++i)
            if (good[i] == 0xFF && good[i + 1] == 0xDA) return i;
        return size_t(0);
    }();
    // Keeps the headers and half of what follows from the scan marker on, so the read succeeds and
    // the damage surfaces in decoding.
    cut.resize(sos + (cut.size() - sos) / 2);
    bad_table[sof + 11] = 0x33; // luma sampling 3 x 3
    struct Case {
        const char* name;
        Buf file;
        int read_status, decode_status;
    } cases[] = {
        {"progressive", progressive, kUnsupported, 0},
        {"12-bit samples", twelve_bit, kUnsupported, 0},
        {"absurd size", huge, kDamaged, 0},
        {"no end marker", no_eoi, kOk, kOk},
        {"entropy data cut", cut, kOk, kDamagedData},
        {"sampling 3 x 3", bad_table, kUnsupported, 0},
        {"DC predictor running away", rising_dc_jpeg(20), kOk, kOk},
    };
    for (const Case& c : cases) {
        Loaded l;
        load(c.file, l);
        EXPECT_EQ(l.read_status, c.read_status) << c.name;
        // Where the read is meant to fail, the 0 in the table is a filler and is not compared.
        if (c.read_status == kOk) {
            EXPECT_EQ(l.decode_status, c.decode_status) << c.name;
        }
    }
}

// Builds a PCX file from a 128-byte header, run-coded rows and, if asked, the 256-colour block.
// Width and height go into one byte each as the last index, so they may be 1 to 256.
Buf pcx_file(int bits, int planes, int w, int h, const Buf& runs, bool palette_block) {
    Buf b(128, 0);
    b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = uint8_t(bits);
    b[8] = uint8_t(w - 1), b[10] = uint8_t(h - 1);
    b[12] = 72, b[14] = 96;
    for (int i = 0; i < 48; ++i)
        b[16 + i] = uint8_t(i * 5);
    b[65] = uint8_t(planes);
    // Bytes per line of one plane, rounded up to an even number: 3 pixels of 8 bits take 4, so the
    // cases supply a padding byte per row.
    const int bpl = ((w * bits + 7) / 8 + 1) & ~1;
    b[66] = uint8_t(bpl);
    b.insert(b.end(), runs.begin(), runs.end());
    if (palette_block) {
        // The byte 0x0C marks the palette, which takes the last 769 bytes of the file.
        b.push_back(0x0C);
        for (int i = 0; i < 768; ++i)
            b.push_back(uint8_t(255 - i % 256));
    }
    return b;
}

TEST(Pcx, DepthsRunsPalettesAndDamage) {
    struct Case {
        const char* name;
        Buf file;
        int read_status;
        int depth;
        // First bytes of the decoded row, blue first: planes 1 2, 3 4, 5 6 give the pixels 5 3 1
        // and 6 4 2. In the 4-bit case the planes start with the bits 10, 01, 11 and 00, lowest
        // plane first, so the pixels are 1 + 4 = 5 and 2 + 4 = 6, packed as 0x56.
        Buf top_row;
    } cases[] = {
        {"8-bit runs", pcx_file(8, 1, 3, 1, {0xC3, 7, 0}, true), kOk, 8, {7, 7, 7}},
        {"8-bit literal 0xC0 via run",
         pcx_file(8, 1, 3, 1, {0xC1, 0xC5, 1, 2, 0}, true),
         kOk,
         8,
         {0xC5, 1, 2}},
        {"24-bit planes",
         pcx_file(8, 3, 2, 1, {1, 2, 3, 4, 5, 6}, false),
         kOk,
         24,
         {5, 3, 1, 6, 4, 2}},
        {"4-bit planes",
         pcx_file(1, 4, 2, 1, {0x80, 0, 0x40, 0, 0xC1, 0xC0, 0, 0, 0}, false),
         kOk,
         4,
         {0x56}},
        {"1-bit", pcx_file(1, 1, 8, 1, {0xAA, 0}, false), kOk, 1, {0xAA}},
        {"truncated run", pcx_file(8, 1, 3, 2, {0xC3, 7, 0, 0xC4}, false), kDamagedData, 0, {}},
        {"unsupported planes", pcx_file(8, 2, 3, 1, {0xC6, 1}, false), kUnsupported, 0, {}},
        {"bytes per line too small",
         [] {
             Buf b = pcx_file(8, 1, 3, 1, {0xC3, 7}, false);
             // Three 8-bit pixels cannot fit in a line of one byte.
             b[66] = 1;
             return b;
         }(),
         kDamaged,
         0,
         {}},
        {"huge from a tiny file",
         [] {
             Buf b = pcx_file(8, 1, 3, 1, {0xC3, 7}, false);
             // The picture claims 65536 x 65536 pixels from a file of 130 bytes.
             b[8] = b[9] = b[10] = b[11] = 0xFF;
             b[66] = b[67] = 0xFF;
             return b;
         }(),
         kDamaged,
         0,
         {}},
    };
    for (const Case& c : cases) {
        Loaded l;
        load(c.file, l);
        EXPECT_EQ(l.read_status, c.read_status) << c.name;
        if (l.read_status != kOk) continue;
        EXPECT_EQ(l.raw.image.depth, c.depth) << c.name;
        // The comparison stops at the expected bytes, so row padding is ignored.
        EXPECT_EQ(Buf(l.raw.image.pixels, l.raw.image.pixels + c.top_row.size()), c.top_row)
            << c.name;
    }
    Loaded l;
    load(pcx_file(8, 1, 3, 1, {0xC3, 7, 0}, true), l);
    EXPECT_EQ(l.raw.image.x_density, 72u);
    // Entry 7 covers bytes 21 to 23 of the block; its blue is 255 - 23 = 232 and comes first in
    // the picture's palette.
    EXPECT_EQ(l.raw.image.palette[3 * 7],
              255 - (3 * 7 + 2)); // blue is the third byte of the block entry
}

// Builds a Targa file: 18 header bytes, a colour map of map_len 24-bit entries if that is not 0,
// then the data. The map length is stored in one byte here, so it may not exceed 255.
Buf tga_file(int type, int bits, int w, int h, uint8_t desc, const Buf& data, int map_len = 0) {
    Buf b{0,
          uint8_t(map_len ? 1 : 0),
          uint8_t(type),
          0,
          0,
          uint8_t(map_len),
          0,
          uint8_t(map_len ? 24 : 0),
          0,
          0,
          0,
          0};
    put16(b, unsigned(w)), put16(b, unsigned(h));
    b.push_back(uint8_t(bits)), b.push_back(desc);
    for (int i = 0; i < map_len * 3; ++i)
        b.push_back(uint8_t(i));
    b.insert(b.end(), data.begin(), data.end());
    // Short files are padded with zeros, which a reader may take for pixels. A case about missing
    // data must therefore announce more than the padding supplies, as 100 x 100 pixels of 3 bytes
    // do.
    b.resize(std::max<size_t>(b.size(), 60), 0);
    return b;
}

TEST(Targa, TypesOrientationsAndDamage) {
    // In desc, 0x20 puts the first row on top and 0x10 runs rows from right to left. A packet byte
    // with the top bit set is a run, otherwise literals follow; the low seven bits plus one give
    // the count, so 0x81 repeats a pixel twice and 0x02 precedes three.
    struct Case {
        const char* name;
        Buf file;
        int read_status, depth;
        // Expected raw bytes. The 16-bit pixel 0x0020 has green 1 of 5 bits, which becomes 2 of 6
        // bits, so 0x0040 comes out. The fourth byte of 32-bit pixels is dropped.
        Buf top_row;
    } cases[] = {
        {"24-bit bottom-up", tga_file(2, 24, 1, 2, 0, {1, 2, 3, 4, 5, 6}), kOk, 24, {4, 5, 6}},
        {"24-bit top-down", tga_file(2, 24, 1, 2, 0x20, {1, 2, 3, 4, 5, 6}), kOk, 24, {1, 2, 3}},
        {"32-bit rle",
         tga_file(10, 32, 2, 1, 0x20, {0x81, 1, 2, 3, 9}),
         kOk,
         24,
         {1, 2, 3, 1, 2, 3}},
        {"16-bit to 5-6-5", tga_file(2, 16, 1, 1, 0x20, {0x20, 0x00}), kOk, 16, {0x40, 0x00}},
        {"right to left",
         tga_file(2, 24, 2, 1, 0x30, {1, 2, 3, 4, 5, 6}),
         kOk,
         24,
         {4, 5, 6, 1, 2, 3}},
        {"colour-mapped rle", tga_file(9, 8, 3, 1, 0x20, {0x02, 1, 0, 1}, 2), kOk, 8, {1, 0, 1}},
        {"rle packet cut", tga_file(10, 24, 300, 1, 0x20, {0x7F, 1, 2, 3}), kDamagedData, 0, {}},
        {"colour map past the end",
         tga_file(1, 8, 1, 1, 0, {}, 0) /* patched below */,
         kOk,
         8,
         {0}},
        {"4-bit type", tga_file(3, 4, 1, 1, 0, {0}), kUnsupported, 0, {}},
        // the data a header announces must be in the file before the picture is allocated
        {"uncompressed data short", tga_file(2, 24, 100, 100, 0x20, {1, 2, 3}), kCannotOpen, 0, {}},
        {"rle data short", tga_file(10, 24, 1000, 7, 0x20, {0xFF, 1, 2, 3}), kDamagedData, 0, {}},
    };
    // Declares a map of 65535 entries of 3 bytes in a 60-byte file. The case is reached by its
    // index, so one inserted before it means changing the 7.
    cases[7].file[1] = 1, cases[7].file[5] = 0xFF, cases[7].file[6] = 0xFF, cases[7].file[7] = 24;
    cases[7].read_status = kDamaged;
    for (const Case& c : cases) {
        Loaded l;
        load(c.file, l);
        EXPECT_EQ(l.read_status, c.read_status) << c.name;
        if (l.read_status != kOk) continue;
        ASSERT_EQ(l.decode_status, kOk) << c.name;
        EXPECT_EQ(l.raw.image.depth, c.depth) << c.name;
        EXPECT_EQ(Buf(l.raw.image.pixels, l.raw.image.pixels + c.top_row.size()), c.top_row)
            << c.name;
    }
    // The usual origin, bottom left: the file's first row is the picture's bottom row, and the
    // rows come out top row first, each once.
    for (const bool rle : {false, true}) {
        Loaded l;
        // Types 11 and 3 are grey with and without runs, and both inputs hold rows of 1, 2 and 3.
        // The top row must read 3, hence 3 - y below.
        load(tga_file(rle ? 11 : 3, 8, 2, 3, 0,
                      rle ? Buf{0x81, 1, 0x81, 2, 0x81, 3} : Buf{1, 1, 2, 2, 3, 3}),
             l);
        ASSERT_EQ(l.read_status, kOk);
        ASSERT_EQ(l.decode_status, kOk);
        EXPECT_TRUE(l.raw.image.top_first());
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(l.raw.image.pixels[size_t(y) * l.raw.image.row_bytes], 3 - y)
                << "row " << y << (rle ? " rle" : "");
    }
}

// A little-endian TIFF of one strip with the given entries (tag, type, count, value) and data.
struct Entry {
    // In the file an entry takes 2 + 2 + 4 + 4 = 12 bytes. Type 3 is a 16-bit number and type 4 a
    // 32-bit one; value is an offset when the data exceeds four bytes.
    uint16_t tag, type;
    uint32_t count, value;
};

Buf tiff_file(std::vector<Entry> entries, const Buf& strip) {
    Buf b{'I', 'I', 42, 0};
    put32(b, 8);
    // The strip follows header, entry count, entries and the closing offset. The + 2 allows for
    // the two entries added next, so this must be computed before them: five entries give 8 + 2 +
    // 84 + 4 = 98.
    const uint32_t data_at = uint32_t(8 + 2 + 12 * (entries.size() + 2) + 4);
    // Tags 273 and 279 are the strip's offset and byte count, so the cases need not supply them.
    entries.push_back({273, 4, 1, data_at});
    entries.push_back({279, 4, 1, uint32_t(strip.size())});
    // TIFF wants the entries in ascending order of tag, while the cases append theirs at the end.
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& c) { return a.tag < c.tag; });
    put16(b, unsigned(entries.size()));
    // Writing every value as 32 bits suits 16-bit types as well, since the low bytes come first.
    for (const Entry& e : entries)
        put16(b, e.tag), put16(b, e.type), put32(b, e.count), put32(b, e.value);
    // A next-directory offset of zero ends the chain, so the file has a single page.
    put32(b, 0);
    b.insert(b.end(), strip.begin(), strip.end());
    b.resize(std::max<size_t>(b.size(), 60), 0);
    return b;
}

TEST(Tiff, LayoutsCompressionsAndDamage) {
    // Width 2, height 1, 8 bits, RGB, three samples per pixel.
    const std::vector<Entry> rgb = {
        {256, 3, 1, 2}, {257, 3, 1, 1}, {258, 3, 1, 8}, {262, 3, 1, 2}, {277, 3, 1, 3}};
    const std::vector<Entry> grey8 = {
        {256, 3, 1, 4}, {257, 3, 1, 1}, {258, 3, 1, 8}, {262, 3, 1, 1}};
    // Takes the list by value, so the shared base lists stay unchanged and calls can be nested.
    auto with = [](std::vector<Entry> e, Entry extra) {
        e.push_back(extra);
        return e;
    };
    // In the two palette cases the colour map offset is 98, the same as the strip's, so map and
    // pixels share their bytes. For 4 bits the map is 3 * 16 numbers of 2 bytes, the whole 96-byte
    // strip, and its first byte 0x80 is also the two pixels 8 and 0.
    struct Case {
        const char* name;
        Buf file;
        int read_status, depth;
        // Packbits 0xFD stands for 257 - 253 = 4 copies and 0x80 for nothing, giving 9 9 9 9. The
        // predictor adds each byte to the one before it, so 5 1 1 1 becomes 5 6 7 8. RGB comes out
        // blue first.
        Buf top_row;
    } cases[] = {
        {"rgb uncompressed", tiff_file(rgb, {1, 2, 3, 4, 5, 6}), kOk, 24, {3, 2, 1, 6, 5, 4}},
        {"grey packbits",
         tiff_file(with(grey8, {259, 3, 1, 32773}), {0xFD, 9, 0x80}),
         kOk,
         8,
         {9, 9, 9, 9}},
        {"grey predictor",
         tiff_file(with(with(grey8, {259, 3, 1, 1}), {317, 3, 1, 2}), {5, 1, 1, 1}),
         kOk,
         8,
         {5, 6, 7, 8}},
        {"white is zero 1-bit",
         tiff_file({{256, 3, 1, 8}, {257, 3, 1, 1}, {262, 3, 1, 0}}, {0x0F}),
         kOk,
         1,
         {0x0F}},
        {"grey strip short", tiff_file(grey8, {1, 2}), kCannotOpen, 0, {}},
        {"packbits run cut",
         tiff_file(with(grey8, {259, 3, 1, 32773}), {0x05, 1}),
         kDamagedData,
         0,
         {}},
        {"lzw garbage",
         tiff_file(with(grey8, {259, 3, 1, 5}), {0xFF, 0xFF, 0xFF}),
         kDamagedData,
         0,
         {}},
        {"deflate", tiff_file(with(grey8, {259, 3, 1, 8}), {0}), kUnsupported, 0, {}},
        {"tiled", tiff_file(with(grey8, {322, 3, 1, 16}), {0}), kUnsupported, 0, {}},
        {"absurd width",
         tiff_file({{256, 4, 1, 0x7FFFFFFF}, {257, 3, 1, 1}, {258, 3, 1, 8}}, {0}),
         kDamaged,
         0,
         {}},
        {"large from little data",
         tiff_file(with({{256, 3, 1, 4000}, {257, 3, 1, 4000}, {258, 3, 1, 8}}, {259, 3, 1, 32773}),
                   {0}),
         kDamagedData,
         0,
         {}},
        // a 16-bit palette picture with its whole colour map (3 x 65536 entries) in the file
        {"palette of 16 bits",
         tiff_file({{256, 3, 1, 1},
                    {257, 3, 1, 1},
                    {258, 3, 1, 16},
                    {262, 3, 1, 3},
                    {320, 3, 3 << 16, 8 + 2 + 12 * 7 + 4}},
                   Buf(6 << 16, 0xAB)),
         kUnsupported,
         0,
         {}},
        {"palette of 4 bits",
         tiff_file({{256, 3, 1, 2},
                    {257, 3, 1, 1},
                    {258, 3, 1, 4},
                    {262, 3, 1, 3},
                    {320, 3, 48, 8 + 2 + 12 * 7 + 4}},
                   Buf(96, 0x80)),
         kOk,
         4,
         {0x80}},
    };
    for (const Case& c : cases) {
        Loaded l;
        load(c.file, l);
        EXPECT_EQ(l.read_status, c.read_status) << c.name;
        // Damage in compressed strips is already reported by the read, so pictures that get past
        // this line must decode.
        if (l.read_status != kOk) continue;
        ASSERT_EQ(l.decode_status, kOk) << c.name;
        EXPECT_EQ(l.raw.image.depth, c.depth) << c.name;
        EXPECT_EQ(Buf(l.raw.image.pixels, l.raw.image.pixels + c.top_row.size()), c.top_row)
            << c.name;
    }
    Loaded l;
    load(tiff_file({{256, 3, 1, 8}, {257, 3, 1, 1}, {262, 3, 1, 0}}, {0x0F}), l);
    // Where zero means white the pixel bits stay as in the file, 0x0F, and the meaning is carried
    // by bit_sense.
    EXPECT_EQ(l.raw.image.bit_sense, 255);
    // Pages count from 0, so 1 asks for a second page. The raw picture in l is still that of the
    // load before.
    load(tiff_file(rgb, {1, 2, 3, 4, 5, 6}), l, 1);
    EXPECT_EQ(l.read_status, kPageOutOfRange);
}

} // namespace
} // namespace orv::img
