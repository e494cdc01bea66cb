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
