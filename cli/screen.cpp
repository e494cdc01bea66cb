// Reading the device screen and writing and comparing pictures (see screen.h).
#include "cli/screen.h"

#include "cli/transfer.h"
#include "imaging/convert.h"
#include "imaging/stream.h"
#include "link/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace orv::cli {
namespace {

using namespace link;

constexpr uint32_t kMaxScreenSide = 4096;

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

Failure Screen::start() {
    const DeviceInfoBlock& info = device_.info();
    if (info.width == 0 || info.height == 0 || info.width > kMaxScreenSide ||
        info.height > kMaxScreenSide)
        return fail(kExitDevice, "the device reports an unusable screen size");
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
        return fail(kExitDevice, "the device reports an unsupported colour depth");
    }
    frame_width_ = turned(info) ? info.height : info.width;
    frame_height_ = turned(info) ? info.width : info.height;
    pitch_ = frame_row_bytes(kind_, frame_width_);
    reference_.assign(pitch_ * frame_height_, 0);
    decoder_.emplace(frame_payload_bound(kind_, frame_width_, frame_height_));
    // The decoder takes either coding; the choice only makes the device's frames smaller.
    bool tiles = false;
    return device_.choose_tile_frames(tiles);
}

Failure Screen::poll(bool& changed) {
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
        decoder_->restart_tiles();
        if (auto f = device_.resync()) return f;
        changed = true;
        return {};
    }
    complete_ = true;
    changed = region.has_value();
    return {};
}

Failure Screen::grab(int max_frames) {
    std::fill(reference_.begin(), reference_.end(), 0);
    complete_ = false;
    decoder_->restart_tiles();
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
            return fail(kExitDevice, "no frame from the device passed its check within " +
                                         std::to_string(device_.timeout_ms() / 1000) + " s");
    }
}

RgbPicture Screen::rgb() const {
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

bool picture_format(const std::string& name, const std::string& path, PictureFormat& out) {
    std::string n = name;
    if (n.empty()) {
        const size_t dot = path.find_last_of('.');
        if (dot == std::string::npos) return false;
        n = path.substr(dot + 1);
    }
    std::transform(n.begin(), n.end(), n.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (n == "png")
        out = PictureFormat::png;
    else if (n == "bmp")
        out = PictureFormat::bmp;
    else if (n == "gif")
        out = PictureFormat::gif;
    else if (n == "jpg" || n == "jpeg")
        out = PictureFormat::jpeg;
    else
        return false;
    return true;
}

namespace {

// An owned 24-bit raw record (blue, green, red; rows top first) of the picture.
int to_record(const RgbPicture& p, img::ImageRecord& im) {
    im.width = p.width;
    im.height = p.height;
    im.depth = 24;
    im.coding = img::kRaw;
    im.row_order = img::kTopFirst;
    im.row_bytes = img::aligned_row_bytes(p.width, 24);
    if (im.row_bytes == 0) return img::kBadArgument;
    if (const int st = img::image_set_pixels(im, uint32_t(im.row_bytes) * uint32_t(p.height));
        st != img::kOk)
        return st;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* s = p.rgb.data() + size_t(y) * p.width * 3;
        uint8_t* d = im.pixels + size_t(y) * im.row_bytes;
        for (int x = 0; x < p.width; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return img::kOk;
}

int write_with_imaging(const RgbPicture& p, PictureFormat format,
                       const std::filesystem::path& path) {
    img::ImageHolder picture, coded;
    if (const int st = to_record(p, picture.image); st != img::kOk) return st;
    uint8_t file_format = img::kFmtBmp;
    if (format == PictureFormat::gif) {
        file_format = img::kFmtGif;
        if (const int st = img::operation(picture.image, img::kOpDepth, 8); st != img::kOk)
            return st;
        coded.image.coding = img::kLzwGif;
        if (const int st = img::transcode(picture.image, coded.image); st != img::kOk) return st;
    } else if (format == PictureFormat::jpeg) {
        file_format = img::kFmtJpeg;
        coded.image.coding = img::kJpegJfif;
        if (const int st = img::transcode(picture.image, coded.image, 1); st != img::kOk) return st;
    }
    const img::ImageRecord& out = coded.image.pixels ? coded.image : picture.image;
    img::ImageStream stream;
    if (const int st = img::open_write(path, stream, 0, file_format); st != img::kOk) return st;
    const int st = img::write(stream, out);
    img::close(stream);
    return st;
}

} // namespace

Failure write_picture(const RgbPicture& p, PictureFormat format,
                      const std::filesystem::path& path) {
    AtomicFile file(path);
    if (format == PictureFormat::png) {
        if (!png_available())
            return fail(kExitUsage, "this build writes no PNG; use .bmp, .gif or .jpg");
        if (!write_png_file(p, file.temp().string()))
            return fail(kExitLocal, "cannot write " + path.string());
    } else if (const int st = write_with_imaging(p, format, file.temp()); st != img::kOk) {
        return fail(kExitLocal, "cannot write " + path.string() + " (imaging status " +
                                    std::to_string(st) + ")");
    }
    return file.commit();
}

Failure read_picture(const std::filesystem::path& path, RgbPicture& out) {
    if (png_available() && read_png_file(path.string(), out)) return {};
    img::ImageStream stream;
    if (const int st = img::open(path, stream); st != img::kOk)
        return fail(kExitLocal, "cannot read the picture " + path.string());
    img::ImageHolder read_image, raw;
    int st = img::read(stream, read_image.image);
    if (st == img::kOk) {
        raw.image.coding = img::kRaw;
        st = img::transcode(read_image.image, raw.image);
    }
    img::close(stream);
    if (st == img::kOk && raw.image.depth != 24) st = img::operation(raw.image, img::kOpDepth, 24);
    if (st != img::kOk) return fail(kExitLocal, "cannot read the picture " + path.string());
    const img::ImageRecord& im = raw.image;
    out.width = im.width;
    out.height = im.height;
    out.rgb.resize(size_t(im.width) * size_t(im.height) * 3);
    for (int y = 0; y < im.height; ++y) {
        const int stored = im.top_first() ? y : im.height - 1 - y;
        const uint8_t* s = im.data() + size_t(stored) * size_t(im.row_bytes);
        uint8_t* d = out.rgb.data() + size_t(y) * im.width * 3;
        for (int x = 0; x < im.width; ++x, s += 3, d += 3) {
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
        }
    }
    return {};
}

int64_t picture_difference(const RgbPicture& a, const RgbPicture& b, int colour_bits,
                           int tolerance) {
    if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return -1;
    // A 5-6-5 screen holds 5, 6 and 5 bits of red, green and blue: compare only those.
    const int drop[3] = {colour_bits == 16 ? 3 : 0, colour_bits == 16 ? 2 : 0,
                         colour_bits == 16 ? 3 : 0};
    int64_t differ = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        for (int c = 0; c < 3; ++c) {
            const int va = (a.rgb[i + c] >> drop[c]) << drop[c];
            const int vb = (b.rgb[i + c] >> drop[c]) << drop[c];
            if (std::abs(va - vb) > tolerance) {
                ++differ;
                break;
            }
        }
    }
    return differ;
}

} // namespace orv::cli
