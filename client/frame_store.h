// The device screen as a client holds it: frames read over a DeviceSession and decoded into a
// reference picture in the device's own layout (the frame store), and that picture turned into
// RGB as the user sees the screen. The viewer's Win32 shell draws from its DIB sections; every
// other client (orv, the web console) reads the store.
//
// A whole screen is read as the viewer's first frames read it: RESYNC zeroes the device's
// history, so the next frame carries every non-zero pixel; frames are then read until one
// reports no change, since a device may send a large change in several frames. A damaged frame
// zeroes the picture and is answered with RESYNC, as the viewer does. Portable; one thread uses
// a store and its session at a time.
#pragma once

#include "client/session.h"
#include "link/frame_codec.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orv::client {

// 8-bit RGB, rows top first, no padding.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

class FrameStore {
  public:
    explicit FrameStore(DeviceSession& d) : device_(d) {}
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
    // The region the last decoded frame changed (corners included), when it changed any.
    const std::optional<link::FrameRegion>& last_region() const { return region_; }
    RgbPicture rgb() const;
    // 16 for 5-6-5 screens (comparisons then drop the bits the device never had), else 8.
    int colour_bits() const { return device_.info().bpp == 16 ? 16 : 8; }

  private:
    DeviceSession& device_;
    link::FrameKind kind_ = link::FrameKind::rgb16;
    unsigned frame_width_ = 0, frame_height_ = 0;
    size_t pitch_ = 0;
    std::vector<uint8_t> reference_, frame_;
    std::optional<link::FrameDecoder> decoder_; // sized for the screen by start()
    std::optional<link::FrameRegion> region_;
    bool complete_ = false;
};

} // namespace orv::client
