// The built-in palettes the device sends when the system gives fewer palette entries than its
// depth has: a 3-3-2 colour cube at 8 bits and grey ramps at 4 and 2 bits, whose direction
// depends on the long-OEM flag of the capture.
#pragma once

#include <cstdint>
#include <span>

namespace orv::server {

struct RgbEntry {
    uint8_t red = 0, green = 0, blue = 0, flags = 0;
    bool operator==(const RgbEntry&) const = default;
};

// Fills 2^depth entries (depth 2, 4 or 8) of `out`; returns how many were filled (0 for other
// depths or when `out` is too small). The fourth byte is left as it was.
size_t builtin_palette(uint32_t depth, bool long_oem, std::span<RgbEntry> out);

} // namespace orv::server
