// Changed-rectangle marking and turned rectangles.
#include <gtest/gtest.h>

#include <vector>

#include "viewer/session/screen_geometry.h"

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
