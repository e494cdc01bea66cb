// The device screen as orv sees it: frames read and decoded into a reference picture in the
// device's own layout, turned into RGB as the user sees the screen, compared with a picture
// file, and written as PNG, BMP, GIF or JPEG.
//
// A whole screen is read as the viewer's first frames read it: RESYNC zeroes the device's
// history, so the next frame carries every non-zero pixel; frames are then read until one
// reports no change, since a device may send a large change in several frames. Portable.
#pragma once

#include "cli/device.h"
#include "link/frame_codec.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orv::cli {

// 8-bit RGB, rows top first, no padding.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

class Screen {
  public:
    explicit Screen(Device& d) : device_(d) {}
    // Checks the geometry the device reported and sizes the reference picture.
    Failure start();
    // RESYNC, then frames until one is empty (at most `max_frames` once one has decoded). A frame
    // that fails its check is asked for again after RESYNC until one decodes; when none does
    // within the time-out the grab fails with a device error and the picture is not to be used.
    Failure grab(int max_frames = 16);
    // One more frame request; `changed` tells whether it carried a change. After a damaged frame
    // (answered with RESYNC) the picture is incomplete until a later poll decodes one.
    Failure poll(bool& changed);
    // Whether the picture is what the device sent: false after a damaged frame.
    bool complete() const { return complete_; }
    RgbPicture rgb() const;
    // 16 for 5-6-5 screens (comparisons then drop the bits the device never had), else 8.
    int colour_bits() const { return device_.info().bpp == 16 ? 16 : 8; }

  private:
    Device& device_;
    link::FrameKind kind_ = link::FrameKind::rgb16;
    unsigned frame_width_ = 0, frame_height_ = 0;
    size_t pitch_ = 0;
    std::vector<uint8_t> reference_, frame_;
    std::optional<link::FrameDecoder> decoder_; // sized for the screen by start()
    bool complete_ = false;
};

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
