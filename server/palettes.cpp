// Built-in palettes for 8-, 4- and 2-bit displays.
#include "server/palettes.h"

namespace orv::server {

size_t builtin_palette(uint32_t depth, bool long_oem, std::span<RgbEntry> out) {
    if (depth != 2 && depth != 4 && depth != 8) return 0;
    size_t n = size_t(1) << depth;
    if (out.size() < n) return 0;
    static constexpr uint8_t kGrey2Dark[4] = {0, 85, 170, 255};
    for (size_t i = 0; i < n; ++i) {
        RgbEntry& e = out[i];
        if (depth == 8) {
            e.red = uint8_t(((i >> 5) & 7) * 34);
            e.green = uint8_t(((i >> 2) & 7) * 34);
            e.blue = uint8_t((i & 3) * 68);
            continue;
        }
        uint8_t v = depth == 4 ? uint8_t(i * 17) : kGrey2Dark[i];
        if (!long_oem) v ^= 0xFF;
        e.red = e.green = e.blue = v;
    }
    return n;
}

} // namespace orv::server
