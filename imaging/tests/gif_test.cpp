// GIF writer golden bytes and sub-blocks, the reader's first image, and round trips through the
// shared LZW coder at every depth.
#include "imaging/convert.h"
#include "imaging/pixels.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orv::img {
namespace {

using test::Buf;

// Codes small computed pictures into GIF files, compares bytes at fixed offsets and reads files
// back, whole or damaged. Pictures start raw; gif_of first codes one to LZW data with transcode
// and then writes that, since the writer refuses raw pixels. The offsets below add up from the
// layout: 13 header bytes, 3 << depth palette bytes, a 37-byte extension, an optional comment, a
// 10-byte image descriptor, the code size byte and the sub-blocks. The damage cases cut or patch a
// good file at such sums, so a layout change moves them too.
void pattern(ImageRecord& im, int w, int h, int depth) {
    test::make_raw(im, w, h, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            set_pixel(im.pixels + y * im.row_bytes, x, depth,
                      uint32_t((x * 3 + y * 5 + x * y) % (1 << depth)));
    // Fills 768 bytes whatever the depth. Values wrap at 256: entry 0 is 0, 7, 14, and byte 37 is
    // 259 - 256 = 3.
    if (im.palette)
        for (int i = 0; i < 768; ++i)
            im.palette[i] = uint8_t(i * 7);
}

Buf gif_of(const ImageRecord& im, int& status) {
    ImageHolder coded;
    coded.image.coding = kLzwGif;
    status = transcode(im, coded.image);
    // The buffer is empty when coding fails, so callers check the status before they index it.
    if (status != kOk) return {};
    return test::write_bytes(coded.image, kFmtGif, status);
}

TEST(GifWriter, FourBitGoldenLayout) {
    ImageHolder im;
    pattern(im.image, 5, 3, 4);
    std::strcpy(im.image.comment, "hi");
    int st = 0;
    const Buf f = gif_of(im.image, st);
    ASSERT_EQ(st, kOk);
    // 0x83 announces a global palette (top bit) of 2 to the power 3 + 1 = 16 entries.
    EXPECT_EQ(Buf(f.begin(), f.begin() + 13),
              Buf({'G', 'I', 'F', '8', '7', 'a', 5, 0, 3, 0, 0x83, 0, 0}));
    // The picture keeps blue first and the file red first: entry 0, held as 0, 7, 14, is written
    // as 14, 7, 0.
    EXPECT_EQ(Buf(f.begin() + 13, f.begin() + 16),
              Buf({im.image.palette[2], im.image.palette[1], im.image.palette[0]}));
    size_t at = 13 + 48;
    EXPECT_EQ(Buf(f.begin() + long(at), f.begin() + long(at) + 3), Buf({0x21, 0xFF, 33}));
    EXPECT_EQ(std::string(f.begin() + long(at) + 3, f.begin() + long(at) + 36),
              "KRT - Kestrel Raster Toolbox 1.00");
    at += 37;
    EXPECT_EQ(Buf(f.begin() + long(at), f.begin() + long(at) + 7),
              Buf({0x21, 0xFE, 2, 'h', 'i', 0, ','}));
    // Moves 6 and not 7, because the comma just seen opens the image descriptor compared next.
    at += 6;
    EXPECT_EQ(Buf(f.begin() + long(at), f.begin() + long(at) + 11),
              Buf({',', 0, 0, 0, 0, 5, 0, 3, 0, 3, 4}));
    at += 11;
    const uint8_t first_block_len = f[at];
    EXPECT_EQ(f[at + 1] & 0x1F, 16); // the clear code 16 in the first 5 bits
    EXPECT_EQ(f[at + 1 + first_block_len], 0);
    EXPECT_EQ(f.back(), ';');
}

TEST(GifWriter, SubBlocksOfAtMost255Bytes) {
    for (size_t coded : {254u, 255u, 256u, 510u, 511u}) {
        ImageHolder im;
        test::make_raw(im.image, 4, 4, 8);
        // The two lead bytes stay out of the file: the sub-blocks below must add up to coded, not
        // coded + 2.
        Buf data(coded + 2, 0x55);
        data[0] = 0, data[1] = 9;
        free_bytes(im.image.pixels);
        im.image.pixels = alloc_bytes(data.size());
        std::memcpy(im.image.pixels, data.data(), data.size());
        im.image.data_size = uint32_t(data.size());
        im.image.coding = kLzwGif;
        int st = 0;
        const Buf f = test::write_bytes(im.image, kFmtGif, st);
        ASSERT_EQ(st, kOk);
        size_t at = 13 + 768 + 37 + 10;
        EXPECT_EQ(f[at++], 8) << coded;
        size_t total = 0;
        std::vector<int> sizes;
        // A zero length ends the chain. For 511 bytes the walk finds 255, 255 and 1.
        while (f[at] != 0) {
            sizes.push_back(f[at]);
            total += f[at];
            at += f[at] + 1u;
        }
        EXPECT_EQ(total, coded);
        for (size_t i = 0; i + 1 < sizes.size(); ++i)
            EXPECT_EQ(sizes[i], 255);
        if (coded == 255) {
            EXPECT_EQ(sizes, std::vector<int>({255}));
        }
    }
}

TEST(GifWriter, RefusesOtherCodingsAndDepths) {
    ImageHolder im;
    pattern(im.image, 4, 4, 8);
    int st = 0;
    EXPECT_TRUE(test::write_bytes(im.image, kFmtGif, st).empty());
    EXPECT_EQ(st, kBadArgument);
    ImageHolder deep, coded;
    pattern(deep.image, 4, 4, 16);
    coded.image.coding = kLzwGif;
    // A 16-bit picture already fails in the LZW coder, before a writer is involved.
    EXPECT_EQ(transcode(deep.image, coded.image), kBadArgument);
}

TEST(Gif, RoundTripAtEveryDepthAndOddWidth) {
    for (int depth : {1, 4, 8})
        for (int w : {1, 7, 33, 300}) {
            ImageHolder im;
            pattern(im.image, w, 9, depth);
            int st = 0;
            const Buf f = gif_of(im.image, st);
            ASSERT_EQ(st, kOk) << depth;
            ImageStream s;
            ImageHolder read_back, raw;
            ASSERT_EQ(test::read_bytes(f, s, read_back.image), kOk);
            EXPECT_EQ(read_back.image.depth, depth);
            raw.image.coding = kRaw;
            ASSERT_EQ(transcode(read_back.image, raw.image), kOk);
            // Compares pixel by pixel, so padding bits and differing row lengths do not count.
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(get_pixel(raw.image.pixels + y * raw.image.row_bytes, x, depth),
                              get_pixel(im.image.pixels + y * im.image.row_bytes, x, depth))
                        << depth << " " << w << " " << x << "," << y;
            if (depth > 1) {
                EXPECT_EQ(std::memcmp(raw.image.palette, im.image.palette, size_t(3) << depth), 0);
            }
        }
}

TEST(GifReader, DamagedFiles) {
    ImageHolder im;
    pattern(im.image, 16, 16, 8);
    int st = 0;
    const Buf good = gif_of(im.image, st);
    ASSERT_EQ(st, kOk);
    struct Case {
        const char* name;
        Buf file;
        int read_status, decode_status;
    } cases[] = {
        {"cut in the colour table", Buf(good.begin(), good.begin() + 400), kDamaged, 0},
        {"cut in the data", Buf(good.begin(), good.end() - 40), kDamaged, 0},
        {"no image",
         [&] {
             // Header and palette followed directly by the trailer; the zeros after it keep the
             // file from being merely short.
             Buf b(good.begin(), good.begin() + 13 + 768);
             b.push_back(';');
             b.resize(900, 0);
             return b;
         }(),
         kDamaged, 0},
        {"absurd size",
         [&] {
             Buf b = good;
             // The descriptor starts at 818 and its width field 5 bytes later, at 823, with the
             // height right behind.
             const size_t d = 13 + 768 + 37 + 5;
             b[d] = b[d + 1] = 0xFF, b[d + 2] = b[d + 3] = 0xFF;
             return b;
         }(),
         kDamaged, 0},
        {"large picture, little data",
         [&] {
             Buf b = good;
             const size_t d = 13 + 768 + 37 + 5;
             // Both sizes become 0x0FA0 = 4000, which the reader accepts; the lack of data shows
             // only in decoding.
             b[d] = b[d + 2] = 0xA0, b[d + 1] = b[d + 3] = 0x0F;
             return b;
         }(),
         kOk, kDamagedData},
        {"code size 12",
         [&] {
             Buf b = good;
             // LZW codes in GIF have at most 12 bits, and a code size of 12 would start them at
             // 13.
             b[13 + 768 + 37 + 10] = 12;
             return b;
         }(),
         kDamaged, 0},
    };
    for (const Case& c : cases) {
        ImageStream s;
        ImageHolder r, raw;
        ASSERT_EQ(test::read_bytes(c.file, s, r.image), c.read_status) << c.name;
        if (c.read_status != kOk) continue;
        raw.image.coding = kRaw;
        EXPECT_EQ(transcode(r.image, raw.image), c.decode_status) << c.name;
    }
}

} // namespace
} // namespace orv::img
