// The BMP reader and writer: header variants, depths, row orders, run-length data, pixel
// conversions, hostile headers, and the writer's golden header bytes.
#include "imaging/convert.h"
#include "imaging/stream.h"
#include "test_util.h"

#include <gtest/gtest.h>

namespace orv::img {
namespace {

using test::BmpSpec;
using test::Buf;

// Entry i has red i, green 2i and blue 3i, so a swapped channel shows up: entry 5 is 0x050A0F.
// From entry 86 on, 3i exceeds 255 and carries into green.
std::vector<uint32_t> grey_colours(int n) {
    std::vector<uint32_t> c;
    for (int i = 0; i < n; ++i)
        c.push_back(0x010203u * uint32_t(i));
    return c;
}

TEST(BmpRead, EightBitPictureBorrowsAndTranscodesTopRowFirst) {
    BmpSpec s;
    s.width = 24, s.height = 10, s.bits = 8;
    s.colours = grey_colours(256);
    // The values run from 0 to 239, so they fit a byte and no two pixels are alike. A width of 24
    // needs no row padding.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 24; ++x)
            s.data.push_back(uint8_t(y * 24 + x));
    const Buf file = test::make_bmp(s);
    ImageStream st;
    ImageHolder im;
    ASSERT_EQ(test::read_bytes(file, st, im.image), kOk);
    EXPECT_EQ(im.image.depth, 8);
    EXPECT_EQ(im.image.row_bytes, 24);
    EXPECT_EQ(im.image.coding, kRaw);
    // Borrowed pixels point into the stream's own bytes, which is why the raw copy is made before
    // the stream is closed.
    EXPECT_EQ(im.image.ownership, kBorrowed);
    EXPECT_EQ(im.image.row_order, kBottomFirst | kRowsFromBmp);
    ASSERT_NE(im.image.palette, nullptr);
    EXPECT_EQ(im.image.palette[3 * 5 + 0], 3 * 5); // blue
    EXPECT_EQ(im.image.palette[3 * 5 + 1], 2 * 5); // green
    EXPECT_EQ(im.image.palette[3 * 5 + 2], 1 * 5); // red

    ImageHolder raw;
    raw.image.coding = kRaw;
    ASSERT_EQ(transcode(im.image, raw.image), kOk);
    EXPECT_EQ(raw.image.ownership, kOwned);
    EXPECT_EQ(raw.image.row_order, kTopFirst | kRowsFromBmp);
    EXPECT_EQ(raw.image.pixels[0], 9 * 24); // the file's last row is the top row
    // Row 9, column 1 of the copy is the first stored row of the file, whose second pixel is 1.
    EXPECT_EQ(raw.image.pixels[9 * 24 + 1], 1);
    close(st);
    EXPECT_EQ(raw.image.pixels[0], 9 * 24); // the copy outlives the stream
}

// Reads a file and returns display pixel values of the raw copy (palette indices or words).
struct Decoded {
    int status = 0;
    ImageHolder raw;
};

// Only the raw copy leaves this function; the stream and the first record end with it. im is
// declared after st, so it is destroyed first, while the bytes it may borrow still exist. After a
// failed read out holds just the status.
void decode(const Buf& file, Decoded& out) {
    ImageStream st;
    ImageHolder im;
    out.status = test::read_bytes(file, st, im.image);
    if (out.status != kOk) return;
    out.raw.image.coding = kRaw;
    out.status = transcode(im.image, out.raw.image);
}

TEST(BmpRead, SixteenBitWordsBecomeFiveSixFive) {
    // Five-bit green gains a zero low bit on its way to six bits: green 1 (0x0020) becomes 2
    // (0x0040), and white 0x7FFF becomes 0xFFDF with green 62. With 5-6-5 masks the word is
    // unchanged. Four-bit red is stretched to the full range, so 15 becomes 31 (0xF800).
    struct Case {
        const char* name;
        uint32_t compression;
        std::vector<uint32_t> masks;
        uint16_t in, out;
    } cases[] = {
        {"555 blue", 0, {}, 0x001F, 0x001F},
        {"555 lowest green", 0, {}, 0x0020, 0x0040},
        {"555 white", 0, {}, 0x7FFF, 0xFFDF},
        {"565 masks kept", 3, {0xF800, 0x07E0, 0x001F}, 0x0020, 0x0020},
        {"555 masks", 3, {0x7C00, 0x03E0, 0x001F}, 0x0020, 0x0040},
        {"444 masks", 3, {0x0F00, 0x00F0, 0x000F}, 0x0F00, 0xF800},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.width = 1, s.height = 1, s.bits = 16, s.compression = c.compression, s.masks = c.masks;
        // The word is stored low byte first, and two zero bytes fill the row to the four-byte
        // boundary.
        s.data = {uint8_t(c.in), uint8_t(c.in >> 8), 0, 0};
        Decoded d;
        decode(test::make_bmp(s), d);
        ASSERT_EQ(d.status, kOk) << c.name;
        EXPECT_EQ(d.raw.image.pixels[0] | d.raw.image.pixels[1] << 8, c.out) << c.name;
    }
}

TEST(BmpRead, DepthsAndRowOrders) {
    // Unless top_down is set, the second stored row is the top one. In the 2-bit case its byte
    // 0xE0 holds the pixels 3 and 2, which become 0x32 at four bits each. In the 32-bit case the
    // fourth byte of each pixel, 99, must disappear.
    struct Case {
        const char* name;
        int bits;
        bool top_down;
        Buf data;    // two rows of 2 pixels as stored
        int depth;   // record depth
        Buf top_row; // first bytes of the decoded top row
    } cases[] = {
        {"1 bit", 1, false, {0x40, 0, 0, 0, 0x80, 0, 0, 0}, 1, {0x80}},
        {"2 bit widened", 2, false, {0x60, 0, 0, 0, 0xE0, 0, 0, 0}, 4, {0x32}},
        {"4 bit", 4, false, {0x12, 0, 0, 0, 0x34, 0, 0, 0}, 4, {0x34}},
        {"4 bit top-down", 4, true, {0x12, 0, 0, 0, 0x34, 0, 0, 0}, 4, {0x12}},
        {"24 bit",
         24,
         false,
         {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0},
         24,
         {7, 8, 9, 10, 11, 12}},
        {"32 bit",
         32,
         false,
         {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99, 10, 11, 12, 99},
         24,
         {7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.width = 2, s.height = 2, s.bits = c.bits, s.top_down = c.top_down, s.data = c.data;
        // Only depths up to 8 have a colour table, with one entry for each possible index.
        if (c.bits <= 8) s.colours = grey_colours(1 << c.bits);
        Decoded d;
        decode(test::make_bmp(s), d);
        ASSERT_EQ(d.status, kOk) << c.name;
        EXPECT_EQ(d.raw.image.depth, c.depth) << c.name;
        EXPECT_EQ(Buf(d.raw.image.pixels, d.raw.image.pixels + c.top_row.size()), c.top_row)
            << c.name;
    }
}

TEST(BmpRead, CoreHeaderWithThreeByteColourEntries) {
    Buf b{'B', 'M'};
    // The pixels start after the 14-byte file header, the 12-byte core header and two entries of
    // three bytes: 26 + 6 = 32. The file size field is left at 0 and must not cause a refusal.
    test::put32(b, 0), test::put32(b, 0), test::put32(b, 26 + 6); // offset
    test::put32(b, 12), test::put16(b, 2), test::put16(b, 1), test::put16(b, 1), test::put16(b, 1);
    b.insert(b.end(), {0, 0, 0, 0x10, 0x20, 0x30}); // black, then blue 0x10 green 0x20 red 0x30
    b.insert(b.end(), {0x40, 0, 0, 0});
    b.resize(60, 0);
    Decoded d;
    decode(b, d);
    ASSERT_EQ(d.status, kOk);
    EXPECT_EQ(d.raw.image.width, 2);
    EXPECT_EQ(d.raw.image.depth, 1);
    // The bits of 0x40 are 0 then 1, so the second pixel uses the second colour entry.
    EXPECT_EQ(d.raw.image.pixels[0], 0x40);
}

TEST(BmpRead, RunLengthDataIsCodingThirteenAndDecodes) {
    // In the first case the pair 0, 3 starts three literal pixels, 5, 6 and 1, plus a padding
    // byte; after 7, 7, 7 the four-pixel row has room for the 5 alone. In the first rle4 case the
    // run 4, 0x12 alternates its two halves and gives 1, 2, 1, 2. A delta beyond the picture ends
    // decoding with kOk, so the run of 9 after it is not drawn, while data that stops inside a
    // literal run or a delta is kDamagedData.
    struct Case {
        const char* name;
        int bits;
        uint32_t compression;
        Buf runs;
        Buf top_row, bottom_row;
        int status;
    } cases[] = {
        // bottom row: run of 3 x 7, absolute 2 pixels (5, 6) padded; end of line; top row: delta 1,
        // run 2 x 9
        {"rle8",
         8,
         1,
         {3, 7, 0, 3, 5, 6, 1, 0, 0, 0, 0, 2, 1, 0, 2, 9, 0, 1},
         {0, 9, 9, 0},
         {7, 7, 7, 5},
         kOk},
        {"rle4", 4, 2, {4, 0x12, 0, 0, 2, 0x34, 0, 1}, {0x34, 0}, {0x12, 0x12}, kOk},
        {"rle8 clipped run", 8, 1, {200, 7, 0, 1}, {0, 0, 0, 0}, {7, 7, 7, 7}, kOk},
        // runs past the row end are cut there and never spill into the next row
        {"rle8 runs past the row",
         8,
         1,
         {3, 7, 255, 5, 255, 6, 0, 6, 1, 2, 3, 4, 5, 6, 0, 0, 2, 8, 0, 1},
         {8, 8, 0, 0},
         {7, 7, 7, 5},
         kOk},
        {"rle8 absolute past the row",
         8,
         1,
         {0, 5, 1, 2, 3, 4, 5, 0, 0, 1},
         {0, 0, 0, 0},
         {1, 2, 3, 4},
         kOk},
        {"rle4 runs past the row",
         4,
         2,
         {3, 0x12, 0, 3, 0x34, 0x50, 9, 0x67, 0, 0, 1, 0x89, 0, 1},
         {0x80, 0},
         {0x12, 0x13},
         kOk},
        {"delta off the picture ends it",
         8,
         1,
         {1, 7, 0, 2, 255, 255, 4, 9, 0, 1},
         {0, 0, 0, 0},
         {7, 0, 0, 0},
         kOk},
        {"rle8 truncated absolute", 8, 1, {0, 6, 1, 2}, {}, {}, kDamagedData},
        {"rle8 truncated delta", 8, 1, {0, 2, 1}, {}, {}, kDamagedData},
    };
    for (const Case& c : cases) {
        BmpSpec s;
        s.width = 4, s.height = 2, s.bits = c.bits, s.compression = c.compression, s.data = c.runs;
        s.colours = grey_colours(1 << c.bits);
        const Buf file = test::make_bmp(s);
        ImageStream st;
        ImageHolder im;
        // Reading must succeed even for the truncated cases: the runs stay coded in the record,
        // and their damage is found when transcode decodes them.
        ASSERT_EQ(test::read_bytes(file, st, im.image), kOk) << c.name;
        EXPECT_EQ(im.image.coding, kBmpRuns) << c.name;
        ImageHolder raw;
        raw.image.coding = kRaw;
        // Trailing padding of make_bmp counts as data: cut the data to the runs.
        im.image.data_size = uint32_t(c.runs.size());
        ASSERT_EQ(transcode(im.image, raw.image), c.status) << c.name;
        if (c.status != kOk) continue;
        const uint8_t* p = raw.image.pixels;
        EXPECT_EQ(Buf(p, p + c.top_row.size()), c.top_row) << c.name;
        // The raw copy is stored top row first, so with two rows the next one is the bottom row.
        p += raw.image.row_bytes;
        EXPECT_EQ(Buf(p, p + c.bottom_row.size()), c.bottom_row) << c.name;
    }
}

TEST(BmpRead, HostileHeadersGiveAClearStatus) {
    // The base is a valid 4 x 4 picture of 8 bits, so each case fails, or passes, because of the
    // one change made to it.
    auto base = [] {
        BmpSpec s;
        s.width = 4, s.height = 4, s.bits = 8, s.colours = grey_colours(256);
        s.data.assign(16, 1);
        return test::make_bmp(s);
    };
    // Overwrites four bytes, low byte first. The header offsets used below are 10 for the start of
    // the pixels, 18 for the width, 22 for the height, 28 for the depth, 30 for the compression
    // and 46 for the number of colours.
    auto with32 = [&](size_t off, uint32_t v) {
        Buf b = base();
        b[off] = uint8_t(v), b[off + 1] = uint8_t(v >> 8), b[off + 2] = uint8_t(v >> 16),
        b[off + 3] = uint8_t(v >> 24);
        return b;
    };
    Buf truncated = base();
    // Four bytes are exactly one row of this picture, so the headers stay intact and only the
    // pixels are short.
    truncated.resize(truncated.size() - 4);
    struct Case {
        const char* name;
        Buf file;
        int status;
    } cases[] = {
        {"pixel data shorter than rows", truncated, kCannotOpen},
        {"huge width", with32(18, 0x7FFFFFFF), kDamaged},
        {"negative width", with32(18, 0xFFFFFFFF), kDamaged},
        {"huge height", with32(22, 0x10000), kDamaged},
        {"zero height", with32(22, 0), kDamaged},
        {"offset beyond file", with32(10, 0xFFFFFF00), kDamaged},
        {"offset inside header", with32(10, 20), kDamaged},
        {"depth 7", with32(28, 7), kUnsupported},
        {"jpeg compression", with32(30, 4), kUnsupported},
        {"colour table past the end", with32(46, 0), kOk},
    };
    for (const Case& c : cases) {
        ImageStream st;
        ImageRecord im;
        EXPECT_EQ(test::read_bytes(c.file, st, im), c.status) << c.name;
        // image_free returns 0 when there is nothing to release, which shows that a failed read
        // left the record empty. A plain ImageRecord is used so that the test makes this call
        // itself.
        EXPECT_EQ(image_free(im), c.status == kOk ? 1 : 0) << c.name;
    }
}

TEST(BmpWrite, TwoByTwoTwentyFourBitGoldenBytes) {
    ImageHolder im;
    test::make_raw(im.image, 2, 2, 24);
    for (int i = 0; i < 6; ++i)
        im.image.pixels[i] = uint8_t(0x10 + i); // top row
    // Two 24-bit pixels take 6 bytes and are padded to 8, so the second row starts at byte 8.
    for (int i = 0; i < 6; ++i)
        im.image.pixels[8 + i] = uint8_t(0x20 + i); // bottom row
    int st = 0;
    const Buf f = test::write_bytes(im.image, kFmtBmp, st);
    ASSERT_EQ(st, kOk);
    // The size field is 54 header bytes plus two rows of 8, which makes 70. The image size near
    // the end of this part is the 16 bytes of the rows.
    const Buf head{'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0,  54, 0, 0, 0, 40, 0,  0, 0, 2,
                   0,   0,   0,  2, 0, 0, 0, 1, 0, 24, 0,  0, 0, 0, 0,  16, 0, 0, 0};
    ASSERT_EQ(f.size(), 70u);
    EXPECT_EQ(Buf(f.begin(), f.begin() + 38), head);
    // The rest of the header, the resolution and the colour counts, is written as zeros.
    EXPECT_EQ(Buf(f.begin() + 38, f.begin() + 54), Buf(16, 0));
    EXPECT_EQ(f[54], 0x20); // the record's bottom row comes first
    // Byte 62 is 54 + 8, the start of the second stored row, which holds the record's top row.
    EXPECT_EQ(f[62], 0x10);
}

TEST(BmpWrite, DepthsColourTablesAndWords) {
    // The offset is 54 plus four bytes per colour: 54 + 8 = 62 for two, 54 + 64 = 118 for sixteen
    // and 54 + 1024 = 1078 for 256. At 16 bits no table is written, and the record's 5-6-5 white
    // 0xFFFF goes out as the 5-5-5 word 0x7FFF.
    struct Case {
        int depth;
        size_t offset;
        Buf first_pixels;
    } cases[] = {{1, 62, {0x80}}, {4, 118, {0x20}}, {8, 1078, {2}}, {16, 54, {0xFF, 0x7F}}};
    for (const Case& c : cases) {
        ImageHolder im;
        test::make_raw(im.image, 1, 1, c.depth);
        if (c.depth == 16)
            im.image.pixels[0] = im.image.pixels[1] = 0xFF;
        else
            im.image.pixels[0] = c.first_pixels[0];
        if (im.image.palette)
            im.image.palette[3 * 2 + 0] = 0xAA, im.image.palette[3 * 2 + 2] = 0xCC;
        int st = 0;
        const Buf f = test::write_bytes(im.image, kFmtBmp, st);
        ASSERT_EQ(st, kOk) << c.depth;
        EXPECT_EQ(f[10], c.offset & 0xFF) << c.depth;
        EXPECT_EQ(f[28], c.depth);
        EXPECT_EQ(
            Buf(f.begin() + long(c.offset), f.begin() + long(c.offset + c.first_pixels.size())),
            c.first_pixels)
            << c.depth;
        if (c.depth == 1) {
            EXPECT_EQ(Buf(f.begin() + 54, f.begin() + 62), Buf({0, 0, 0, 0, 255, 255, 255, 0}));
        }
        // Entry 2 lies at 54 + 2 * 4 = 62. The record keeps three bytes per colour and the file
        // four, so a zero follows blue, green and red.
        if (c.depth == 8) {
            EXPECT_EQ(Buf(f.begin() + 62, f.begin() + 66), Buf({0xAA, 0, 0xCC, 0}));
        }
    }
}

TEST(BmpWrite, RefusesOtherCodingsAndASecondPicture) {
    ImageHolder im;
    test::make_raw(im.image, 4, 4, 24);
    const auto path = test::temp_file("second.bmp");
    ImageStream s;
    ASSERT_EQ(open_write(path, s, 0, kFmtBmp), kOk);
    im.image.coding = kLzwGif;
    // The refused coding comes first on purpose: the raw picture after it must still be accepted,
    // which shows that a refusal does not count as the file's one picture.
    EXPECT_EQ(write(s, im.image), kBadArgument);
    im.image.coding = kRaw;
    EXPECT_EQ(write(s, im.image), kOk);
    EXPECT_EQ(write(s, im.image), kBadArgument);
    close(s);
    // Four rows of 12 bytes make 48, so neither refused call added anything to the file.
    EXPECT_EQ(test::slurp(path).size(), 54u + 48u);
    // 7 is not among the format codes. open_write takes it without a check, and the refusal comes
    // from write.
    ASSERT_EQ(open_write(path, s, 0, 7), kOk);
    EXPECT_EQ(write(s, im.image), kBadArgument);
    close(s);
    std::filesystem::remove(path);
}

TEST(BmpWrite, RunCodedPicturesRoundTrip) {
    BmpSpec s;
    s.width = 4, s.height = 2, s.bits = 8, s.compression = 1, s.colours = grey_colours(256);
    s.data = {4, 7, 0, 0, 4, 9, 0, 1};
    ImageStream st;
    ImageHolder im;
    ASSERT_EQ(test::read_bytes(test::make_bmp(s), st, im.image), kOk);
    // The bytes that make_bmp adds after the runs count as picture data, so the size is cut back
    // to the runs; otherwise the last eight bytes of the output would not be the runs themselves.
    im.image.data_size = uint32_t(s.data.size());
    int status = 0;
    const Buf f = test::write_bytes(im.image, kFmtBmp, status);
    ASSERT_EQ(status, kOk);
    // The runs are written as they are, not decoded and coded again, so the file must name the
    // compression in its header.
    EXPECT_EQ(f[30], 1); // RLE8
    EXPECT_EQ(Buf(f.end() - 8, f.end()), s.data);
}

} // namespace
} // namespace orv::img
