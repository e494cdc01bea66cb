// The picture record: row sizes, the free rule, and format recognition from a file's first bytes.
#include "imaging/image.h"
#include "imaging/stream.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::img {
namespace {

using test::Buf;

// A width of 33 at depth 1 needs 33 bits, so 5 bytes packed and 8 once rounded up to a multiple of
// four. The largest accepted 24-bit row is 21844 * 3 = 65532 bytes. One pixel more makes 65535,
// which aligns to 65536, and then the packed size answers 0 as well. A width of zero or less and a
// depth of 3 also give 0.
TEST(RowBytes, AlignedAndPackedTable) {
    struct Case {
        int width, depth, aligned, packed;
    } cases[] = {
        {33, 1, 8, 5},
        {3, 4, 4, 2},
        {1, 1, 4, 1},
        {32, 1, 4, 4},
        {5, 2, 4, 2},
        {17, 2, 8, 5},
        {3, 8, 4, 3},
        {4, 8, 4, 4},
        {5, 8, 8, 5},
        {3, 16, 8, 6},
        {3, 24, 12, 9},
        {1, 24, 4, 3},
        {21844, 24, 65532, 65532},
        {21845, 24, 0, 0},
        {0, 8, 0, 0},
        {10, 3, 0, 0},
        {-1, 8, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(aligned_row_bytes(c.width, c.depth), c.aligned) << c.width << "x" << c.depth;
        EXPECT_EQ(packed_row_bytes(c.width, c.depth), c.packed) << c.width << "x" << c.depth;
    }
}

// The return value of image_free counts the buffers it released: 0 for an empty record, 2 once
// pixels and palette exist. The second call returns 0 because the first one cleared both pointers.
TEST(ImageFree, FreesOwnedBuffersOnceAndIsAlwaysSafe) {
    ImageRecord im;
    EXPECT_EQ(image_free(im), 0);
    ASSERT_EQ(image_set_pixels(im, 100), kOk);
    ASSERT_EQ(image_ensure_palette(im), kOk);
    EXPECT_EQ(image_free(im), 2);
    EXPECT_EQ(im.pixels, nullptr);
    EXPECT_EQ(im.palette, nullptr);
    EXPECT_EQ(image_free(im), 0);

    // A stack array makes the ownership flag matter: handing it to a deallocator would be
    // undefined behaviour. The record still has to drop the pointer, so that it cannot outlive the
    // array.
    uint8_t borrowed[4] = {};
    im.pixels = borrowed;
    im.ownership = kBorrowed;
    EXPECT_EQ(image_free(im), 0); // borrowed pixels are not the record's to free
    EXPECT_EQ(im.pixels, nullptr);
}

// Lays each text over a buffer of 0x20 bytes at its offset. The filler is not zero, so a field
// that must be zero has to be written out. Offsets are not checked against `size`, so the caller
// must keep each part inside it. Texts with embedded zeros need the std::string constructor with a
// length, because a plain literal would end at its first zero byte.
Buf with_head(std::initializer_list<std::pair<size_t, std::string>> parts, size_t size = 200) {
    Buf b(size, 0x20);
    for (const auto& [off, text] : parts)
        std::memcpy(b.data() + off, text.data(), text.size());
    return b;
}

// Each row goes through open_bytes with its own stream, so nothing carries over from one format to
// the next. The last rows fix the shortest input: a GIF head in 49 bytes is unrecognised, in 50
// bytes it is accepted.
TEST(Recognise, FormatTableInOrder) {
    Buf bmp40 = with_head({{0, "BM"}, {14, std::string("\x28\0\0\0", 4)}});
    Buf bmp12 = with_head({{0, "BM"}, {14, std::string("\x0C\0\0\0", 4)}});
    Buf bmp64 = with_head({{0, "BM"}, {14, std::string("\x40\0\0\0", 4)}});
    // The mark alone is not enough for this format: with '1' at offset 775 the file opens, while
    // the same bytes with the filler there are expected to be unsupported.
    Buf cals = with_head({{0, "srcdocid:"}}, 900);
    cals[775] = '1';
    Buf compound =
        with_head({{0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"}, {300, std::string("R\0o\0", 4)}}, 400);
    // Differs from `compound` in byte 60 alone, and that moves the expected format from 8 to 18.
    Buf compound18 = compound;
    compound18[60] = 2;
    Buf flic = with_head({{4, "\x12\xAF"}});
    // The first four bytes, read as a little-endian number, give 200, which is the buffer's own
    // size.
    flic[0] = 200;
    flic[1] = flic[2] = flic[3] = 0;
    // The big-endian 16 in bytes 1 and 2, counted from offset 1, leads to the second Z at 17.
    Buf zfield = with_head({{0, "Z"}, {1, std::string("\0\x10", 2)}, {17, "Z"}});
    Buf bare = with_head({{0, std::string("\0\x08\xD3", 3)}, {10, "\xD3"}});
    Buf targa = with_head({{0, std::string("\0\0\x02", 3)}});
    Buf mpeg = with_head({{0, std::string("\0\0\x01\xBA", 4)}});
    struct Case {
        const char* name;
        Buf bytes;
        int status, format;
    } cases[] = {
        {"fax container", with_head({{0, "\x0B\x23\xC8"}}), kOk, 22},
        {"png", with_head({{0, "\x89PNG\r\n"}}), kOk, kFmtPng},
        {"raf", with_head({{0, "FUJIFILMCCD-RAW"}}), kOk, 27},
        {"orf", with_head({{0, "MMOR"}}), kOk, 26},
        {"crw", with_head({{0, std::string("II\x1A\0", 4)}}), kOk, 24},
        {"mrw", with_head({{0, std::string("\0MRM", 4)}}), kOk, 25},
        {"sff", with_head({{0, "Sfff"}}), kOk, 23},
        {"cals", cals, kOk, kFmtCals},
        {"cals without type 1", with_head({{0, "srcdocid:"}}, 900), kUnsupported, -1},
        {"bmp 40", bmp40, kOk, kFmtBmp},
        {"bmp 12", bmp12, kOk, kFmtBmpOther},
        {"bmp 64", bmp64, kOk, kFmtBmpOther},
        {"jpeg", with_head({{0, "\xFF\xD8\xFF\xE0"}}), kOk, kFmtJpeg},
        {"dcx", with_head({{0, "\xB1\x68\xDE\x3A"}}), kOk, kFmtDcx},
        {"pcx", with_head({{0, std::string("\x0A\x05\x01", 3)}}), kOk, kFmtPcx},
        {"compound", compound, kOk, 8},
        {"compound 18", compound18, kOk, 18},
        {"gif87a", with_head({{0, "GIF87a"}}), kOk, kFmtGif},
        {"tiff ii", with_head({{0, "II*"}}), kOk, kFmtTiff},
        {"tiff mm", with_head({{0, "MM"}}), kOk, kFmtTiff},
        {"structured field", zfield, kOk, 13},
        {"bit fax", with_head({{0, "BIT  FAX"}}), kOk, 15},
        {"winf", with_head({{0, "WINF"}}), kOk, 14},
        {"qlii", with_head({{0, "QLIIFA"}}), kOk, 17},
        {"bare structured field", bare, kOk, 7},
        {"flic", flic, kOk, 19},
        {"pdf", with_head({{0, "%PDF-1.4"}}), kOk, 10},
        {"avi", with_head({{0, "RIFF"}, {8, "AVI "}}), kOk, 20},
        {"quicktime", with_head({{4, "moov"}}), kOk, 21},
        {"targa", targa, kOk, kFmtTarga},
        {"mpeg is not targa", mpeg, kUnrecognised, -1},
        {"text", with_head({{0, "hello"}}), kUnrecognised, -1},
        {"40 bytes", with_head({{0, "GIF87a"}}, 40), kUnrecognised, -1},
        {"49 bytes", with_head({{0, "GIF87a"}}, 49), kUnrecognised, -1},
        {"50 bytes", with_head({{0, "GIF87a"}}, 50), kOk, kFmtGif},
    };
    for (const Case& c : cases) {
        ImageStream s;
        EXPECT_EQ(open_bytes(c.bytes.data(), c.bytes.size(), s), c.status) << c.name;
        // Rows that expect a failure carry -1 as their format, which is not compared.
        if (c.status == kOk) {
            EXPECT_EQ(s.format, c.format) << c.name;
        }
    }
}

TEST(Recognise, DcxPagesAreTheNonZeroOffsets) {
    Buf b = with_head({{0, "\xB1\x68\xDE\x3A"}}, 300);
    // Three little-endian offsets of 256, at 4, 8 and 12, which lie inside the 300 bytes.
    for (int i = 0; i < 3; ++i)
        std::memcpy(b.data() + 4 + 4 * i, "\x00\x01\x00\x00", 4);
    // The zero ends the list. Without it the filler 0x20202020 would stand here as a fourth
    // non-zero offset.
    std::memset(b.data() + 16, 0, 4);
    ImageStream s;
    ASSERT_EQ(open_bytes(b.data(), b.size(), s), kOk);
    EXPECT_EQ(s.page_count, 3u);
    ImageRecord im;
    // Pages count from 0, so 3 is the first one out of range.
    EXPECT_EQ(read(s, im, 3), kPageOutOfRange);
    EXPECT_EQ(im.pixels, nullptr);
}

TEST(Stream, RecognisedFormatsWithoutADecoderAnswerUnsupported) {
    for (const Buf& b : {with_head({{0, "%PDF-1.4"}}), with_head({{0, "MMOR"}}),
                         with_head({{0, "RIFF"}, {8, "AVI "}})}) {
        ImageStream s;
        ASSERT_EQ(open_bytes(b.data(), b.size(), s), kOk);
        ImageRecord im;
        EXPECT_EQ(read(s, im), kUnsupported);
        // The failed read must leave no buffer behind in the record, hence nothing to free.
        EXPECT_EQ(image_free(im), 0);
    }
}

TEST(Stream, ReadingAClosedStreamIsAnInvalidArgument) {
    // A default-constructed stream that was not opened serves as the closed one.
    ImageStream s;
    ImageRecord im;
    EXPECT_EQ(read(s, im), kBadArgument);
    EXPECT_EQ(open(test::temp_file("does_not_exist.bmp"), s), kCannotOpen);
}

} // namespace
} // namespace orv::img
