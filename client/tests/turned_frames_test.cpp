// The frame store's conversions of 2- and 4-bit frame pictures into the 4-bit shown picture:
// turned frame buffers and the straight conversions.
#include "client/turned_frames.h"

#include <gtest/gtest.h>

#include <vector>

using namespace orv::client;
using orv::link::FrameRegion;

namespace {

// A reference of `rows` rows of `cols` pixels at bpp, pixel value from f(row, col).
template <class F> std::vector<uint8_t> make_ref(int rows, int cols, int bpp, F f) {
    const size_t stride = packed_row_bytes(cols, bpp);
    std::vector<uint8_t> ref(stride * rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const int per = 8 / bpp, shift = 8 - bpp * (c % per + 1);
            ref[r * stride + c / per] |= uint8_t((f(r, c) & ((1 << bpp) - 1)) << shift);
        }
    return ref;
}

int bitmap_pixel(const std::vector<uint8_t>& bmp, size_t stride, int x, int y) {
    uint8_t b = bmp[y * stride + x / 2];
    return (x & 1) ? (b & 15) : (b >> 4);
}

int value(int r, int c) {
    return (r * 7 + c * 3) % 16;
}

} // namespace

struct TurnCase {
    int bpp;
    uint32_t rotation;
};

class TurnedConversion : public ::testing::TestWithParam<TurnCase> {};

// A 6 x 10 screen (as reported) whose frame buffer holds 6 rows of 10 pixels.
TEST_P(TurnedConversion, EveryBitmapPixelTakesItsFramePixel) {
    const auto [bpp, rot] = GetParam();
    const int w = 6, h = 10, mask = (1 << bpp) - 1;
    auto ref = make_ref(w, h, bpp, value);
    const size_t stride = dib_row_bytes(w, 4);
    std::vector<uint8_t> bmp(stride * h, 0xAA);
    Picture4 dst{bmp.data(), stride, w, h};
    const FrameRegion done = convert_turned(
        ref.data(), bpp, rot, FrameRegion{0, 0, uint16_t(h - 1), uint16_t(w - 1)}, dst);
    EXPECT_EQ(done.left, 0);
    EXPECT_EQ(done.top, 0);
    EXPECT_EQ(done.right, w - 1);
    EXPECT_EQ(done.bottom, h - 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // 2-bit buffers at 270 lie like 4-bit ones at 90.
            const bool upward = rot == 90 || bpp == 2;
            int want = upward ? value(x, h - 1 - y) : value(w - 1 - x, y);
            EXPECT_EQ(bitmap_pixel(bmp, stride, x, y), want & mask) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(Depths, TurnedConversion,
                         ::testing::Values(TurnCase{4, 90}, TurnCase{4, 270}, TurnCase{2, 270},
                                           TurnCase{2, 90}));

TEST(TurnedConversion, PartialRegionTouchesOnlyItsPixels) {
    const int w = 6, h = 10;
    auto ref = make_ref(w, h, 4, value);
    const size_t stride = dib_row_bytes(w, 4);
    std::vector<uint8_t> bmp(stride * h, 0);
    Picture4 dst{bmp.data(), stride, w, h};
    const FrameRegion done = convert_turned(ref.data(), 4, 90, FrameRegion{2, 1, 3, 1}, dst);
    EXPECT_EQ(done.left, 1);
    EXPECT_EQ(done.right, 1);
    EXPECT_EQ(done.top, 6);
    EXPECT_EQ(done.bottom, 7);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = x == 1 && (y == 6 || y == 7);
            EXPECT_EQ(bitmap_pixel(bmp, stride, x, y), inside ? value(1, h - 1 - y) : 0);
        }
}

TEST(StraightConversion, TwoBitValuesBecomeFourBitValues) {
    const int w = 9, h = 3; // odd width: DIB rows are padded
    auto ref = make_ref(h, w, 2, value);
    const size_t stride = dib_row_bytes(w, 4);
    std::vector<uint8_t> bmp(stride * h, 0xFF);
    copy_rows_to_4bit(ref.data(), 2, FrameRegion{0, 0, uint16_t(w - 1), uint16_t(h - 1)},
                      Picture4{bmp.data(), stride, w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(bitmap_pixel(bmp, stride, x, y), value(y, x) & 3);
}

TEST(StraightConversion, FourBitRowsAreCopiedAndOutsideRowsKept) {
    const int w = 8, h = 4;
    auto ref = make_ref(h, w, 4, value);
    const size_t stride = dib_row_bytes(w, 4);
    std::vector<uint8_t> bmp(stride * h, 0);
    copy_rows_to_4bit(ref.data(), 4, FrameRegion{0, 1, 7, 9}, Picture4{bmp.data(), stride, w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(bitmap_pixel(bmp, stride, x, y), y == 0 ? 0 : value(y, x));
}
