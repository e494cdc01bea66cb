// Shared body of the imaging fuzz targets: read a picture with one reader, then drive the
// transcoder to raw pixels and, when that works, the operations and writers' encoders on it.
#pragma once

#include "imaging/codecs.h"
#include "imaging/convert.h"
#include "imaging/scale.h"

#include <vector>

namespace orv::img::fuzz {

inline void exercise_raw(const ImageRecord& raw) {
    ScaleRequest q;
    q.target_width = 7, q.target_height = 5, q.rotation = 90, q.x_step = 300, q.y_step = 200;
    std::vector<uint8_t> target(size_t(aligned_row_bytes(7, raw.depth)) * 5 + 4);
    q.target_pixels = target.data();
    scale(raw, q, 1);
    if (uint64_t(raw.width) * uint64_t(raw.height) > 4096) return; // keep runs fast
    ImageHolder jpeg, gif;
    jpeg.image.coding = kJpegJfif;
    transcode(raw, jpeg.image, 5);
    gif.image.coding = kLzwGif;
    transcode(raw, gif.image);
}

// Reads `data` with `reader` (a function of the file bytes and a record), then decodes.
template <typename Reader> int run_reader(const uint8_t* data, size_t size, Reader reader) {
    ImageHolder image;
    if (reader(Bytes{data, size}, image.image) != kOk) return 0;
    ImageHolder raw;
    raw.image.coding = kRaw;
    if (transcode(image.image, raw.image) == kOk) exercise_raw(raw.image);
    return 0;
}

} // namespace orv::img::fuzz
