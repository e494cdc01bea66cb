// The device screen as a client holds it: the one frame reception of every client.
//
// A store is sized once per screen geometry (its FrameShape). It decodes each frame into the
// frame picture, in the frame buffer's own layout and rows, and keeps the shown picture, the
// screen as the user sees it: upright, 16, 8 or 4 bits a pixel (2-bit pixels are shown as 4-bit
// values). Where the two layouts agree (16 and 8 bits, unturned 4 bits, the 4-bit pictures of a
// 16-bit screen) they are one picture and frames decode straight into it; 2-bit pictures and
// turned 2- and 4-bit frame buffers keep a frame picture of their own and each frame's region is
// brought into the shown one. The shown picture's memory may be the caller's (the viewer hands
// over its DIB sections' bits with their pitch), else the store keeps its own.
//
// Each applied frame tells the shown rectangle it changed, and the store turns any rectangle of
// the shown picture into RGBA, so clients never decode pixels themselves. The decoder (with the
// tile frames' zlib stream) lives as long as the geometry: a store kept per session costs no
// RESYNC of its own.
//
// A store built on a DeviceSession also reads frames itself (orv, the web console): a whole
// screen is read as the viewer's first frames read it: RESYNC zeroes the device's history, so
// the next frame carries every non-zero pixel; frames are then read until one reports no change,
// since a device may send a large change in several frames. A damaged frame zeroes the picture
// and is answered with RESYNC, as the viewer does. Portable; one thread uses a store (and its
// session) at a time.
#pragma once

#include "client/session.h"
#include "link/frame_codec.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orv::client {

// 8-bit RGB, rows top first, no padding.
struct RgbPicture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};

// The geometry a store is sized for.
struct FrameShape {
    link::FrameKind kind = link::FrameKind::rgb16;
    unsigned width = 0, height = 0; // the screen as the user sees it
    uint32_t rotation = 0;          // the frame buffer's orientation: 0, 90 or 270
    bool operator==(const FrameShape&) const = default;
};

// Whether the frames of this shape come in a turned frame buffer's rows: 2- and 4-bit screens
// whose frame buffer is turned by 90 or 270 degrees send `width` rows of `height` pixels.
bool frames_turned(const FrameShape& s);
// Bits a pixel of the shown picture: 16, 8 or 4.
unsigned shown_bits(link::FrameKind kind);
// Bytes of a shown row of `width` pixels, without padding.
size_t shown_row_bytes(link::FrameKind kind, unsigned width);
// The frame kind a GETFRAME of this depth brings (16, 8, 4 or 2 bits).
std::optional<link::FrameKind> frame_kind_for_depth(uint32_t bpp);
// The store's shape for a device's main screen.
std::optional<FrameShape> main_shape(const link::DeviceInfoBlock& info);

class FrameStore {
  public:
    // A store its owner feeds with frames it reads itself (the viewer).
    FrameStore() = default;
    // A store that reads frames over `d` (start, grab, poll).
    explicit FrameStore(DeviceSession& d) : device_(&d) {}

    // Sizes the store for `s`: the shown picture in `pixels` (rows `pitch` bytes apart, at least
    // shown_row_bytes; the memory stays valid until the next size_for or the store's end) or in
    // memory of the store's own when `pixels` is empty. Payloads up to `payload_limit` are taken
    // (0: what a conforming device sends for the shape). The decoder, with the tile frames'
    // stream, is kept while its limit stays the same (new bitmaps for a new palette cost no
    // RESYNC); a new connection takes a new store. The pictures are zeroed. False when the shape
    // or the memory is unusable.
    bool size_for(const FrameShape& s, std::span<uint8_t> pixels = {}, size_t pitch = 0,
                  size_t payload_limit = 0);
    const FrameShape& shape() const { return shape_; }
    bool sized() const { return decoder_ != nullptr; }
    size_t payload_limit() const { return decoder_ ? decoder_->payload_limit() : 0; }
    // The frame picture's size: columns and rows as the frames address them.
    unsigned frame_width() const { return frame_.width; }
    unsigned frame_height() const { return frame_.height; }

    // For a reader that reads the header before the payload: the header alone, checked once.
    link::CheckedHeader check_header(const uint8_t* header) const;
    // Applies a payload whose header check_header accepted, or one whole frame. On any failure
    // the pictures are left as they were and the caller resynchronises (restart()).
    link::FrameStatus apply(const link::CheckedHeader& checked, const uint8_t* payload);
    link::FrameStatus apply(const uint8_t* frame, size_t size);
    // RESYNC was sent: the pictures are zeroed and the tile stream restarts, as on the device.
    void restart();

    // The shown rectangle the last applied frame changed (corners included), when it changed any.
    const std::optional<link::FrameRegion>& last_region() const { return region_; }
    // The shown picture: shape().width x shape().height pixels at shown_bits.
    link::ConstPictureView shown() const {
        return {shown_.data, shown_.pitch, shown_.width, shown_.height};
    }
    // The pixels of rectangle r (shown coordinates, corners included, clipped to the screen)
    // written as RGBA (alpha 255) into `rgba`, the whole screen at width * 4 bytes a row. 16-bit
    // pixels are 5-6-5, each channel widened by repeating its top bits; the 4-bit pictures of a
    // 16-bit screen take the fixed 16 colours; the others index `palette`, with the grey levels
    // of their depth beyond it.
    void region_rgba(std::span<const link::PaletteEntry> palette, link::FrameRegion r,
                     uint8_t* rgba) const;

    // With a DeviceSession:
    // Checks the geometry the device reported and sizes the store for its main screen.
    Failure start();
    // RESYNC, then frames until one is empty (at most `max_frames` once one has decoded). A frame
    // that fails its check is asked for again after RESYNC until one decodes; when none does
    // within the time-out the grab fails with a device error and the picture is not to be used.
    Failure grab(int max_frames = 16);
    // One more frame request; `changed` tells whether it carried a change. After a damaged frame
    // (answered with RESYNC) the picture is incomplete until a later poll decodes one.
    Failure poll(bool& changed);
    // RESYNC: the pictures are zeroed on both ends, so the next frame is whole.
    Failure resync();
    // Whether the picture is what the device sent: false after a damaged frame.
    bool complete() const { return complete_; }
    // Bytes of the last frame read (header and payload).
    size_t last_frame_bytes() const { return received_.size(); }
    RgbPicture rgb() const;
    // 16 for 5-6-5 screens (comparisons then drop the bits the device never had), else 8.
    int colour_bits() const { return shape_.kind == link::FrameKind::rgb16 ? 16 : 8; }

  private:
    // Brings frame region r into the shown picture; returns the shown rectangle it covers.
    link::FrameRegion bring_into_shown(link::FrameRegion r);
    link::FrameStatus finish(link::FrameStatus st, const std::optional<link::FrameRegion>& r);

    DeviceSession* device_ = nullptr;
    FrameShape shape_;
    link::PictureView frame_, shown_; // one picture where the layouts agree
    std::vector<uint8_t> own_frame_, own_shown_;
    std::unique_ptr<link::FrameDecoder> decoder_;
    std::optional<link::FrameRegion> region_;
    std::vector<uint8_t> received_;
    bool complete_ = false;
};

} // namespace orv::client
