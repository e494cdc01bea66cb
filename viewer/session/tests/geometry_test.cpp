// Changed-rectangle marking, turned frame buffers and the straight 2-/4-bit conversions.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/session/screen_geometry.h"
#include "viewer/session/turned_frames.h"

using namespace orv::session;

struct MarkCase {
    uint32_t rotation;
    int scale, sx, sy, toolbar;
    WindowRect want;
};

class MarkRect : public ::testing::TestWithParam<MarkCase> {};

// Device 100 x 60, rectangle x 10..19, y 5..8.
TEST_P(MarkRect, TurnsScalesAndOffsets) {
    const MarkCase& c = GetParam();
    ViewPlacement v{100, 60, c.rotation, c.scale, c.sx, c.sy, c.toolbar};
    WindowRect r = mark_rect(DeviceRect{10, 5, 19, 8}, v);
    EXPECT_EQ(r.left, c.want.left);
    EXPECT_EQ(r.top, c.want.top);
    EXPECT_EQ(r.right, c.want.right);
    EXPECT_EQ(r.bottom, c.want.bottom);
}

INSTANTIATE_TEST_SUITE_P(Table, MarkRect,
                         ::testing::Values(
                             // rotation 0: L=10 R=19 T=5 B=8
                             MarkCase{0, 1, 0, 0, 0, {10, 5, 20, 9}},
                             MarkCase{0, 1, 0, 0, 28, {10, 33, 20, 37}},
                             // rotation 90: L = 60-1-8 = 51, R = 54, T = 10, B = 19
                             MarkCase{90, 1, 0, 0, 0, {51, 10, 55, 20}},
                             // rotation 180: L = 100-1-19 = 80, R = 89, T = 60-1-8 = 51, B = 54
                             MarkCase{180, 1, 0, 0, 0, {80, 51, 90, 55}},
                             // rotation 270: L = 5, R = 8, T = 100-1-19 = 80, B = 89
                             MarkCase{270, 1, 0, 0, 0, {5, 80, 9, 90}},
                             // scale 2 with a skin offset (30, 40) and a toolbar of 28: the last
                             // column and row are covered by all their window pixels.
                             MarkCase{0, 2, 30, 40, 28, {80, 118, 100, 126}},
                             MarkCase{90, 3, 0, 0, 0, {153, 30, 165, 60}}));

TEST(TurnedRect, MapsFrameRegionsOntoTheBitmap) {
    // Screen 240 x 320 as reported; the frame has 240 rows of 320 pixels.
    DeviceRect f{0, 0, 319, 239};
    DeviceRect a = turned_rect(f, 240, 320, 90);
    EXPECT_EQ(a.x1, 0);
    EXPECT_EQ(a.x2, 239);
    EXPECT_EQ(a.y1, 0);
    EXPECT_EQ(a.y2, 319);
    DeviceRect g{16, 2, 31, 3}; // pixels 16..31 of rows 2..3
    DeviceRect b = turned_rect(g, 240, 320, 90);
    EXPECT_EQ(b.x1, 2);
    EXPECT_EQ(b.x2, 3);
    EXPECT_EQ(b.y1, 320 - 1 - 31);
    EXPECT_EQ(b.y2, 303);
    DeviceRect c = turned_rect(g, 240, 320, 270);
    EXPECT_EQ(c.x1, 240 - 1 - 3);
    EXPECT_EQ(c.x2, 237);
    EXPECT_EQ(c.y1, 16);
    EXPECT_EQ(c.y2, 31);
}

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
    DeviceRect done = convert_turned(ref.data(), bpp, rot, DeviceRect{0, 0, h - 1, w - 1}, dst);
    EXPECT_EQ(done.x1, 0);
    EXPECT_EQ(done.y1, 0);
    EXPECT_EQ(done.x2, w - 1);
    EXPECT_EQ(done.y2, h - 1);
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
    DeviceRect done = convert_turned(ref.data(), 4, 90, DeviceRect{2, 1, 3, 1}, dst);
    EXPECT_EQ(done.x1, 1);
    EXPECT_EQ(done.x2, 1);
    EXPECT_EQ(done.y1, 6);
    EXPECT_EQ(done.y2, 7);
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
    copy_rows_to_4bit(ref.data(), 2, DeviceRect{0, 0, w - 1, h - 1},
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
    copy_rows_to_4bit(ref.data(), 4, DeviceRect{0, 1, 7, 9}, Picture4{bmp.data(), stride, w, h});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(bitmap_pixel(bmp, stride, x, y), y == 0 ? 0 : value(y, x));
}
