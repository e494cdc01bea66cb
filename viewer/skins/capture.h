// Screen captures: the screen picture as a picture record for every screen depth and mode, the
// four capture formats, the one-click file name, the clipboard's packed DIB, and writing a
// capture so that a failure never leaves a partial file behind.
//
// The screen picture borrows the frame bitmap's pixels (it never copies them); its palette is its
// own. Every writer makes its own copies, so the live frame is never changed.
//
// Thread: GUI thread for captures, the session thread for AVI frames; each call works on records
// the caller owns. The frame bitmaps may be written meanwhile (a capture may mix two frames).
#pragma once

#include "imaging/image.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <vector>

namespace orv::skins {

// The frame bitmaps of a window's main screen, as the window draws them.
struct ScreenSource {
    int width = 0, height = 0;
    int bpp = 16;                            // device depth: 16, 8, 4 or 2
    bool sixteen_colour = false;             // 16-colour mode (16 bpp screens only)
    const uint8_t* main_pixels = nullptr;    // top row first
    int main_row_bytes = 0;                  // 0: width x depth / 8 rounded up to 4 bytes
    const uint8_t* sixteen_pixels = nullptr; // 4-bit pixels, top row first
    int sixteen_row_bytes = 0;
    const uint8_t* device_palette = nullptr; // 256 x (red, green, blue)
    const uint8_t* fixed_palette = nullptr;  // the fixed 16-colour palette, 16 x (r, g, b)
};

// Builds the screen picture (freed first): depth 4 from the 16-colour pixels in 16-colour mode
// and for 4 and 2 bpp screens, 16 or 8 from the main pixels otherwise, with the matching palette.
// kBadArgument when the source lacks what its state needs or has a depth other than 16, 8, 4, 2.
int screen_picture(const ScreenSource& source, img::ImageRecord& picture);

// Capture formats in the order of the save dialog's filter list (index 1 to 5); the one-click
// setting 0 to 3 is index - 1 (PNG is offered by the save dialog only).
enum CaptureFormat : int {
    kCaptureBmp = 1,
    kCaptureBmp24 = 2,
    kCaptureGif = 3,
    kCaptureJpeg = 4,
    kCapturePng = 5,
};
// The extension a format adds (".BMP", ".GIF", ".JPG", ".PNG"); nullptr for an unknown index.
const char* capture_extension(int format);
// The save dialog's filter list as Windows expects it: pairs of texts, each ending in a zero,
// and a final zero.
const std::vector<char>& capture_filter_list();

// `name` with the format's extension added when its file name part holds no '.'.
std::filesystem::path with_capture_extension(const std::filesystem::path& name, int format);

// Writes `picture` to `path` in `format`: into a temporary file beside it first, which replaces
// `path` only when everything was written. On failure no file is left at either name.
int write_capture(const img::ImageRecord& picture, int format, const std::filesystem::path& path);

// The coded picture of a format, without the file: for tests and the AVI writer. The result is
// raw (BMP, and the 24-bit picture a PNG file is made of) or coded (GIF, JPEG) and owned by
// `out` (freed first).
int encode_capture(const img::ImageRecord& picture, int format, img::ImageRecord& out);

// The one-click capture name in `folder`: "YYYY-MM-DD;hh-mm-ss" of `utc` with the format's
// extension; when that file exists, "YYYY-MM-DD;hh-mm-ss_2" and so on up to _999, so that two
// captures in one second keep both files. Empty when every name is taken.
std::filesystem::path
one_click_name(const std::filesystem::path& folder, const std::tm& utc, int format,
               const std::function<bool(const std::filesystem::path&)>& exists = nullptr);

// The clipboard's CF_DIB: a 40-byte BITMAPINFOHEADER (BI_BITFIELDS and the 5-6-5 masks at 16
// bits), 16 or 256 palette entries at depths 4 and 8, then the aligned rows bottom row first.
// The block has 1068 bytes of room for the header and colours, as the clipboard reader expects.
std::vector<uint8_t> packed_dib(const img::ImageRecord& picture);
constexpr size_t kDibHeadRoom = 1068;

} // namespace orv::skins
