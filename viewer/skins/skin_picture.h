// Loading a skin picture into a picture record the window can draw: any format the imaging
// library decodes, raw and owned, top row first, at 16 bits (5-6-5) or 24 bits.
//
// Thread: GUI thread (any thread may call it on a record it owns).
#pragma once

#include "imaging/image.h"

#include <filesystem>

namespace orv::skins {

// Fills `picture` (freed first) from the file. kOk, or the imaging status of the first failure;
// on failure the record holds nothing. A format the library recognises but does not decode fails.
int load_skin_picture(const std::filesystem::path& path, img::ImageRecord& picture);

} // namespace orv::skins
