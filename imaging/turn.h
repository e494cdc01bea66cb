// Unscaled quarter turns of byte-aligned pixels (8, 16 and 24 bits), the device window's common
// case: the picture is walked in square tiles so that both the source rows and the target rows
// stay in the cache; 16-bit pictures, where SSE2 is present, go in 8 x 8 blocks transposed in
// registers, in strips of eight target rows.
// Internal to the imaging library.
#pragma once

#include "imaging/image.h"
#include "imaging/scale.h"

namespace orv::img {

// Turns the window of `s` selected by request `q` (steps of 256, rotation 90 or 270) into
// `cols` x `rows` target pixels; `top_down` as for scale. The caller has checked the bounds.
void turn_unscaled(const ImageRecord& s, const ScaleRequest& q, int cols, int rows, int top_down);

} // namespace orv::img
