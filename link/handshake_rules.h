// The rules a device's opening answers are held to, shared by every program that greets a device
// (the viewer's handshake, the relay, the command line) so that each accepts the same devices.
//
// The screen rule: the frame buffers are sized from the device's words alone, so a depth the
// frame codec does not carry, or a side beyond any real device, is refused rather than allocated.
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>

#include "link/records.h"

namespace orv::link {

// Sides of a main or alternate screen: 1 to this many pixels.
inline constexpr uint32_t kMaxScreenSide = 4096;

// 2, 4, 8 or 16 bits per pixel.
bool screen_depth_valid(uint32_t bpp);
// The block's main screen has a valid depth and sides; its alternate screen is absent (depth 0)
// or has a valid depth and sides too.
bool device_screen_valid(const DeviceInfoBlock& info);

} // namespace orv::link
