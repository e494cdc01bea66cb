// Scale-and-rotate: the rotation mapping at every depth, steps, origins, row order of the target
// and the averaging variant.
#include "imaging/pixels.h"
#include "imaging/scale.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::img {
namespace {

// Gives pixels values that depend on their position, so that a wrong mapping shows up as a wrong
// value. A 5 by 3 picture gets 1 to 15, which still fits 4 bits without repeats. Depth 1 has just
// two values and uses an irregular pattern instead.
void numbered(ImageRecord& im, int w, int h, int depth) {
    test::make_raw(im, w, h, depth);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t v =
                depth == 1 ? uint32_t((x * 7 + y * 3) % 5 < 2) : uint32_t(1 + x + w * y);
            set_pixel(im.pixels + y * im.row_bytes, x, depth, depth == 4 ? v & 15 : v);
        }
}

// Reads row y as it lies in memory and ignores row_order, so a test with a bottom-first source
// must convert the row itself.
uint32_t px(const ImageRecord& im, int x, int y) {
    return get_pixel(im.pixels + size_t(y) * im.row_bytes, x, im.depth);
}

// The target starts out as 0xEE bytes, so pixels that scale() did not write can be told apart.
// `rb` has to stay declared before `bytes`: members are initialised in declaration order, and the
// buffer size is computed from it.
struct Target {
    int w, h, depth, rb;
    std::vector<uint8_t> bytes;
    Target(int w_, int h_, int d)
        : w(w_), h(h_), depth(d), rb(aligned_row_bytes(w_, d)), bytes(size_t(rb * h_), 0xEE) {}
    uint32_t at(int x, int y) const { return get_pixel(bytes.data() + size_t(y) * rb, x, depth); }
};

TEST(Scale, RotationMappingAtEveryDepth) {
    for (int depth : {1, 4, 8, 16, 24})
        for (int rot : {0, 90, 180, 270}) {
            ImageHolder src;
            numbered(src.image, 5, 3, depth);
            // Quarter turns swap the sides, so the 5 by 3 source fills a 3 by 5 target.
            const bool turned = rot == 90 || rot == 270;
            Target t(turned ? 3 : 5, turned ? 5 : 3, depth);
            ScaleRequest q;
            q.target_width = t.w, q.target_height = t.h, q.rotation = rot;
            q.target_pixels = t.bytes.data();
            ASSERT_EQ(scale(src.image, q, 1), kOk);
            for (int r = 0; r < t.h; ++r)
                for (int c = 0; c < t.w; ++c) {
                    const int W = 5, H = 3;
                    // Starts from the unrotated mapping and replaces it for each turn. Target
                    // (0,0) takes source (0,2) at 90 degrees, (4,2) at 180 and (4,0) at 270. Above
                    // depth 1 those pixels hold 11, 15 and 5.
                    int col = c, row = r;
                    if (rot == 90) col = r, row = H - 1 - c;
                    if (rot == 180) col = W - 1 - c, row = H - 1 - r;
                    if (rot == 270) col = W - 1 - r, row = c;
                    EXPECT_EQ(t.at(c, r), px(src.image, col, row))
                        << depth << " " << rot << " " << c << "," << r;
                }
        }
}

// Larger pictures take the tiled quarter-turn path: check it pixel by pixel against the
// mapping, with origins, partial blocks at the right or at the bottom, both target orders and
// both source orders.
TEST(Scale, TiledQuarterTurnsMatchTheMapping) {
    struct Size {
        int w, h;
    };
    for (Size size : {Size{53, 37}, Size{50, 43}})
        for (int depth : {8, 16, 24})
            for (int rot : {90, 270})
                for (int top_down : {0, 1})
                    for (bool bottom_up_source : {false, true}) {
                        const int W = size.w, H = size.h, X = 3, Y = 5;
                        ImageHolder src;
                        numbered(src.image, W, H, depth);
                        // Replaces the numbering with bytes that do not simply repeat every 256:
                        // byte 0 becomes 0 and byte 256 becomes 1. Without the i / 251 term both
                        // would be 0, and a block fetched from 256 bytes away could pass.
                        for (uint32_t i = 0; i < src.image.data_size; ++i)
                            src.image.pixels[i] = uint8_t(i * 7 + i / 251);
                        // Only the flag changes and the bytes stay where they are, so the same
                        // memory now describes the picture upside down.
                        if (bottom_up_source) src.image.row_order = kBottomFirst;
                        // The origins count in the turned picture, whose width is H and height is
                        // W. For 53 by 37 this leaves a target of 34 by 48.
                        const int tw = H - X, th = W - Y;
                        Target t(tw, th, depth);
                        ScaleRequest q;
                        q.x_origin = X, q.y_origin = Y, q.rotation = rot;
                        q.target_width = tw, q.target_height = th, q.target_pixels = t.bytes.data();
                        ASSERT_EQ(scale(src.image, q, top_down), kOk);
                        for (int r = 0; r < th; ++r)
                            for (int c = 0; c < tw; ++c) {
                                // (u, v) is the position in the turned picture. At 90 degrees and
                                // 53 by 37, target (0,0) gives u = 3 and v = 5, so source column 5
                                // and row 37 - 1 - 3 = 33. With a bottom-first source that row is
                                // stored as row 36 - 33 = 3.
                                const int u = X + c, v = Y + r;
                                const int col = rot == 90 ? v : W - 1 - v,
                                          row = rot == 90 ? H - 1 - u : u;
                                const int stored = bottom_up_source ? H - 1 - row : row;
                                // Without top_down, target row r is stored at th - 1 - r. ASSERT
                                // stops at the first mismatch instead of reporting thousands of
                                // pixels.
                                ASSERT_EQ(t.at(c, top_down ? r : th - 1 - r),
                                          px(src.image, col, stored))
                                    << depth << " " << rot << " " << top_down << " " << c << ","
                                    << r;
                            }
                    }
}

TEST(Scale, ThreeByTwoTurnedIntoTwoByThree) {
    ImageHolder src;
    numbered(src.image, 3, 2, 8);
    Target t(2, 3, 8);
    ScaleRequest q;
    q.target_width = 2, q.target_height = 3, q.rotation = 90, q.target_pixels = t.bytes.data();
    ASSERT_EQ(scale(src.image, q, 1), kOk);
    // The top left of the turned picture comes from the bottom left of the source, here the value
    // 1 + 0 + 3 * 1 = 4.
    EXPECT_EQ(t.at(0, 0), px(src.image, 0, 1));
}

TEST(Scale, StepsOriginsAndBottomUpTargets) {
    ImageHolder src;
    numbered(src.image, 8, 8, 16);
    Target t(3, 3, 16);
    ScaleRequest q;
    // Steps are in 256ths of a source pixel: 512 moves two columns per target column, 384 one and
    // a half rows per target row. Fractions are dropped, so target row 1 at 2 + 1.5 reads source
    // row 3.
    q.x_origin = 1, q.y_origin = 2, q.x_step = 512, q.y_step = 384;
    q.target_width = 3, q.target_height = 3, q.target_pixels = t.bytes.data();
    ASSERT_EQ(scale(src.image, q, 0), kOk);
    // bottom-up: target row 0 is stored last
    EXPECT_EQ(t.at(0, 2), px(src.image, 1, 2));
    EXPECT_EQ(t.at(2, 2), px(src.image, 5, 2));
    EXPECT_EQ(t.at(1, 1), px(src.image, 3, 3)); // row 1: 2 + 384 / 256 = 3
    EXPECT_EQ(t.at(2, 0), px(src.image, 5, 5)); // row 2: 2 + 768 / 256 = 5
}

TEST(Scale, ColumnsBeyondTheSourceAreLeftAlone) {
    ImageHolder src;
    numbered(src.image, 4, 2, 8);
    Target t(8, 4, 8);
    ScaleRequest q;
    // From column 2 the source has two columns left, and it has two rows in total. Only the top
    // left 2 by 2 of the target is written, and the rest must keep the 0xEE fill.
    q.x_origin = 2, q.target_width = 8, q.target_height = 4, q.target_pixels = t.bytes.data();
    ASSERT_EQ(scale(src.image, q, 1), kOk);
    EXPECT_EQ(t.at(1, 1), px(src.image, 3, 1));
    EXPECT_EQ(t.at(2, 1), 0xEEu);
    EXPECT_EQ(t.at(0, 2), 0xEEu);
}

TEST(Scale, BoxAveragingOfSixteenBitPictures) {
    ImageHolder src;
    test::make_raw(src.image, 4, 4, 16);
    // Fills the top left 2 by 2 block, the first row red and the second black. With steps of 512
    // that block is what target pixel (0,0) covers: (31 + 31 + 0 + 0) / 4 = 15.5, stored as 15.
    for (int i = 0; i < 4; ++i)
        set_pixel(src.image.pixels + (i / 2) * src.image.row_bytes, i % 2, 16,
                  i < 2 ? 0xF800 : 0x0000);
    Target t(2, 2, 16);
    ScaleRequest q;
    q.x_step = q.y_step = 512, q.flags = kScaleAverage;
    q.target_width = 2, q.target_height = 2, q.target_pixels = t.bytes.data();
    ASSERT_EQ(scale(src.image, q, 1), kOk);
    EXPECT_EQ(t.at(0, 0), 15u << 11); // red 31 and 0 averaged
    // The same request without averaging takes just the block's first pixel, which is full red.
    q.flags = 0;
    ASSERT_EQ(scale(src.image, q, 1), kOk);
    EXPECT_EQ(t.at(0, 0), 0xF800u);
}

TEST(Scale, BadRequests) {
    ImageHolder src;
    numbered(src.image, 4, 4, 8);
    std::vector<uint8_t> buf(64);
    // The valid base request. Each case copies it and spoils one field, so a rejection can only
    // come from that field.
    ScaleRequest good;
    good.target_width = good.target_height = 4, good.target_pixels = buf.data();
    struct Case {
        const char* name;
        ScaleRequest q;
    } cases[] = {
        {"step below 32",
         [&] {
             auto q = good;
             q.x_step = 31;
             return q;
         }()},
        {"null target",
         [&] {
             auto q = good;
             q.target_pixels = nullptr;
             return q;
         }()},
        {"zero width",
         [&] {
             auto q = good;
             q.target_width = 0;
             return q;
         }()},
        {"rotation 45",
         [&] {
             auto q = good;
             q.rotation = 45;
             return q;
         }()},
        {"negative origin",
         [&] {
             auto q = good;
             q.x_origin = -1;
             return q;
         }()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scale(src.image, c.q, 1), kBadArgument) << c.name;
    // 32 is the smallest step accepted, next to the 31 rejected above.
    ScaleRequest ok = good;
    ok.x_step = 32;
    EXPECT_EQ(scale(src.image, ok, 1), kOk);
    // The request is still the good one, so it is the source's depth of 2 that must be refused
    // here.
    src.image.depth = 2;
    EXPECT_EQ(scale(src.image, good, 1), kBadArgument);
}

} // namespace
} // namespace orv::img
