// The one frame reception (see frame_store.h).
#include "client/frame_store.h"

#include "client/turned_frames.h"
#include "link/commands.h"
#include "link/handshake_rules.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace orv::client {
namespace {

using namespace link;

// The fixed palette of the 4-bit pictures of 16-bit screens, index = IRGB.
constexpr uint8_t kSixteenColours[16][3] = {
    {0, 0, 0},     {0, 0, 128},     {0, 128, 0},     {0, 128, 128},  {128, 0, 0}, {128, 0, 128},
    {128, 128, 0}, {128, 128, 128}, {192, 192, 192}, {0, 0, 255},    {0, 255, 0}, {0, 255, 255},
    {255, 0, 0},   {255, 0, 255},   {255, 255, 0},   {255, 255, 255}};

uint8_t frame_pixel(const uint8_t* row, unsigned x, unsigned bits) {
    if (bits == 8) return row[x];
    if (bits == 4) return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    return (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
}

// Clips r to a picture of w x h pixels; false when nothing is left.
bool clip(FrameRegion& r, unsigned w, unsigned h) {
    if (w == 0 || h == 0 || r.left >= w || r.top >= h) return false;
    r.right = uint16_t(std::min<unsigned>(r.right, w - 1));
    r.bottom = uint16_t(std::min<unsigned>(r.bottom, h - 1));
    return r.left <= r.right && r.top <= r.bottom;
}

// Whether the frame picture is also the shown one.
bool one_picture(const FrameShape& s) {
    return !frames_turned(s) && s.kind != FrameKind::index2 && s.kind != FrameKind::alternate;
}

// The grey level of index i at `bits`, for indices beyond the palette.
uint8_t grey(uint32_t i, unsigned bits) {
    return uint8_t(i * 255 / ((1u << bits) - 1));
}

} // namespace

bool frames_turned(const FrameShape& s) {
    return (s.kind == FrameKind::index2 || s.kind == FrameKind::index4) &&
           (s.rotation == 90 || s.rotation == 270);
}

unsigned shown_bits(FrameKind kind) {
    const unsigned b = frame_bits_per_pixel(kind);
    return b == 2 ? 4 : b;
}

size_t shown_row_bytes(FrameKind kind, unsigned width) {
    return (size_t(width) * shown_bits(kind) + 7) / 8;
}

std::optional<FrameKind> frame_kind_for_depth(uint32_t bpp) {
    switch (bpp) {
    case 16:
        return FrameKind::rgb16;
    case 8:
        return FrameKind::index8;
    case 4:
        return FrameKind::index4;
    case 2:
        return FrameKind::index2;
    default:
        return std::nullopt;
    }
}

std::optional<FrameShape> main_shape(const DeviceInfoBlock& info) {
    const auto kind = frame_kind_for_depth(info.bpp);
    if (!kind) return std::nullopt;
    return FrameShape{*kind, info.width, info.height, info.orientation};
}

bool FrameStore::size_for(const FrameShape& s, std::span<uint8_t> pixels, size_t pitch,
                          size_t payload_limit) {
    if (s.width == 0 || s.height == 0 || s.width > kMaxScreenSide || s.height > kMaxScreenSide)
        return false;
    const bool turned = frames_turned(s);
    const unsigned fw = turned ? s.height : s.width, fh = turned ? s.width : s.height;
    const size_t shown_row = shown_row_bytes(s.kind, s.width);
    if (pixels.empty()) {
        own_shown_.assign(shown_row * s.height, 0);
        pixels = own_shown_;
        pitch = shown_row;
    } else {
        own_shown_.clear();
        if (pitch < shown_row || pixels.size() < pitch * (s.height - 1) + shown_row) return false;
        for (unsigned y = 0; y < s.height; ++y)
            std::fill_n(pixels.data() + y * pitch, shown_row, uint8_t(0));
    }
    shape_ = s;
    shown_ = PictureView{pixels.data(), pitch, s.width, s.height};
    if (one_picture(s)) {
        own_frame_.clear();
        frame_ = shown_;
    } else {
        const size_t frame_row = frame_row_bytes(s.kind, fw);
        own_frame_.assign(frame_row * fh, 0);
        frame_ = PictureView{own_frame_.data(), frame_row, fw, fh};
    }
    const size_t limit = payload_limit ? payload_limit : frame_payload_bound(s.kind, fw, fh);
    if (!decoder_ || decoder_->payload_limit() != limit)
        decoder_ = std::make_unique<FrameDecoder>(limit);
    region_.reset();
    complete_ = false;
    return true;
}

void FrameStore::restart() {
    for (unsigned y = 0; y < frame_.height; ++y)
        std::fill_n(frame_.data + y * frame_.pitch, frame_row_bytes(shape_.kind, frame_.width),
                    uint8_t(0));
    if (frame_.data != shown_.data)
        for (unsigned y = 0; y < shown_.height; ++y)
            std::fill_n(shown_.data + y * shown_.pitch, shown_row_bytes(shape_.kind, shown_.width),
                        uint8_t(0));
    region_.reset();
    if (decoder_) decoder_->restart_tiles();
}

CheckedHeader FrameStore::check_header(const uint8_t* header) const {
    return decoder_->check_header(shape_.kind, header, frame_.width, frame_.height);
}

FrameStatus FrameStore::finish(FrameStatus st, const std::optional<FrameRegion>& r) {
    region_.reset();
    if (st != FrameStatus::ok) return st;
    if (r) {
        const FrameRegion shown = one_picture(shape_) ? *r : bring_into_shown(*r);
        if (shown.left <= shown.right) region_ = shown;
    }
    return st;
}

FrameStatus FrameStore::apply(const CheckedHeader& checked, const uint8_t* payload) {
    if (!decoder_) return FrameStatus::bad_args;
    std::optional<FrameRegion> r;
    return finish(decoder_->decode(checked, payload, frame_, &r), r);
}

FrameStatus FrameStore::apply(const uint8_t* frame, size_t size) {
    if (!decoder_) return FrameStatus::bad_args;
    std::optional<FrameRegion> r;
    return finish(decoder_->decode(shape_.kind, frame, size, frame_, &r), r);
}

FrameRegion FrameStore::bring_into_shown(FrameRegion f) {
    const int bits = int(frame_bits_per_pixel(shape_.kind));
    const Picture4 dst{shown_.data, shown_.pitch, int(shown_.width), int(shown_.height)};
    if (frames_turned(shape_)) return convert_turned(frame_.data, bits, shape_.rotation, f, dst);
    return copy_rows_to_4bit(frame_.data, bits, f, dst);
}

void FrameStore::region_rgba(std::span<const PaletteEntry> palette, FrameRegion r,
                             uint8_t* rgba) const {
    if (!clip(r, shown_.width, shown_.height)) return;
    const unsigned bits = shown_bits(shape_.kind), depth = frame_bits_per_pixel(shape_.kind);
    const bool sixteen = shape_.kind == FrameKind::irgb4;
    for (unsigned y = r.top; y <= r.bottom; ++y) {
        const uint8_t* row = shown_.data + y * shown_.pitch;
        uint8_t* out = rgba + (size_t(y) * shown_.width + r.left) * 4;
        for (unsigned x = r.left; x <= r.right; ++x, out += 4) {
            out[3] = 255;
            if (bits == 16) {
                const uint16_t v = get_u16(row + 2 * x);
                const unsigned red = v >> 11, green = (v >> 5) & 63, blue = v & 31;
                out[0] = uint8_t((red << 3) | (red >> 2));
                out[1] = uint8_t((green << 2) | (green >> 4));
                out[2] = uint8_t((blue << 3) | (blue >> 2));
                continue;
            }
            const uint8_t i = frame_pixel(row, x, bits);
            if (sixteen) {
                std::memcpy(out, kSixteenColours[i], 3);
            } else if (i < palette.size()) {
                out[0] = palette[i].red;
                out[1] = palette[i].green;
                out[2] = palette[i].blue;
            } else {
                out[0] = out[1] = out[2] = grey(i, depth);
            }
        }
    }
}

Failure FrameStore::start() {
    const DeviceInfoBlock& info = device_->info();
    if (info.width == 0 || info.height == 0 || info.width > kMaxScreenSide ||
        info.height > kMaxScreenSide)
        return fail(kDeviceFailure, "the device reports an unusable screen size");
    const auto shape = main_shape(info);
    if (!shape) return fail(kDeviceFailure, "the device reports an unsupported colour depth");
    if (!size_for(*shape))
        return fail(kDeviceFailure, "the device reports an unusable screen size");
    // The decoder takes either coding; the choice only makes the device's frames smaller.
    bool tiles = false;
    return device_->choose_tile_frames(tiles);
}

Failure FrameStore::resync() {
    restart();
    complete_ = false;
    return device_->resync();
}

Failure FrameStore::poll(bool& changed) {
    if (auto f = device_->frame(kGetFrame, payload_limit(), received_)) return f;
    if (apply(received_.data(), received_.size()) != FrameStatus::ok) {
        // A damaged frame: both ends start again from a zero picture, as the viewer does. The
        // picture holds nothing received until the next frame decodes.
        if (auto f = resync()) return f;
        changed = true;
        return {};
    }
    complete_ = true;
    changed = region_.has_value();
    return {};
}

Failure FrameStore::grab(int max_frames) {
    if (auto f = resync()) return f;
    // Damaged frames are asked for again within the time-out; a screen that keeps changing is
    // answered by its latest picture that decoded, never by one that did not arrive.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(device_->timeout_ms());
    for (int i = 1;; ++i) {
        bool changed = false;
        if (auto f = poll(changed)) return f;
        if (complete_ && (!changed || i >= max_frames)) return {};
        if (!complete_ && std::chrono::steady_clock::now() >= deadline)
            return fail(kDeviceFailure, "no frame from the device passed its check within " +
                                            std::to_string(device_->timeout_ms() / 1000) + " s");
    }
}

RgbPicture FrameStore::rgb() const {
    RgbPicture p;
    p.width = int(shown_.width);
    p.height = int(shown_.height);
    if (!sized() || p.width == 0) return p;
    // 8-bit indices beyond a short palette take a 3-3-2 colour cube rather than grey.
    std::vector<PaletteEntry> pal(device_ ? device_->palette() : std::vector<PaletteEntry>{});
    if (shape_.kind == FrameKind::index8)
        for (uint32_t i = uint32_t(pal.size()); i < 256; ++i)
            pal.push_back(
                {uint8_t((i >> 5 & 7) * 34), uint8_t((i >> 2 & 7) * 34), uint8_t((i & 3) * 68), 0});
    std::vector<uint8_t> rgba(size_t(p.width) * size_t(p.height) * 4);
    region_rgba(pal, FrameRegion{0, 0, uint16_t(p.width - 1), uint16_t(p.height - 1)}, rgba.data());
    p.rgb.resize(size_t(p.width) * size_t(p.height) * 3);
    for (size_t i = 0, n = size_t(p.width) * size_t(p.height); i < n; ++i)
        std::memcpy(&p.rgb[i * 3], &rgba[i * 4], 3);
    return p;
}

} // namespace orv::client
