// Coordinate mapping, fit sizes and input events of the device window.
#include "client/view_rules.h"

#include <algorithm>

#include "link/bytes.h"
#include "link/packet.h"

namespace orv::client {

namespace {
int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
} // namespace

DevicePoint map_to_device(const ViewGeometry& g, int x, int y) {
    const int s = std::max(1, g.scale);
    // Floor division keeps a point one pixel left of or above the picture outside it too.
    const int vx = floor_div(x, s);
    const int vy = floor_div(y - g.toolbar_height, s);
    const int ox = g.skin_x, oy = g.skin_y, w = g.width, h = g.height;
    switch (g.rotation) {
    case 90:
        return {vy - oy, ox - vx + h - 1};
    case 180:
        return {ox - vx + w - 1, oy - vy + h - 1};
    case 270:
        return {oy - vy + w - 1, vx - ox};
    default:
        return {vx - ox, vy - oy};
    }
}

ClientSize fit_client_size(int w, int h, int scale, uint32_t rotation, int toolbar_height) {
    const int s = std::max(1, scale);
    if (rotation == 90 || rotation == 270) std::swap(w, h);
    return {w * s, h * s + toolbar_height};
}

uint8_t translate_key(uint32_t vk) {
    if (vk == 0x72) return 0x5B;                             // F3: the Windows key
    if (vk >= 0x60 && vk <= 0x69) return uint8_t(vk - 0x30); // number pad: digits
    return uint8_t(vk);
}

bool is_keypad_device(int width) {
    return width == kKeypadDeviceWidth;
}

uint8_t keypad_soft_key(DevicePoint p) {
    if (p.y < 200 || p.y >= 220) return 0;
    return p.x < 88 ? 0x70 : 0x71;
}

} // namespace orv::client
