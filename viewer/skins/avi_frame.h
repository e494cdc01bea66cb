// AVI frames: the screen picture turned into the 24-bit, bottom-row-first frame an AVI video
// stream takes, with the mouse cursor drawn into that copy when it is over the screen.
//
// The cursor is drawn only into the copy, never into the live frame bitmap, so painting on the
// GUI thread can never show it and nothing has to be restored afterwards.
//
// Thread: the recording window's session thread; works on caller-owned records only.
#pragma once

#include "imaging/image.h"

#include <cstdint>

namespace orv::skins {

constexpr int kCursorWidth = 12;
constexpr int kCursorHeight = 20;

// A cursor picture (normal, or left button held) placed at screen point (x, y): 24-bit blue,
// green, red pixels, top row first; pure green (0, 255, 0) is transparent.
struct CursorOverlay {
    int x = 0, y = 0;
    const uint8_t* pixels = nullptr;
    int width = kCursorWidth, height = kCursorHeight;
    int row_bytes = 0; // 0: width x 3
};

// Makes `frame` (freed first) a raw, owned, 24-bit copy of `screen`, bottom row first, with the
// cursor drawn in when `cursor` is given (clipped at every edge). `screen` is not changed.
// The frame's data_size is the sample size to write.
int compose_avi_frame(const img::ImageRecord& screen, const CursorOverlay* cursor,
                      img::ImageRecord& frame);

} // namespace orv::skins
