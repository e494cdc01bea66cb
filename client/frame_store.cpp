// Frames into the portable frame store (see frame_store.h).
#include "client/frame_store.h"

#include "link/commands.h"
#include "link/handshake_rules.h"

#include <algorithm>
#include <chrono>

namespace orv::client {
namespace {

using namespace link;

// Whether a 2- or 4-bit frame buffer is turned: its frames then run along the other side.
bool turned(const DeviceInfoBlock& info) {
    return (info.bpp == 2 || info.bpp == 4) && (info.orientation == 90 || info.orientation == 270);
}

PaletteEntry fallback_entry(uint32_t bpp, uint32_t i) {
    if (bpp == 8)
        return {uint8_t((i >> 5 & 7) * 34), uint8_t((i >> 2 & 7) * 34), uint8_t((i & 3) * 68), 0};
    const uint8_t v = uint8_t(bpp == 4 ? i * 17 : i * 85);
    return {v, v, v, 0};
}

} // namespace

Failure FrameStore::start() {
    const DeviceInfoBlock& info = device_.info();
    if (info.width == 0 || info.height == 0 || info.width > kMaxScreenSide ||
        info.height > kMaxScreenSide)
        return fail(kDeviceFailure, "the device reports an unusable screen size");
    switch (info.bpp) {
    case 16:
        kind_ = FrameKind::rgb16;
        break;
    case 8:
        kind_ = FrameKind::index8;
        break;
    case 4:
        kind_ = FrameKind::index4;
        break;
    case 2:
        kind_ = FrameKind::index2;
        break;
    default:
        return fail(kDeviceFailure, "the device reports an unsupported colour depth");
    }
    frame_width_ = turned(info) ? info.height : info.width;
    frame_height_ = turned(info) ? info.width : info.height;
    pitch_ = frame_row_bytes(kind_, frame_width_);
    reference_.assign(pitch_ * frame_height_, 0);
    decoder_.emplace(frame_payload_bound(kind_, frame_width_, frame_height_));
    return {};
}

Failure FrameStore::poll(bool& changed) {
    const size_t bound = frame_payload_bound(kind_, frame_width_, frame_height_);
    if (auto f = device_.frame(kGetFrame, bound, frame_)) return f;
    std::optional<FrameRegion> region;
    const FrameStatus st = decoder_->decode(
        kind_, frame_.data(), frame_.size(),
        PictureView{reference_.data(), pitch_, frame_width_, frame_height_}, &region);
    if (st != FrameStatus::ok) {
        // A damaged frame: both ends start again from a zero picture, as the viewer does. The
        // picture holds nothing received until the next frame decodes.
        std::fill(reference_.begin(), reference_.end(), 0);
        complete_ = false;
        region_.reset();
        if (auto f = device_.resync()) return f;
        changed = true;
        return {};
    }
    complete_ = true;
    region_ = region;
    changed = region.has_value();
    return {};
}

Failure FrameStore::grab(int max_frames) {
    std::fill(reference_.begin(), reference_.end(), 0);
    complete_ = false;
    if (auto f = device_.resync()) return f;
    // Damaged frames are asked for again within the time-out; a screen that keeps changing is
    // answered by its latest picture that decoded, never by one that did not arrive.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(device_.timeout_ms());
    for (int i = 1;; ++i) {
        bool changed = false;
        if (auto f = poll(changed)) return f;
        if (complete_ && (!changed || i >= max_frames)) return {};
        if (!complete_ && std::chrono::steady_clock::now() >= deadline)
            return fail(kDeviceFailure, "no frame from the device passed its check within " +
                                            std::to_string(device_.timeout_ms() / 1000) + " s");
    }
}

RgbPicture FrameStore::rgb() const {
    const DeviceInfoBlock& info = device_.info();
    RgbPicture p;
    p.width = int(info.width);
    p.height = int(info.height);
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    const auto& pal = device_.palette();
    auto entry = [&](uint32_t i) { return i < pal.size() ? pal[i] : fallback_entry(info.bpp, i); };
    const bool turn = turned(info);
    uint8_t* out = p.rgb.data();
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x, out += 3) {
            unsigned fx = unsigned(x), fy = unsigned(y);
            if (turn) {
                if (info.bpp == 4 && info.orientation == 270)
                    fy = info.width - 1 - x, fx = unsigned(y);
                else
                    fy = unsigned(x), fx = info.height - 1 - y;
            }
            const uint8_t* row = reference_.data() + size_t(fy) * pitch_;
            if (info.bpp == 16) {
                const uint16_t v = get_u16(row + 2 * fx);
                const uint8_t r = v >> 11 & 31, g = v >> 5 & 63, b = v & 31;
                out[0] = uint8_t(r << 3 | r >> 2);
                out[1] = uint8_t(g << 2 | g >> 4);
                out[2] = uint8_t(b << 3 | b >> 2);
                continue;
            }
            uint32_t i = 0;
            if (info.bpp == 8)
                i = row[fx];
            else if (info.bpp == 4)
                i = (row[fx >> 1] >> ((fx & 1) ? 0 : 4)) & 15;
            else
                i = (row[fx >> 2] >> (6 - 2 * (fx & 3))) & 3;
            const PaletteEntry e = entry(i);
            out[0] = e.red;
            out[1] = e.green;
            out[2] = e.blue;
        }
    }
    return p;
}

} // namespace orv::client
