// AVI frames: 24 bits, bottom row first, the cursor in the copy only, clipped at the edges.
#include "viewer/skins/avi_frame.h"

#include "viewer/skins/capture.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::skins {
namespace {

// A 12 x 20 cursor: a white block with a red first column and a transparent lower half.
std::vector<uint8_t> cursor_pixels() {
    std::vector<uint8_t> p(size_t(kCursorWidth * kCursorHeight * 3));
    for (int y = 0; y < kCursorHeight; ++y)
        for (int x = 0; x < kCursorWidth; ++x) {
            uint8_t* q = &p[size_t((y * kCursorWidth + x) * 3)];
            if (y >= 10)
                q[0] = 0, q[1] = 255, q[2] = 0;
            else if (x == 0)
                q[0] = 0, q[1] = 0, q[2] = 255;
            else
                q[0] = q[1] = q[2] = 255;
        }
    return p;
}

struct Screen565 {
    int width = 30, height = 16;
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(60 * 16), 0);
    img::ImageHolder picture;
    Screen565() {
        for (size_t i = 0; i < pixels.size(); i += 2)
            pixels[i + 1] = 0x08; // a dark red everywhere
        ScreenSource s;
        s.width = width, s.height = height, s.bpp = 16, s.main_pixels = pixels.data();
        EXPECT_EQ(screen_picture(s, picture.image), img::kOk);
    }
};

// Pixel (x, y) of a bottom-first 24-bit frame, as blue, green, red.
const uint8_t* at(const img::ImageRecord& f, int x, int y) {
    return f.data() + size_t(f.height - 1 - y) * size_t(f.row_bytes) + 3 * size_t(x);
}

TEST(AviFrame, CursorGoesIntoTheCopyOnlyClippedAtTheEdges) {
    Screen565 screen;
    const std::vector<uint8_t> live = screen.pixels;
    const std::vector<uint8_t> cur = cursor_pixels();
    CursorOverlay overlay;
    overlay.x = 24, overlay.y = 2, overlay.pixels = cur.data();
    img::ImageHolder frame;
    ASSERT_EQ(compose_avi_frame(screen.picture.image, &overlay, frame.image), img::kOk);
    EXPECT_EQ(screen.pixels, live);
    EXPECT_EQ(frame.image.depth, 24);
    EXPECT_FALSE(frame.image.top_first());
    EXPECT_EQ(frame.image.data_size, uint32_t(img::aligned_row_bytes(30, 24) * 16));

    const uint8_t* red = at(frame.image, 24, 2);
    EXPECT_EQ(red[2], 255);
    EXPECT_EQ(red[0], 0);
    EXPECT_EQ(at(frame.image, 29, 15)[0], at(frame.image, 0, 0)[0]); // transparent: the screen
    EXPECT_EQ(at(frame.image, 29, 9)[0], 255);                       // white, clipped at x = 29
    EXPECT_EQ(at(frame.image, 23, 2)[2], at(frame.image, 0, 0)[2]);  // left of the cursor
    EXPECT_NE(at(frame.image, 0, 0)[2], 255);

    // Off the screen on every side, and no cursor: the frame is the screen.
    img::ImageHolder plain;
    ASSERT_EQ(compose_avi_frame(screen.picture.image, nullptr, plain.image), img::kOk);
    for (auto [x, y] : {std::pair{-12, 0}, {30, 0}, {0, -20}, {0, 16}, {-11, -9}}) {
        overlay.x = x, overlay.y = y;
        img::ImageHolder f;
        ASSERT_EQ(compose_avi_frame(screen.picture.image, &overlay, f.image), img::kOk);
        const bool corner = x == -11;
        const bool same =
            std::equal(f.image.data(), f.image.data() + f.image.data_size, plain.image.data());
        EXPECT_EQ(same, !corner) << x << "," << y;
    }
    EXPECT_EQ(compose_avi_frame(img::ImageRecord{}, nullptr, plain.image), img::kBadArgument);
}

} // namespace
} // namespace orv::skins
