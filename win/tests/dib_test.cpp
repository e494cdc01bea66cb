// The DIB builder: the headers it describes for each depth and row order, and the pixels GDI
// reads back from what it builds (a value written at the start of the pixels is the top-left
// pixel of a top-down picture and the bottom-left one of a bottom-up picture).
#include "win/dib.h"
#include "win/system_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orv::win {
namespace {

std::vector<RGBQUAD> ramp(size_t n) {
    std::vector<RGBQUAD> c(n);
    for (size_t i = 0; i < n; ++i)
        c[i] = RGBQUAD{BYTE(i), BYTE(255 - i), BYTE(i * 7), 0};
    return c;
}

struct HeaderCase {
    uint32_t depth;
    RowOrder rows;
    DWORD compression;
    DWORD colours_used;
};

class DibHeaderCase : public testing::TestWithParam<HeaderCase> {};

TEST_P(DibHeaderCase, DescribesTheLayout) {
    const HeaderCase& c = GetParam();
    const std::vector<RGBQUAD> colours = ramp(300); // more than any table holds
    DibHeader d;
    ASSERT_TRUE(describe_dib({13, 5, c.depth, c.rows}, colours, d));
    EXPECT_EQ(d.header.biSize, sizeof(BITMAPINFOHEADER));
    EXPECT_EQ(d.header.biWidth, 13);
    EXPECT_EQ(d.header.biHeight, c.rows == RowOrder::top_down ? -5 : 5);
    EXPECT_EQ(d.header.biPlanes, 1);
    EXPECT_EQ(d.header.biBitCount, c.depth);
    EXPECT_EQ(d.header.biCompression, c.compression);
    EXPECT_EQ(d.header.biClrUsed, c.colours_used);
    if (c.depth == 16) {
        const DWORD* masks = reinterpret_cast<const DWORD*>(d.colours);
        EXPECT_EQ(masks[0], 0xF800u);
        EXPECT_EQ(masks[1], 0x07E0u);
        EXPECT_EQ(masks[2], 0x001Fu);
    }
    for (size_t i = 0; i < 256; ++i) {
        RGBQUAD want = i < c.colours_used ? colours[i] : RGBQUAD{0, 0, 0, 0};
        if (c.depth == 16 && i < 3) continue;
        ASSERT_EQ(d.colours[i].rgbRed, want.rgbRed) << i;
        ASSERT_EQ(d.colours[i].rgbGreen, want.rgbGreen) << i;
        ASSERT_EQ(d.colours[i].rgbBlue, want.rgbBlue) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DibHeaderCase,
                         testing::Values(HeaderCase{16, RowOrder::top_down, BI_BITFIELDS, 0},
                                         HeaderCase{16, RowOrder::bottom_up, BI_BITFIELDS, 0},
                                         HeaderCase{8, RowOrder::top_down, BI_RGB, 256},
                                         HeaderCase{4, RowOrder::top_down, BI_RGB, 16},
                                         HeaderCase{4, RowOrder::bottom_up, BI_RGB, 16},
                                         HeaderCase{2, RowOrder::top_down, BI_RGB, 4},
                                         HeaderCase{1, RowOrder::top_down, BI_RGB, 2},
                                         HeaderCase{24, RowOrder::bottom_up, BI_RGB, 0},
                                         HeaderCase{32, RowOrder::top_down, BI_RGB, 0}));

TEST(Dib, ShortColourListLeavesTheRestBlack) {
    const RGBQUAD two[2] = {{1, 2, 3, 0}, {4, 5, 6, 0}};
    DibHeader d;
    ASSERT_TRUE(describe_dib({4, 4, 8}, two, d));
    EXPECT_EQ(d.colours[1].rgbRed, 6);
    EXPECT_EQ(d.colours[2].rgbRed | d.colours[2].rgbGreen | d.colours[2].rgbBlue, 0);
    EXPECT_EQ(d.colours[255].rgbBlue, 0);
}

TEST(Dib, RefusesWhatGdiCannotHold) {
    DibHeader d;
    for (DibLayout bad :
         {DibLayout{0, 4, 16}, DibLayout{4, 0, 16}, DibLayout{4, 4, 3}, DibLayout{4, 4, 0},
          DibLayout{4, 4, 12}, DibLayout{70000, 70000, 32}, DibLayout{0x80000000u, 1, 8}}) {
        EXPECT_FALSE(describe_dib(bad, {}, d))
            << bad.width << "x" << bad.height << "x" << bad.depth;
        EXPECT_FALSE(make_dib_section(bad));
    }
}

TEST(Dib, RowBytesArePaddedToFour) {
    EXPECT_EQ(dib_row_bytes(1, 16), 4u);
    EXPECT_EQ(dib_row_bytes(2, 16), 4u);
    EXPECT_EQ(dib_row_bytes(3, 16), 8u);
    EXPECT_EQ(dib_row_bytes(800, 16), 1600u);
    EXPECT_EQ(dib_row_bytes(9, 4), 8u);
    EXPECT_EQ(dib_row_bytes(17, 2), 8u);
    EXPECT_EQ(dib_row_bytes(5, 8), 8u);
}

// Reads the pixel GDI sees at (x, y) of the section.
COLORREF pixel_at(const DibSection& s, int x, int y) {
    MemoryDC dc = make_memory_dc();
    SelectScope sel(dc.get(), s.bitmap.get());
    return GetPixel(dc.get(), x, y);
}

TEST(Dib, SixteenBitPixelsAreFiveSixFive) {
    for (RowOrder rows : {RowOrder::top_down, RowOrder::bottom_up}) {
        DibSection s = make_dib_section({3, 2, 16, rows});
        ASSERT_TRUE(s);
        EXPECT_EQ(s.row_bytes, 8u);
        auto* px = reinterpret_cast<uint16_t*>(s.pixels);
        px[0] = 0xF800; // first pixel in memory: red
        px[1] = 0x07E0; // green
        px[2] = 0x001F; // blue
        GdiFlush();
        const int row = rows == RowOrder::top_down ? 0 : 1;
        EXPECT_EQ(pixel_at(s, 0, row), RGB(255, 0, 0));
        EXPECT_EQ(pixel_at(s, 1, row), RGB(0, 255, 0));
        EXPECT_EQ(pixel_at(s, 2, row), RGB(0, 0, 255));
        EXPECT_EQ(pixel_at(s, 0, 1 - row), RGB(0, 0, 0));
    }
}

TEST(Dib, IndexedPixelsTakeTheirColoursFromTheTable) {
    const std::vector<RGBQUAD> colours = ramp(256);
    struct Case {
        uint32_t depth;
        uint8_t first_byte; // the first pixel's index in the top bits
        uint8_t index;
    };
    for (Case c : {Case{8, 200, 200}, Case{4, 0xB0, 11}, Case{1, 0x80, 1}}) {
        DibSection s = make_dib_section({8, 2, c.depth}, colours);
        ASSERT_TRUE(s) << c.depth;
        s.pixels[0] = c.first_byte;
        GdiFlush();
        const RGBQUAD& q = colours[c.index];
        EXPECT_EQ(pixel_at(s, 0, 0), RGB(q.rgbRed, q.rgbGreen, q.rgbBlue)) << c.depth;
        EXPECT_EQ(pixel_at(s, 0, 1),
                  RGB(colours[0].rgbRed, colours[0].rgbGreen, colours[0].rgbBlue))
            << c.depth;
    }
}

TEST(Dib, ColoursFromDevicePaletteBytes) {
    const uint8_t rgbx[] = {10, 20, 30, 99, 40, 50, 60, 99, 70, 80, 90, 99};
    std::array<RGBQUAD, 2> out{};
    colours_from_rgbx(rgbx, out); // three entries offered, two taken
    EXPECT_EQ(out[0].rgbRed, 10);
    EXPECT_EQ(out[0].rgbGreen, 20);
    EXPECT_EQ(out[0].rgbBlue, 30);
    EXPECT_EQ(out[0].rgbReserved, 0);
    EXPECT_EQ(out[1].rgbRed, 40);
    EXPECT_EQ(out[1].rgbBlue, 60);
    const PALETTEENTRY e{1, 2, 3, 4};
    RGBQUAD q = to_colour(e);
    EXPECT_EQ(q.rgbRed, 1);
    EXPECT_EQ(q.rgbBlue, 3);
    EXPECT_EQ(q.rgbReserved, 0);
}

TEST(SystemPalette, ColoursAreTheEntriesInTableOrder) {
    std::array<PALETTEENTRY, 256> entries{};
    std::array<RGBQUAD, 256> colours{};
    size_t n = read_system_palette(entries);
    EXPECT_LE(n, 256u);
    EXPECT_EQ(read_system_colours(colours), n);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_EQ(colours[i].rgbRed, entries[i].peRed);
        EXPECT_EQ(colours[i].rgbBlue, entries[i].peBlue);
    }
    EXPECT_EQ(read_system_palette(std::span<PALETTEENTRY>()), 0u);
}

} // namespace
} // namespace orv::win
