// The one builder of DIB sections: the 16-bit 5-6-5 pictures the capture and the frame bitmaps
// use, and the 1/2/4/8-bit pictures with a colour table. A DIB section is a bitmap GDI can blit
// whose pixels the program writes directly; the codec works on those bytes.
//
// Layout rules (what every caller relied on when each wrote its own):
// - depth 16 is BI_BITFIELDS with the masks 0xF800, 0x07E0, 0x001F (red, green, blue), the
//   device's pixel format; depths 1, 2, 4 and 8 are BI_RGB with a colour table of 2^depth
//   entries (biClrUsed says so), taken from the caller's colours, zeros beyond them; 24 and 32
//   are plain BI_RGB.
// - rows run top-down (negative biHeight) unless bottom_up is asked for; every row is padded to
//   four bytes (dib_row_bytes).
// - 2-bit DIBs exist on the device's system only; a desktop refuses them (make_dib_section then
//   returns an empty section), which is why the viewer shows 2-bit screens as 4-bit pictures.
//
// Thread use: any thread; a DIB section's pixels may be written by one thread while another
// blits them only under the program's own lock (GdiFlush before reading what GDI drew).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "win/gdi.h"

namespace orv::win {

enum class RowOrder { top_down, bottom_up };

struct DibLayout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 16; // 1, 2, 4, 8, 16, 24 or 32
    RowOrder rows = RowOrder::top_down;
};

// A BITMAPINFO with room for a full colour table (or the three masks of depth 16).
struct DibHeader {
    BITMAPINFOHEADER header;
    RGBQUAD colours[256];
    const BITMAPINFO* info() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Bytes per row of a DIB: width × depth bits rounded up to a multiple of 32.
constexpr size_t dib_row_bytes(uint32_t width, uint32_t depth) {
    return (size_t(width) * depth + 31) / 32 * 4;
}

// Fills out for layout with colours as its table (depths up to 8; ignored above). False, and out
// untouched, for a depth not listed above, a zero or an over-large size.
bool describe_dib(const DibLayout& layout, std::span<const RGBQUAD> colours, DibHeader& out);

// A DIB section with its pixels. Empty (bitmap invalid, pixels nullptr) when it could not be made.
struct DibSection {
    Bitmap bitmap;
    uint8_t* pixels = nullptr;
    size_t row_bytes = 0;
    explicit operator bool() const { return bitmap.valid() && pixels; }
};

// Creates the DIB section of layout and colours, compatible with reference (nullptr: the screen).
DibSection make_dib_section(const DibLayout& layout, std::span<const RGBQUAD> colours = {},
                            HDC reference = nullptr);

// Colour-table entries from palette bytes in red, green, blue, reserved order (the device
// palette's order on the link): min(rgbx.size() / 4, out.size()) entries are written.
void colours_from_rgbx(std::span<const uint8_t> rgbx, std::span<RGBQUAD> out);

inline RGBQUAD to_colour(const PALETTEENTRY& e) {
    return RGBQUAD{e.peBlue, e.peGreen, e.peRed, 0};
}

} // namespace orv::win
