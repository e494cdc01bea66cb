// Pure geometry of the device window: which window rectangle shows a changed device rectangle,
// and how a frame of a turned frame buffer maps onto the bitmap. Any thread may call these.
#pragma once

#include <cstdint>

namespace orv::session {

// A rectangle with inclusive corners in device pixels (a frame header's region).
struct DeviceRect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
};

// A window rectangle in the form InvalidateRect takes (right and bottom exclusive).
struct WindowRect {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct ViewPlacement {
    int width = 0, height = 0;  // the main screen as the user sees it
    uint32_t rotation = 0;      // view rotation: 0, 90, 180 or 270
    int scale = 1;              // 1 to 4
    int skin_x = 0, skin_y = 0; // the screen's position inside the skin
    int toolbar_height = 0;
};

// The window area that shows device rectangle r under the placement's rotation, scale, skin offset
// and toolbar. A scale below 1 counts as 1; an unknown rotation as 0.
WindowRect mark_rect(const DeviceRect& r, const ViewPlacement& v);

// The bitmap rectangle a frame region of a turned frame buffer lands on. The frame has `width`
// rows of `height` pixels (width and height as the device reports its screen); region x runs
// along a frame row, y across rows. Rotation 90: bitmap (x, y) = frame (row x, pixel h-1-y);
// any other non-zero rotation: bitmap (x, y) = frame (row w-1-x, pixel y).
DeviceRect turned_rect(const DeviceRect& frame_region, int width, int height, uint32_t rotation);

} // namespace orv::session
