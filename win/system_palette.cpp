// The system palette reader (see system_palette.h).
#include "win/system_palette.h"

#include <algorithm>

#include "win/dib.h"
#include "win/gdi.h"

namespace orv::win {

size_t read_system_palette(std::span<PALETTEENTRY> out, HDC dc) {
    const UINT want = UINT(std::min<size_t>(out.size(), 256));
    if (want == 0) return 0;
    WindowDC screen;
    if (!dc) {
        screen = WindowDC(nullptr);
        dc = screen.get();
    }
    if (!dc) return 0;
    const UINT got = GetSystemPaletteEntries(dc, 0, want, out.data());
    return std::min<size_t>(got, want);
}

size_t read_system_colours(std::span<RGBQUAD> out, HDC dc) {
    PALETTEENTRY pe[256];
    const size_t n = read_system_palette(std::span(pe, std::min<size_t>(out.size(), 256)), dc);
    for (size_t i = 0; i < n; ++i)
        out[i] = to_colour(pe[i]);
    return n;
}

} // namespace orv::win
