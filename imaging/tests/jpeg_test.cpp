// The JPEG encoder's stream layout (golden header bytes), byte stuffing, and the writer's rules.
#include "imaging/convert.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <random>

namespace orv::img {
namespace {

using test::Buf;

// Codes raw pictures to baseline JPEG streams with transcode and checks the result: headers byte
// by byte, whole streams by hash, the stuffing of entropy data, and what the file writer accepts.
// encode returns the coded stream, or an empty buffer on failure, and find_marker locates segments
// further in. In the quality parameter the low two bits choose the level, each step doubling the
// quantisers, and adding 4 asks for subsampling, so 7 is level 3 subsampled.
Buf encode(const ImageRecord& im, int parameter, uint8_t coding = kJpegJfif) {
    ImageHolder out;
    out.image.coding = coding;
    if (transcode(im, out.image, parameter) != kOk) return {};
    return Buf(out.image.pixels, out.image.pixels + out.image.data_size);
}

// Returns the first match of the two bytes, or b.size() when there is none, so callers compare the
// result with the size before indexing.
size_t find_marker(const Buf& b, uint8_t marker) {
    for (size_t i = 0; i + 1 < b.size(); ++i)
        if (b[i] == 0xFF && b[i + 1] == marker) return i;
    return b.size();
}

// A given seed makes mt19937 yield the same numbers everywhere, so failures repeat. Row padding is
// filled as well.
void noise(ImageRecord& im, int w, int h, int depth, unsigned seed) {
    test::make_raw(im, w, h, depth);
    std::mt19937 rng(seed);
    for (uint32_t i = 0; i < im.data_size; ++i)
        im.pixels[i] = uint8_t(rng());
}

TEST(JpegEncoder, HeaderGoldenBytesAtQualityOneWithoutSubsampling) {
    ImageHolder im;
    noise(im.image, 16, 8, 24, 1);
    // The two densities differ so that swapping them would show in the header.
    im.image.x_density = 96, im.image.y_density = 72;
    const Buf f = encode(im.image, 1);
    // 20 bytes of start marker and JFIF segment, 134 of quantiser tables and 19 of frame header
    // must be there before they are indexed.
    ASSERT_GT(f.size(), 20u + 134 + 19);
    const Buf app0{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F',
                   0,    1,    1,    1,    0, 96, 0,   72,  0,   0};
    EXPECT_EQ(Buf(f.begin(), f.begin() + 20), app0);
    const Buf dqt{0xFF, 0xDB, 0, 132, 0, 8, 5, 6}; // 16/2, then zigzag entries 11/2 and 12/2
    EXPECT_EQ(Buf(f.begin() + 20, f.begin() + 28), dqt);
    // Behind marker and length (4 bytes) the first table takes 65: its id and 64 values.
    EXPECT_EQ(f[20 + 4 + 65], 1);     // second table id
    EXPECT_EQ(f[20 + 4 + 65 + 1], 8); // 17 / 2
    const size_t sof = find_marker(f, 0xC0);
    // Height 8 comes before width 16; then three components follow as id, sampling and quantiser
    // table.
    const Buf sof0{0xFF, 0xC0, 0, 17, 8, 0, 8, 0, 16, 3, 0, 0x11, 0, 1, 0x11, 1, 2, 0x11, 1};
    ASSERT_LT(sof, f.size());
    EXPECT_EQ(Buf(f.begin() + long(sof), f.begin() + long(sof) + 19), sof0);
    const size_t sos = find_marker(f, 0xDA);
    const Buf sos_head{0xFF, 0xDA, 0, 12, 3, 0, 0x00, 1, 0x11, 2, 0x11, 0, 63, 0};
    ASSERT_LT(sos, f.size());
    EXPECT_EQ(Buf(f.begin() + long(sos), f.begin() + long(sos) + 14), sos_head);
    EXPECT_EQ(Buf(f.end() - 2, f.end()), Buf({0xFF, 0xD9}));
}

TEST(JpegEncoder, QualityLevelsSubsamplingGreyAndMotionHeader) {
    struct Case {
        const char* name;
        int depth, parameter;
        uint8_t coding;
        uint8_t first_q, luma_sampling;
        int components;
    } cases[] = {
        {"level 0", 24, 0, kJpegJfif, 4, 0x11, 3},
        {"level 2", 24, 2, kJpegJfif, 16, 0x11, 3},
        {"level 3 subsampled", 24, 7, kJpegJfif, 32, 0x22, 3},
        {"grey ignores subsampling", 8, 5, kJpegJfif, 8, 0x11, 1},
        {"motion frame", 24, 1, kJpegAvi, 8, 0x11, 3},
    };
    for (const Case& c : cases) {
        ImageHolder im;
        noise(im.image, 9, 9, c.depth, 2);
        const Buf f = encode(im.image, c.parameter, c.coding);
        ASSERT_FALSE(f.empty()) << c.name;
        EXPECT_EQ(std::string(f.begin() + 6, f.begin() + 10),
                  c.coding == kJpegAvi ? "AVI1" : "JFIF")
            << c.name;
        // 20 + 2 + 2 + 1 = 25 is the first quantiser, which holds for both headers as they are
        // equally long.
        EXPECT_EQ(f[25], c.first_q) << c.name;
        const size_t sof = find_marker(f, 0xC0);
        ASSERT_LT(sof + 12, f.size()) << c.name;
        EXPECT_EQ(f[sof + 9], c.components) << c.name;
        EXPECT_EQ(f[sof + 11], c.luma_sampling) << c.name;
    }
}

// The whole stream of a colour picture, as a hash: the vector paths (colour conversion, DCT,
// quantization) must give exactly the bytes of the portable ones, which the build without SIMD
// checks against the same values. Widths leave partial vectors and partial blocks.
TEST(JpegEncoder, StreamsAreTheSameWithAndWithoutVectorPaths) {
    // 37 x 21 leaves 5 columns and 5 rows over in blocks of 8 and of 16, while 64 x 16 divides
    // evenly. Parameters 5 and 6 add subsampling.
    struct Case {
        int w, h, parameter;
        uint64_t hash;
    } cases[] = {
        {37, 21, 1, 17223201492936349106ull},
        {37, 21, 5, 6063001904611003288ull},
        {64, 16, 6, 7520489438191579183ull},
    };
    for (const Case& c : cases) {
        ImageHolder im;
        test::make_raw(im.image, c.w, c.h, 24);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint8_t* p = im.image.pixels + size_t(y) * im.image.row_bytes + 3 * size_t(x);
                // Each value wraps at 256, and the product binds before the xor: x = 2, y = 1
                // gives 15, 253 and 11 ^ 2 = 9.
                p[0] = uint8_t(x * 7 + y), p[1] = uint8_t(255 - x * y), p[2] = uint8_t(y * 11 ^ x);
            }
        const Buf f = encode(im.image, c.parameter);
        uint64_t h = 1469598103934665603ull; // FNV-1a
        for (uint8_t b : f)
            h = (h ^ b) * 1099511628211ull;
        EXPECT_EQ(h, c.hash) << c.w << "x" << c.h << " parameter " << c.parameter;
    }
}

TEST(JpegEncoder, EntropyDataIsStuffedAndBuffersGrow) {
    for (int sub : {0, 4}) {
        ImageHolder im;
        noise(im.image, 67, 35, 24, 3); // noise codes larger than the first buffer
        const Buf f = encode(im.image, sub);
        ASSERT_GT(f.size(), im.image.data_size / 3);
        const size_t sos = find_marker(f, 0xDA);
        // Starts behind the 14-byte scan header and ends before the end marker, whose 0xFF is
        // rightly not followed by 0.
        for (size_t i = sos + 14; i + 2 < f.size(); ++i)
            if (f[i] == 0xFF) {
                EXPECT_EQ(f[i + 1], 0) << i;
            }
        EXPECT_EQ(Buf(f.end() - 2, f.end()), Buf({0xFF, 0xD9}));
    }
}

TEST(JpegWriter, AcceptsOnlyJfifCodedPicturesAsTheFirstImage) {
    ImageHolder im;
    noise(im.image, 8, 8, 24, 4);
    ImageHolder coded;
    coded.image.coding = kJpegJfif;
    ASSERT_EQ(transcode(im.image, coded.image, 1), kOk);
    const auto path = test::temp_file("writer.jpg");
    ImageStream s;
    ASSERT_EQ(open_write(path, s, 0, kFmtJpeg), kOk);
    // The refusal must leave the stream usable, since the coded picture goes into the same one
    // next.
    EXPECT_EQ(write(s, im.image), kBadArgument);
    EXPECT_EQ(write(s, coded.image), kOk);
    EXPECT_EQ(write(s, coded.image), kBadArgument);
    close(s);
    // The file equals the coded data exactly, so the writer adds nothing and the two refused
    // writes left no bytes.
    EXPECT_EQ(test::slurp(path),
              Buf(coded.image.pixels, coded.image.pixels + coded.image.data_size));
    std::filesystem::remove(path);
}

} // namespace
} // namespace orv::img
