// Builds without libpng (the Windows client) write BMP, GIF and JPEG only.
#include "cli/screen.h"

namespace orv::cli {

bool png_available() {
    return false;
}
bool write_png_file(const RgbPicture&, const std::string&) {
    return false;
}
bool read_png_file(const std::string&, RgbPicture&) {
    return false;
}

} // namespace orv::cli
