// The console's screen copy: the rectangle message and the PNG.
#include "web/screen.h"

#include <gtest/gtest.h>

namespace orv::web {
namespace {

TEST(RectMessage, CarriesExactlyTheRectangleOfTheScreen) {
    // Unequal, odd sizes make a mix-up of width and height or a wrong row stride show.
    const int w = 37, h = 11;
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = uint8_t(i * 7 + i / 13);
    const Rect r{5, 3, 20, 7};
    const auto msg = encode_rect_message(rgba.data(), w, h, r);
    ASSERT_GT(msg.size(), kRectHeadSize);
    EXPECT_EQ(msg[0], 'R');
    RectMessage m;
    ASSERT_TRUE(decode_rect_message(msg, m));
    EXPECT_EQ(m.rect, r);
    EXPECT_EQ(m.screen_width, w);
    EXPECT_EQ(m.screen_height, h);
    // Row y of the message is row y + 3 of the screen, starting at column 5, so its first byte is
    // screen byte (3 * 37 + 5) * 4 = 464.
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w * 4; ++x)
            ASSERT_EQ(m.rgba[size_t(y) * r.w * 4 + x], rgba[(size_t(y + r.y) * w + r.x) * 4 + x]);
}

TEST(RectMessage, AnUpdateIsTheXorWithWhatThePageShows) {
    const int w = 16, h = 8;
    std::vector<uint8_t> before(size_t(w) * h * 4), after;
    for (size_t i = 0; i < before.size(); ++i)
        before[i] = uint8_t(i * 31 + 7);
    after = before;
    // Columns 4 to 8 of row 3, one channel each, all inside the rectangle sent below.
    for (int x = 4; x < 9; ++x)
        after[(size_t(3) * w + x) * 4 + 1] ^= 0x5A; // five pixels of one row change
    const Rect r{2, 2, 10, 4};
    const auto msg = encode_rect_message(after.data(), w, h, r, 1, before.data());
    RectMessage m;
    ASSERT_TRUE(decode_rect_message(msg, m));
    EXPECT_EQ(m.encoding, kRectXorDeflated);
    std::vector<uint8_t> page = before; // what the page does with it
    // XOR with the old pixels gives the new ones, and unchanged bytes are zero in the message and
    // stay as they are.
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w * 4; ++x)
            page[(size_t(y + r.y) * w + r.x) * 4 + x] ^= m.rgba[size_t(y) * r.w * 4 + x];
    EXPECT_EQ(page, after);
    // The XOR is almost all zeros, which deflates to less than the pixels themselves.
    EXPECT_LT(msg.size(), encode_rect_message(after.data(), w, h, r).size());
}

TEST(RectMessage, RectanglesOutsideTheScreenAndDamagedMessagesAreRefused) {
    std::vector<uint8_t> rgba(8 * 8 * 4, 9);
    // In turn: no width, past the right edge (7 + 2 > 8), past the bottom edge, and a negative
    // column.
    for (const Rect r : {Rect{0, 0, 0, 1}, Rect{7, 0, 2, 1}, Rect{0, 7, 1, 2}, Rect{-1, 0, 1, 1}})
        EXPECT_TRUE(encode_rect_message(rgba.data(), 8, 8, r).empty());
    auto msg = encode_rect_message(rgba.data(), 8, 8, {0, 0, 8, 8});
    RectMessage m;
    ASSERT_TRUE(decode_rect_message(msg, m));
    auto wider = msg;
    wider[5] = 9; // 9 columns on a screen of 8
    EXPECT_FALSE(decode_rect_message(wider, m));
    auto shorter = msg;
    shorter[7] = 7; // the stream inflates to more than 8 x 7 pixels
    EXPECT_FALSE(decode_rect_message(shorter, m));
    // The head is intact but the deflated stream now ends early.
    msg.resize(msg.size() - 3);
    EXPECT_FALSE(decode_rect_message(msg, m));
    // One byte less than a head, so there is not even a full rectangle to read.
    EXPECT_FALSE(decode_rect_message(std::span(msg).first(kRectHeadSize - 1), m));
}

TEST(Png, IsAPngOfTheSteppedSize) {
    std::vector<uint8_t> rgba(10 * 6 * 4, 200);
    // A step of 4 keeps columns 0, 4, 8 and rows 0, 4, so 10 x 6 becomes 3 x 2: sizes round up.
    const auto png = encode_png(rgba.data(), 10, 6, 4);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    // get_u32 reads little-endian, so PNG's big-endian 00 00 00 03 appears as 0x03000000. Width
    // follows the 8-byte signature and the chunk's length and type.
    EXPECT_EQ(link::get_u32(&png[16]), 0x03000000u); // width 3, big-endian
    EXPECT_EQ(link::get_u32(&png[20]), 0x02000000u); // height 2
}

} // namespace
} // namespace orv::web
