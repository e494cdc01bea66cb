// The device screen as orv writes and compares it: the client core's frame store
// (client/frame_store.h) gives the picture; here it is compared with a picture file and written
// as PNG, BMP, GIF or JPEG. Portable.
#pragma once

#include "cli/outcome.h"
#include "client/frame_store.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::cli {

using client::FrameStore;
using client::RgbPicture;

enum class PictureFormat { png, bmp, gif, jpeg };

// The format named by --format, or by the file's extension when `name` is empty.
bool picture_format(const std::string& name, const std::string& path, PictureFormat& out);
bool png_available();
// Writes through a temporary file renamed into place.
Failure write_picture(const RgbPicture& p, PictureFormat format, const std::filesystem::path& path);
// Reads PNG (where this build has libpng) and any picture the imaging library decodes (BMP, GIF,
// JPEG, ...) as RGB.
Failure read_picture(const std::filesystem::path& path, RgbPicture& out);
// Pixels whose channels differ by more than `tolerance`, after both pictures are cut to the
// screen's colour bits; -1 when the sizes differ.
int64_t picture_difference(const RgbPicture& screen, const RgbPicture& reference, int colour_bits,
                           int tolerance);

// PNG through libpng (png_io.cpp); false when this build has no PNG support.
bool write_png_file(const RgbPicture& p, const std::string& path);
bool read_png_file(const std::string& path, RgbPicture& out);

} // namespace orv::cli
