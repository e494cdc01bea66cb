// Changed-rectangle marking and the rectangle of turned frame buffers.
#include "viewer/session/screen_geometry.h"

namespace orv::session {

WindowRect mark_rect(const DeviceRect& r, const ViewPlacement& v) {
    const int w = v.width, h = v.height;
    int l = r.x1, rr = r.x2, t = r.y1, b = r.y2;
    switch (v.rotation) {
    case 90:
        l = h - 1 - r.y2, rr = h - 1 - r.y1, t = r.x1, b = r.x2;
        break;
    case 180:
        l = w - 1 - r.x2, rr = w - 1 - r.x1, t = h - 1 - r.y2, b = h - 1 - r.y1;
        break;
    case 270:
        l = r.y1, rr = r.y2, t = w - 1 - r.x2, b = w - 1 - r.x1;
        break;
    default:
        break;
    }
    const int s = v.scale < 1 ? 1 : v.scale;
    WindowRect out;
    out.left = (v.skin_x + l) * s;
    out.top = (v.skin_y + t) * s + v.toolbar_height;
    // Each device pixel covers s window pixels: the last column and row end s pixels further on
    // (at scale 1 this is the familiar "+ 1").
    out.right = (v.skin_x + rr + 1) * s;
    out.bottom = out.top + (b - t + 1) * s;
    return out;
}

DeviceRect turned_rect(const DeviceRect& f, int width, int height, uint32_t rotation) {
    if (rotation == 90) return DeviceRect{f.y1, height - 1 - f.x2, f.y2, height - 1 - f.x1};
    return DeviceRect{width - 1 - f.y2, f.x1, width - 1 - f.y1, f.x2};
}

} // namespace orv::session
