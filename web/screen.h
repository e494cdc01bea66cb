// The console's copy of a device screen and what goes to the browser from it.
//
// The device's frames go into the client core's frame store, which gives the changed region's
// pixels as 8-bit RGBA in the console's screen copy; that region is sent to the page as one
// rectangle message:
//   byte 0 'R', u16 x, y, w, h (the rectangle), u16 screen width, height, u8 encoding, then one
//   zlib stream, which the page inflates itself, of the rectangle's RGBA rows (encoding 1) or of
//   their XOR with what the page shows already (encoding 2).
// The page keeps its own RGBA copy: it puts a rectangle of encoding 1 into it and XORs one of
// encoding 2 into it. A live view starts with encoding 1 of the whole screen; the updates go as
// XOR, where the unchanged pixels of a rectangle become runs of zeros that deflate to almost
// nothing (measured: a click on an 800 x 480 witness, 185 KB as pixels, a few KB as XOR).
// Pure functions; any thread may call them on its own buffers.
#pragma once
#include "link/frame_codec.h"
#include "link/records.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::web {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool empty() const { return w <= 0 || h <= 0; }
    bool operator==(const Rect&) const = default;
};

inline constexpr uint8_t kRectMessageMark = 'R';
inline constexpr uint8_t kRectDeflated = 1;
inline constexpr uint8_t kRectXorDeflated = 2;
inline constexpr size_t kRectHeadSize = 14;

// The rectangle of the screen a frame region covers, clipped to the screen.
Rect region_rect(const link::FrameRegion& r, int width, int height);

// The message for rectangle r of an RGBA screen of width x height; empty when r is not inside.
// With `previous` (the screen the page shows, same size) the rectangle goes as XOR with it.
std::vector<uint8_t> encode_rect_message(const uint8_t* rgba, int width, int height, Rect r,
                                         int level = 1, const uint8_t* previous = nullptr);

struct RectMessage {
    uint8_t encoding = kRectDeflated;
    Rect rect;
    int screen_width = 0, screen_height = 0;
    std::vector<uint8_t> rgba; // w * h * 4 bytes: the pixels, or their XOR for encoding 2
};
// The page's side, for tests and tools: false on anything malformed, a rectangle outside the
// screen or a stream that does not inflate to exactly w * h * 4 bytes.
bool decode_rect_message(std::span<const uint8_t> msg, RectMessage& out);

// A PNG of the RGBA screen, every `step`-th pixel of every `step`-th row (thumbnails, captures).
std::vector<uint8_t> encode_png(const uint8_t* rgba, int width, int height, int step = 1);

} // namespace orv::web
