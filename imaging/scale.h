// Scale-and-rotate: draws a window of a raw picture into a caller's buffer, resampled by
// fixed-point steps and turned by 0, 90, 180 or 270 degrees clockwise. The device window uses it
// to draw rotated screens and skins; the AVI writer uses it to cut out a block.
#pragma once

#include "imaging/image.h"

#include <cstdint>

namespace orv::img {

struct ScaleRequest {
    int32_t x_origin = 0; // first source column (unrotated source)
    int32_t y_origin = 0; // first source row
    int32_t x_step = 256; // source pixels per target pixel along a target row, in 1/256
    int32_t y_step = 256; // the same between target rows
    int32_t target_width = 0;
    int32_t target_height = 0;
    int32_t target_row_bytes = 0; // informative: rows are written at the aligned size
    int32_t rotation = 0;         // 0, 90, 180 or 270 clockwise
    uint8_t* target_pixels = nullptr;
    uint32_t flags = 0; // bit 3: average a box of source pixels when shrinking (16-bit)
};

constexpr uint32_t kScaleAverage = 8;
constexpr int32_t kMinStep = 32;

// Fills request.target_pixels, which must hold target_height rows of the aligned row size of
// target_width at the source's depth. Target rows go first-row-first when top_down is non-zero,
// else last-row-first (bottom-up DIB order). Source rows are taken in display order. Target
// pixels beyond the source's edge are left untouched. kBadArgument for steps below 32, a null
// target, a target size below 1, a rotation not listed, a source that is not raw, or a depth
// other than 1, 4, 8, 16 and 24. `extra` is reserved (0).
int scale(const ImageRecord& source, const ScaleRequest& request, int top_down, int extra = 0);

} // namespace orv::img
