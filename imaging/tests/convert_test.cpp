// Depth changes, mirror, flip, quarter turns and the transcoder's rules.
#include "imaging/convert.h"
#include "imaging/pixels.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::img {
namespace {

TEST(DepthChange, ViewerTable) {
    // Going up from 16 bits, the high bits of a channel fill its new low bits: red 26 in 0xD6B9
    // becomes 26 * 8 + 26 / 4 = 214 (0xD6), and 31 becomes 255. Going down to 8 bits, the index
    // holds three bits of red, three of green and two of blue: green 32 of 63 keeps 4, which gives
    // index 0x10, and its palette entry has green 4 * 255 / 7, rounded to 0x92.
    struct Case {
        const char* name;
        int from, to;
        uint32_t in;
        uint32_t out;         // pixel value at the new depth
        int pal_index = -1;   // palette entry to check at the new depth
        uint32_t pal_bgr = 0; // its blue | green << 8 | red << 16
    } cases[] = {
        {"16 to 24 red", 16, 24, 0xF800, 0xFF0000},
        {"16 to 24 white", 16, 24, 0xFFFF, 0xFFFFFF},
        {"16 to 24 blue", 16, 24, 0x001F, 0x0000FF},
        {"16 to 24 grey", 16, 24, 0xD6B9, 0xD6D7CE},
        {"16 to 24 darkest red", 16, 24, 0x0800, 0x080000},
        {"16 to 8 white", 16, 8, 0xFFFF, 255, 255, 0xFFFFFF},
        {"16 to 8 red", 16, 8, 0xF800, 0xE0, 0xE0, 0xFF0000},
        {"16 to 8 mid green", 16, 8, 0x0400, 0x10, 0x10, 0x009200},
        {"8 to 16 via palette", 8, 16, 7, 0xFFE2},
        {"8 to 24 via palette", 8, 24, 7, 0xFFFF10},
        {"4 to 24 via palette", 4, 24, 7, 0xFFFF10},
        {"8 to 4 grey", 8, 4, 7, 12, 12, 0xCCCCCC},
        {"24 to 8 three-three-two", 24, 8, 0xFF0000, 0xE0},
    };
    for (const Case& c : cases) {
        ImageHolder im;
        test::make_raw(im.image, 3, 2, c.from);
        // The pixel is the last one of the second row, so a wrong row size after the change would
        // show up as well as a wrong colour.
        set_pixel(im.image.pixels + im.image.row_bytes, 2, c.from, c.in);
        if (im.image.palette) {
            // entry 7: blue 0x10, green 0xFF, red 0xFF
            im.image.palette[21] = 0x10, im.image.palette[22] = 0xFF, im.image.palette[23] = 0xFF;
        }
        ASSERT_EQ(operation(im.image, kOpDepth, c.to), kOk) << c.name;
        EXPECT_EQ(im.image.depth, c.to) << c.name;
        EXPECT_EQ(im.image.row_bytes, aligned_row_bytes(3, c.to)) << c.name;
        EXPECT_EQ(im.image.ownership, kOwned) << c.name;
        EXPECT_EQ(get_pixel(im.image.pixels + im.image.row_bytes, 2, c.to), c.out) << c.name;
        // Above 8 bits pixels hold their own colour, so a palette left over from the old depth
        // must be gone.
        if (c.to > 8) {
            EXPECT_EQ(im.image.palette, nullptr) << c.name;
        }
        if (c.pal_index >= 0) {
            ASSERT_NE(im.image.palette, nullptr) << c.name;
            // A palette entry is three bytes, blue first, so it can be read like a 24-bit pixel.
            EXPECT_EQ(get_pixel(im.image.palette, c.pal_index, 24), c.pal_bgr) << c.name;
        }
    }
}

TEST(DepthChange, FourToEightIsGreyAndFollowsTheBitSense) {
    // The two pixels of 0x2F are 2 and 15, which scale by 17 to 34 and 255. A first palette entry
    // with non-zero blue means that index 0 is the bright end, so the results are inverted to 221
    // and 0.
    for (uint8_t first_blue : {uint8_t(0), uint8_t(255)}) {
        ImageHolder im;
        test::make_raw(im.image, 2, 1, 4);
        im.image.pixels[0] = 0x2F;
        im.image.palette[0] = first_blue;
        ASSERT_EQ(operation(im.image, kOpDepth, 8), kOk);
        EXPECT_EQ(im.image.pixels[0], first_blue ? 255 - 34 : 34);
        EXPECT_EQ(im.image.pixels[1], first_blue ? 0 : 255);
    }
}

TEST(DepthChange, RefusesCodedPicturesAndUnknownChanges) {
    ImageHolder im;
    // The same record serves for the four calls, so a refused operation must leave it usable for
    // the next.
    test::make_raw(im.image, 2, 2, 24);
    EXPECT_EQ(operation(im.image, kOpDepth, 1), kBadArgument);
    EXPECT_EQ(operation(im.image, kOpDepth, 8, 2), kBadArgument);
    EXPECT_EQ(operation(im.image, 3), kBadArgument);
    im.image.coding = kLzwGif;
    EXPECT_EQ(operation(im.image, kOpDepth, 16), kBadArgument);
}

// A 3 x 2 picture with distinct values, at every depth the operations take.
void numbered(ImageRecord& im, int depth) {
    test::make_raw(im, 3, 2, depth);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            set_pixel(im.pixels + y * im.row_bytes, x, depth,
                      depth == 1 ? (x + y) & 1 : uint32_t(1 + x + 3 * y));
}

// y counts stored rows, so it matches the display row only in a top-first record.
uint32_t at(const ImageRecord& im, int x, int y) {
    return get_pixel(im.pixels + size_t(y) * im.row_bytes, x, im.depth);
}

TEST(Operations, MirrorFlipAndQuarterTurnsAtEveryDepth) {
    for (int depth : {1, 4, 8, 16, 24}) {
        ImageHolder ref, im;
        numbered(ref.image, depth);
        numbered(im.image, depth);
        ASSERT_EQ(operation(im.image, kOpMirror), kOk);
        EXPECT_EQ(at(im.image, 0, 0), at(ref.image, 2, 0)) << depth;
        EXPECT_EQ(at(im.image, 2, 1), at(ref.image, 0, 1)) << depth;
        // Mirroring again undoes the first mirror, so the flip is tested from the original
        // picture; the second flip does the same for the turn.
        ASSERT_EQ(operation(im.image, kOpMirror), kOk);
        ASSERT_EQ(operation(im.image, kOpFlip), kOk);
        EXPECT_EQ(at(im.image, 1, 0), at(ref.image, 1, 1)) << depth;
        ASSERT_EQ(operation(im.image, kOpFlip), kOk);
        // Turned right, the rows 1 2 3 and 4 5 6 become 4 1, 5 2 and 6 3. Width and height change
        // places, and the 3 from the top right ends at the bottom right.
        ASSERT_EQ(operation(im.image, kOpRotateRight), kOk);
        ASSERT_EQ(im.image.width, 2);
        ASSERT_EQ(im.image.height, 3);
        EXPECT_EQ(at(im.image, 0, 0), at(ref.image, 0, 1))
            << depth; // bottom-left comes to the top-left
        EXPECT_EQ(at(im.image, 1, 2), at(ref.image, 2, 0)) << depth;
        // Turning back must restore the size and all six pixels, which also covers positions the
        // spot checks above do not look at.
        ASSERT_EQ(operation(im.image, kOpRotateLeft), kOk);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(at(im.image, x, y), at(ref.image, x, y)) << depth;
    }
}

TEST(Operations, BorrowedPixelsAreCopiedBeforeChanging) {
    // Each row holds two pixels and two padding bytes, so mirroring must swap within the width and
    // not across the whole four bytes.
    uint8_t file_bytes[8] = {1, 2, 0, 0, 3, 4, 0, 0};
    ImageRecord im;
    im.width = 2, im.height = 2, im.depth = 8, im.row_bytes = 4, im.data_size = 8;
    im.pixels = file_bytes, im.ownership = kBorrowed, im.row_order = kTopFirst;
    ASSERT_EQ(operation(im, kOpMirror), kOk);
    EXPECT_EQ(file_bytes[0], 1);
    EXPECT_EQ(im.ownership, kOwned);
    EXPECT_EQ(im.pixels[0], 2);
    // The operation replaced the borrowed array with an allocated copy, and a plain ImageRecord is
    // released by hand here.
    image_free(im);
}

TEST(Transcode, RulesOfCodings) {
    ImageHolder src;
    test::make_raw(src.image, 4, 4, 8);
    // A PNG source is refused even when the target is PNG too, so equal codings are no shortcut. A
    // JPEG target takes 8 bits but not 4 or 16.
    struct Case {
        const char* name;
        uint8_t source_coding, target_coding;
        int depth;
        int status;
    } cases[] = {
        {"raw copy", kRaw, kRaw, 8, kOk},
        {"png is rejected", kPngFile, kRaw, 8, kBadArgument},
        {"png to png is rejected", kPngFile, kPngFile, 8, kBadArgument},
        {"pcx runs are not a target", kRaw, kPcxRuns, 8, kBadArgument},
        {"jpeg of 16 bits", kRaw, kJpegJfif, 16, kBadArgument},
        {"jpeg of 4 bits", kRaw, kJpegJfif, 4, kBadArgument},
        {"jpeg of 8 bits", kRaw, kJpegJfif, 8, kOk},
        {"motion jpeg of 8 bits", kRaw, kJpegAvi, 8, kOk},
    };
    for (const Case& c : cases) {
        src.image.coding = c.source_coding;
        // Only the labels of the record change between cases; the 4 x 4 buffer of 8-bit pixels
        // stays the same.
        src.image.depth = int8_t(c.depth);
        ImageHolder dst;
        dst.image.coding = c.target_coding;
        EXPECT_EQ(transcode(src.image, dst.image), c.status) << c.name;
        if (c.status != kOk) {
            // A refused call must not leave a buffer in the target record.
            EXPECT_EQ(dst.image.pixels, nullptr) << c.name;
        } else {
            EXPECT_EQ(dst.image.coding, c.target_coding) << c.name;
        }
    }
}

TEST(Transcode, LzwAndMotionJpegCodingsRoundTrip) {
    for (int depth : {1, 4, 8, 16, 24})
        for (uint8_t coding : {kLzwTiff, kLzwGif}) {
            // GIF pixels are palette indices of at most 8 bits, so the deeper pictures go through
            // the TIFF coding alone.
            if (coding == kLzwGif && depth > 8) continue;
            ImageHolder src, coded, back;
            numbered(src.image, depth);
            // Changing just the label turns the picture upside down on display without moving a
            // byte. The decoded copy is top first, so its row y must equal stored row 1 - y of the
            // source.
            src.image.row_order = kBottomFirst; // coded data is always in display order
            coded.image.coding = coding;
            ASSERT_EQ(transcode(src.image, coded.image), kOk) << depth;
            back.image.coding = kRaw;
            ASSERT_EQ(transcode(coded.image, back.image), kOk) << depth;
            EXPECT_TRUE(back.image.top_first());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 3; ++x)
                    EXPECT_EQ(at(back.image, x, y), at(src.image, x, 1 - y)) << depth;
        }
    ImageHolder src, coded, back;
    test::make_raw(src.image, 16, 16, 24);
    std::memset(src.image.pixels, 0x80, src.image.data_size);
    coded.image.coding = kJpegAvi;
    ASSERT_EQ(transcode(src.image, coded.image, 1), kOk);
    // In a JPEG file the start marker, the first segment's marker and its length take two bytes
    // each, so that segment's identifier begins at byte 6.
    EXPECT_EQ(std::memcmp(coded.image.pixels + 6, "AVI1", 4), 0);
    back.image.coding = kRaw;
    ASSERT_EQ(transcode(coded.image, back.image), kOk);
    // JPEG is lossy, so even a picture of one flat colour is compared with a tolerance of 2.
    EXPECT_NEAR(back.image.pixels[0], 0x80, 2);
}

TEST(Transcode, RawSourceThatDoesNotHoldItsRowsIsRefused) {
    ImageHolder src;
    test::make_raw(src.image, 4, 4, 24);
    // Four rows of 12 bytes need 48, so 47 is one byte short.
    src.image.data_size -= 1;
    ImageHolder dst;
    EXPECT_EQ(transcode(src.image, dst.image), kBadArgument);
    // The size is restored first so that the second refusal can only come from the row size: 4
    // bytes cannot hold four 24-bit pixels, although the rows would fit in the data.
    src.image.data_size += 1;
    src.image.row_bytes = 4;
    EXPECT_EQ(transcode(src.image, dst.image), kBadArgument);
}

} // namespace
} // namespace orv::img
