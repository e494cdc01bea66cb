// The 16-bit to IRGB reduction table.
#include "server/reduction.h"

namespace orv::server {

uint8_t irgb_index(uint16_t v) {
    unsigned f0 = v & 31, f1 = (v >> 5) & 31, f2 = (v >> 10) & 31;
    unsigned index = ((v >> 4) & 1) + 2 * ((v >> 9) & 1) + 4 * ((v >> 14) & 1);
    if ((f0 + f1 + f2) / 3 >= 31) index += 8;
    return uint8_t(index);
}

void build_reduction_table(ReductionTable& table) {
    for (uint32_t v = 0; v < table.size(); ++v)
        table[v] = irgb_index(uint16_t(v));
}

} // namespace orv::server
