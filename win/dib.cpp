// The DIB section builder (see dib.h).
#include "win/dib.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv::win {

namespace {

// Turns a layout into a bitmap header, then into a GDI bitmap with directly writable pixels.
// describe_dib validates the depth and size and fills the header; make_dib_section passes that
// header to GDI and returns an empty section if either step fails. colours_from_rgbx prepares
// palette bytes for use as the colour table.
bool has_table(uint32_t depth) {
    return depth == 1 || depth == 2 || depth == 4 || depth == 8;
}

bool known_depth(uint32_t depth) {
    return has_table(depth) || depth == 16 || depth == 24 || depth == 32;
}

} // namespace

bool describe_dib(const DibLayout& layout, std::span<const RGBQUAD> colours, DibHeader& out) {
    if (!known_depth(layout.depth) || layout.width == 0 || layout.height == 0) return false;
    // biWidth and biHeight are signed 32-bit fields, and the height may be negated below.
    if (layout.width > INT32_MAX || layout.height > INT32_MAX) return false;
    // GDI keeps the size of the pixels in 32 bits.
    if (uint64_t(dib_row_bytes(layout.width, layout.depth)) * layout.height > UINT32_MAX)
        return false;
    std::memset(&out, 0, sizeof out);
    BITMAPINFOHEADER& h = out.header;
    h.biSize = sizeof h;
    h.biWidth = LONG(layout.width);
    h.biHeight = layout.rows == RowOrder::top_down ? -LONG(layout.height) : LONG(layout.height);
    h.biPlanes = 1;
    h.biBitCount = WORD(layout.depth);
    h.biCompression = BI_RGB;
    if (layout.depth == 16) {
        h.biCompression = BI_BITFIELDS;
        const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
        // With BI_BITFIELDS GDI reads three DWORD masks where the colour table would otherwise
        // start.
        std::memcpy(out.colours, masks, sizeof masks);
    } else if (has_table(layout.depth)) {
        const size_t entries = size_t(1) << layout.depth;
        h.biClrUsed = DWORD(entries);
        // Depth 4 has 16 entries: 20 colours are cut to 16, while 10 leave the last six at the
        // zeros from memset.
        std::copy_n(colours.begin(), std::min(entries, colours.size()), out.colours);
    }
    return true;
}

DibSection make_dib_section(const DibLayout& layout, std::span<const RGBQUAD> colours,
                            HDC reference) {
    DibSection s;
    DibHeader d;
    if (!describe_dib(layout, colours, d)) return s;
    // Declared outside the if so that the screen DC stays alive until CreateDIBSection has used
    // it.
    WindowDC screen;
    if (!reference) {
        screen = WindowDC(nullptr);
        reference = screen.get();
    }
    void* bits = nullptr;
    s.bitmap.reset(CreateDIBSection(reference, d.info(), DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!s.bitmap || !bits) {
        s.bitmap.reset();
        return s;
    }
    s.pixels = static_cast<uint8_t*>(bits);
    s.row_bytes = dib_row_bytes(layout.width, layout.depth);
    return s;
}

void colours_from_rgbx(std::span<const uint8_t> rgbx, std::span<RGBQUAD> out) {
    // Whole groups of four only: 10 bytes give two entries and the last two bytes are ignored.
    const size_t n = std::min(rgbx.size() / 4, out.size());
    for (size_t i = 0; i < n; ++i)
        out[i] = RGBQUAD{rgbx[4 * i + 2], rgbx[4 * i + 1], rgbx[4 * i], 0};
}

} // namespace orv::win
