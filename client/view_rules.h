// Pure rules of the device window, shared with the web console's live view: where a client point
// lands on the device for each rotation and scale, the client size that fits the picture, the key
// translation, the keypad-device rule and the 8-byte input events. Portable; any thread may call
// these.
//
// The view turns the device screen clockwise: at rotation 90 the device's top edge is on the
// right, so the client's left column shows the device's last row. A client point maps to the
// device pixel drawn under it (0 to W-1, 0 to H-1 on the screen); points beside the screen (on a
// skin) map outside that range and are sent as 16-bit two's complement.
#pragma once

#include <array>
#include <cstdint>

namespace orv::client {

struct ViewGeometry {
    int width = 0, height = 0; // the device's main screen
    int scale = 1;             // 1 to 4 (below 1 counts as 1)
    uint32_t rotation = 0;     // 0, 90, 180, 270 (anything else counts as 0)
    int toolbar_height = 0;
    int skin_x = 0, skin_y = 0; // the screen's place inside the skin, 0 without one
};

struct DevicePoint {
    int x = 0, y = 0;
};

// The device pixel under client point (x, y).
DevicePoint map_to_device(const ViewGeometry& g, int x, int y);

struct ClientSize {
    int width = 0, height = 0;
};
// The client area that shows a picture of w x h device pixels whole: scaled, swapped for the
// quarter turns, with the toolbar above it.
ClientSize fit_client_size(int w, int h, int scale, uint32_t rotation, int toolbar_height);

// Key codes as the device expects them: F3 becomes the Windows key, the number pad the digits.
uint8_t translate_key(uint32_t virtual_key);

// Devices 176 pixels wide have a keypad and no touch screen: a left click in the row band
// 200..219 is a soft key (F1 left of column 88, F2 from it on), anywhere else nothing.
constexpr int kKeypadDeviceWidth = 176;
bool is_keypad_device(int width);
// The soft key for a left click at device point p (0 when the click sends nothing).
uint8_t keypad_soft_key(DevicePoint p);

} // namespace orv::client
