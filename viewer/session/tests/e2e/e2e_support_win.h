// Shared by the viewer's end-to-end programs (run_viewer_e2e.sh starts them beside the real
// orv_serve): the run's environment, one X GetImage of the device display, the animation they
// paint on it, and the comparison of a slot's frame bitmap with the display.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "viewer/session/session_win.h"

namespace orv::session::e2e {

std::string env(const char* name, const char* fallback = "");

struct Grab {
    uint32_t width = 0, height = 0, bpp = 0;
    std::vector<uint8_t> rows;
    std::vector<uint8_t> colormap; // R, G, B per entry, for depths up to 8
};

// One GetImage of the device display through testing/xgetimage.py (nullopt: no grab).
std::optional<Grab> grab_display();

// Paints step `step` of the animation: coloured bands and a black box that move with the step,
// over a 360 x 180 client area.
void paint_animation(HDC dc, int step);

// Dispatches every message waiting for this thread.
void pump();

// Pixels that differ between the slot's main frame bitmap and the display (nullopt: no grab).
// At 8 bits the pictures must agree up to a one-to-one renumbering of the palette indices.
std::optional<size_t> bitmap_mismatches(SessionProgram& p, uint32_t slot);

} // namespace orv::session::e2e
