// Sampling grids, region rules, gathering, the reduction table and the built-in palettes.
#include "server/palettes.h"
#include "server/reduction.h"
#include "server/sampling.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::server {
namespace {

const ReductionTable& table() {
    static ReductionTable t = [] {
        ReductionTable r;
        build_reduction_table(r);
        return r;
    }();
    return t;
}

// A screen in memory with a history of the same kind, both starting at zero.
struct Screen {
    CaptureKind kind;
    uint32_t w, h;
    int32_t pitch;
    std::vector<uint8_t> fb, history;
    Screen(CaptureKind k, uint32_t width, uint32_t height, int32_t row_pitch)
        : kind(k), w(width), h(height), pitch(row_pitch), fb(size_t(row_pitch) * height),
          history(history_row_bytes(k, width) * height) {}
    FrameSource source() const { return {fb.data(), pitch, w, h, 0}; }
    void set16(uint32_t x, uint32_t y, uint16_t v) {
        fb[y * size_t(pitch) + 2 * x] = uint8_t(v);
        fb[y * size_t(pitch) + 2 * x + 1] = uint8_t(v >> 8);
    }
    Region sample(uint32_t n) { return sample_region(kind, source(), history.data(), n, table()); }
    // What a capture does after sampling: the history takes the region's values.
    void commit(const Region& r) { gather_region(kind, source(), r, history.data(), table()); }
};

TEST(Sampling16, UnchangedScreenGivesEmptyRegions) {
    Screen s(CaptureKind::bits16, 240, 320, 480);
    for (uint32_t n = 1; n <= 9; ++n)
        EXPECT_TRUE(s.sample(n).empty()) << n;
}

TEST(Sampling16, OnePixelIsFoundWithinNineCapturesWithTheDesignsRegion) {
    for (uint32_t start = 1; start <= 9; ++start) {
        Screen s(CaptureKind::bits16, 240, 320, 480);
        s.set16(10, 10, 0xF800);
        int found_after = 0;
        for (uint32_t n = start; n < start + 9 && !found_after; ++n) {
            Region r = s.sample(n);
            if (r.empty()) continue;
            found_after = int(n - start + 1);
            EXPECT_EQ(r, (Region{6, 7, 13, 13}));
        }
        EXPECT_GE(found_after, 1) << "start " << start;
    }
}

TEST(Sampling16, EdgesAreClippedAndRightEdgeIsOdd) {
    Screen s(CaptureKind::bits16, 240, 320, 480);
    s.set16(0, 0, 1);
    s.set16(239, 319, 1);
    Region r = s.sample(9); // n = 9: rows 0, 3, ...; columns 0, 3, ...: sees (0, 0) only
    EXPECT_EQ(r, (Region{0, 0, 3, 3}));
    r = s.sample(5); // rows (5/3)%3 = 1 (1, 4, ... 319), columns 2, 5, ... 239
    EXPECT_EQ(r, (Region{236, 316, 239, 319}));
}

TEST(Sampling16, RotatedFrameBuffersAreReadByPixelAddress) {
    // A 4 x 3 screen kept in a buffer turned by 270 degrees: screen (x, y) at buffer row x,
    // column 2 - y; the source is the last pixel of buffer row 0.
    const uint32_t w = 4, h = 3;
    std::vector<uint8_t> buf(w * h * 2);
    auto put = [&](uint32_t row, uint32_t col, uint16_t v) {
        buf[(row * h + col) * 2] = uint8_t(v);
        buf[(row * h + col) * 2 + 1] = uint8_t(v >> 8);
    };
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y = 0; y < h; ++y)
            put(x, h - 1 - y, uint16_t(x * 16 + y));
    FrameSource s270{buf.data() + (h - 1) * 2, int32_t(h * 2), w, h, 270};
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(read_pixel16(s270, x, y), x * 16 + y);
    // 90 degrees: screen (x, y) at buffer row (w - 1 - x), column y.
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y = 0; y < h; ++y)
            put(w - 1 - x, y, uint16_t(x * 16 + y));
    FrameSource s90{buf.data() + (w - 1) * h * 2, int32_t(h * 2), w, h, 90};
    for (uint32_t x = 0; x < w; ++x)
        for (uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(read_pixel16(s90, x, y), x * 16 + y);
}

TEST(Sampling2, WordOfSixteenPixelsGivesItsColumnsAndTwoRowsMargin) {
    Screen s(CaptureKind::bits2, 240, 320, 60);
    s.fb[5 * 60 + 8] = 0x40;          // row 5, byte 8: pixels 32..35, inside word 2 (pixels 32..47)
    EXPECT_TRUE(s.sample(1).empty()); // (1 / 2) % 2 = 0: even rows
    Region r = s.sample(2);           // odd rows
    EXPECT_EQ(r, (Region{32, 3, 47, 7}));
}

TEST(Sampling2, FrameBufferPitchWiderThanTheRow) {
    Screen s(CaptureKind::bits2, 64, 8, 32); // 16 bytes of pixels in rows of 32
    s.fb[2 * 32 + 20] = 0xFF;                // beyond the row's pixels: never looked at
    for (uint32_t n = 1; n <= 4; ++n)
        EXPECT_TRUE(s.sample(n).empty());
    s.fb[2 * 32 + 15] = 0x03;
    Region r = s.sample(1);
    EXPECT_EQ(r, (Region{48, 0, 63, 4}));
}

TEST(Sampling4, WordOfEightPixelsAndAlternatingRows) {
    Screen s(CaptureKind::bits4, 240, 320, 120);
    s.fb[11 * 120 + 13] = 0x0F; // row 11, pixels 26..27; word 3 holds pixels 24..31
    EXPECT_TRUE(s.sample(2).empty());
    EXPECT_EQ(s.sample(1), (Region{24, 9, 31, 13}));
}

TEST(Sampling8, WordRuleAndMovingStartWord) {
    Screen s(CaptureKind::bits8, 240, 320, 240);
    s.fb[6 * 240 + 41] = 7; // row 6 (sampled when (n / 2) % 3 == 0), word 10
    Region r = s.sample(1); // rows 0, 3, 6...; words from 1
    EXPECT_EQ(r, (Region{36, 3, 45, 9}));
    // Word 0 is only looked at when n is even.
    Screen t(CaptureKind::bits8, 240, 320, 240);
    t.fb[0] = 1;
    EXPECT_TRUE(t.sample(1).empty());
    EXPECT_EQ(t.sample(6), (Region{0, 0, 5, 3})); // (6 / 2) % 3 = 0, start word 0
}

TEST(SamplingReduce4, PairsAreComparedAsReducedBytes) {
    Screen s(CaptureKind::reduce4, 240, 320, 480);
    s.set16(6, 3, 0x0001); // reduces to index 0: the reduced byte does not change
    for (uint32_t n = 1; n <= 6; ++n)
        EXPECT_TRUE(s.sample(n).empty());
    s.set16(7, 3, 0x7FFF);  // pair (6, 7) now reduces to 0x0F
    Region r = s.sample(3); // rows (3 / 2) % 3 = 1: 1, 4, ... no row 3
    EXPECT_TRUE(r.empty());
    r = s.sample(6); // rows 0, 3, ...; pairs from x = 0 step 4: no pair at 6
    EXPECT_TRUE(r.empty());
    r = s.sample(7); // rows (7 / 2) % 3 = 0; odd n: pairs from x = 2: 2, 6, ...
    EXPECT_EQ(r, (Region{2, 0, 9, 6}));
    s.commit(r);
    EXPECT_EQ(s.history[3 * 120 + 3], 0x0F);
    EXPECT_TRUE(s.sample(7).empty());
}

TEST(SamplingAlternate, AlwaysTheWholePictureFromRowsOf200Bytes) {
    std::vector<uint8_t> fb(48 * 200);
    for (uint32_t y = 0; y < 48; ++y)
        fb[y * 200 + 19] = uint8_t(y);
    FrameSource src{fb.data(), 200, 240, 320, 0};
    std::vector<uint8_t> hist(48 * 20);
    Region r = sample_region(CaptureKind::alternate, src, hist.data(), 1, table());
    EXPECT_EQ(r, (Region{0, 0, 79, 47}));
    gather_region(CaptureKind::alternate, src, r, hist.data(), table());
    for (uint32_t y = 0; y < 48; ++y)
        EXPECT_EQ(hist[y * 20 + 19], y);
}

TEST(SamplingAlternate, RowsPastTheFrameBufferShowNothing) {
    // 1000 bytes from the source: rows 0 to 4 fit (row 4 ends at byte 820), row 5 would not.
    std::vector<uint8_t> fb(1000, 0x5A);
    FrameSource src{fb.data(), 200, 240, 320, 0, fb.size()};
    std::vector<uint8_t> hist(48 * 20, 0xEE);
    gather_region(CaptureKind::alternate, src, Region{0, 0, 79, 47}, hist.data(), table());
    for (uint32_t y = 0; y < 48; ++y)
        EXPECT_EQ(hist[y * 20 + 19], y < 5 ? 0x5A : 0) << "row " << y;
}

TEST(Gather, OnlyTheRegionIsWritten) {
    Screen s(CaptureKind::bits16, 16, 8, 32);
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            s.set16(x, y, 0x1111);
    s.commit(Region{2, 1, 5, 2});
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x) {
            bool inside = x >= 2 && x <= 5 && y >= 1 && y <= 2;
            EXPECT_EQ(s.history[y * 32 + 2 * x], inside ? 0x11 : 0) << x << "," << y;
        }
}

TEST(Reduction, DesignValues) {
    struct Case {
        uint16_t v;
        uint8_t index;
    } cases[] = {{0x0000, 0}, {0x7FFF, 15}, {0x0010, 1},  {0x0200, 2},
                 {0x4000, 4}, {0x7FFE, 7},  {0xFFFF, 15}, {0x7BDE, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(irgb_index(c.v), c.index) << std::hex << c.v;
        EXPECT_EQ(table()[c.v], c.index);
    }
}

TEST(Palettes, BuiltIn) {
    std::array<RgbEntry, 256> p{};
    ASSERT_EQ(builtin_palette(8, false, p), 256u);
    EXPECT_EQ(p[0xFF], (RgbEntry{238, 238, 204, 0}));
    EXPECT_EQ(p[0x25], (RgbEntry{34, 34, 68, 0}));
    ASSERT_EQ(builtin_palette(4, false, p), 16u);
    EXPECT_EQ(p[0], (RgbEntry{255, 255, 255, 0}));
    EXPECT_EQ(p[15], (RgbEntry{0, 0, 0, 0}));
    ASSERT_EQ(builtin_palette(4, true, p), 16u);
    EXPECT_EQ(p[1], (RgbEntry{17, 17, 17, 0}));
    ASSERT_EQ(builtin_palette(2, true, p), 4u);
    EXPECT_EQ(p[2], (RgbEntry{170, 170, 170, 0}));
    ASSERT_EQ(builtin_palette(2, false, p), 4u);
    EXPECT_EQ(p[0], (RgbEntry{255, 255, 255, 0}));
    EXPECT_EQ(p[3], (RgbEntry{0, 0, 0, 0}));
    EXPECT_EQ(builtin_palette(16, false, p), 0u);
    EXPECT_EQ(builtin_palette(8, false, std::span(p).first(255)), 0u);
}

} // namespace
} // namespace orv::server
