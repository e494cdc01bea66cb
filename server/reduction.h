// Reduction of 16-bit pixel values to 4-bit IRGB indices (bit 0 blue, 1 green, 2 red, 3
// intensity), one table lookup per pixel. The table is built once at start-up.
#pragma once

#include <array>
#include <cstdint>

namespace orv::server {

using ReductionTable = std::array<uint8_t, 65536>;

// index = bit 4 + 2 * bit 9 + 4 * bit 14 of v, plus 8 when the three 5-bit fields starting at
// bits 0, 5 and 10 are all 31.
uint8_t irgb_index(uint16_t v);
void build_reduction_table(ReductionTable& table);

} // namespace orv::server
