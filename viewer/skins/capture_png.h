// PNG files of captures: a raw 24-bit picture as an 8-bit RGB PNG (no interlace, each row with
// filter 0, compressed by zlib). Portable, pure; any thread.
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <vector>

namespace orv::skins {

// The whole file for a raw picture of depth 24 (blue-green-red triples, either row order); empty
// for anything else or a picture without pixels.
std::vector<uint8_t> png_file(const img::ImageRecord& picture);

} // namespace orv::skins
