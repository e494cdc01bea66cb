// The 16-bit to IRGB reduction table, from the frame codec's definition of the IRGB index.
#include "server/reduction.h"

#include "link/frame_codec.h"

namespace orv::server {

uint8_t irgb_index(uint16_t v) {
    return link::irgb_index(v);
}

void build_reduction_table(ReductionTable& table) {
    link::fill_irgb_table(table.data());
}

} // namespace orv::server
