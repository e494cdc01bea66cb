// The one reader of the system palette: the colours a palette display (depth 8 and below)
// shows for each index. The capture keeps its screen copy's colour table equal to it so that
// indices stay indices, and the session answers the viewer's palette request from it.
//
// Thread use: any thread.
#pragma once

#include <windows.h>

#include <cstddef>
#include <span>

namespace orv::win {

// Reads the first min(out.size(), 256) entries of the system palette of dc (nullptr: the
// screen). Returns how many the system gave: 0 on a display without a palette or on failure;
// entries beyond that are left as they were.
size_t read_system_palette(std::span<PALETTEENTRY> out, HDC dc = nullptr);

// The same entries as DIB colour-table entries (blue, green, red, 0).
size_t read_system_colours(std::span<RGBQUAD> out, HDC dc = nullptr);

} // namespace orv::win
