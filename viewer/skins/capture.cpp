// Screen pictures, capture formats and names, the clipboard DIB and safe capture files.
#include "viewer/skins/capture.h"

#include "viewer/skins/capture_png.h"

#include "imaging/convert.h"
#include "imaging/stream.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <system_error>

namespace orv::skins {
namespace {

// Source palettes are red, green, blue; the library's are blue, green, red.
void copy_palette(const uint8_t* rgb, int entries, uint8_t* bgr) {
    for (int i = 0; i < entries; ++i) {
        bgr[3 * i] = rgb[3 * i + 2];
        bgr[3 * i + 1] = rgb[3 * i + 1];
        bgr[3 * i + 2] = rgb[3 * i];
    }
}

// A raw, owned copy of `picture`, top row first.
int raw_copy(const img::ImageRecord& picture, img::ImageRecord& copy) {
    copy = img::ImageRecord{};
    copy.coding = img::kRaw;
    const int status = img::transcode(picture, copy, 1);
    if (status == img::kOk && copy.ownership != img::kOwned) return img::make_owned(copy);
    return status;
}

void put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    put16(b, at, v & 0xFFFF), put16(b, at + 2, v >> 16);
}

} // namespace

int screen_picture(const ScreenSource& s, img::ImageRecord& picture) {
    img::image_free(picture);
    picture = img::ImageRecord{};
    const bool sixteen = s.bpp == 4 || s.bpp == 2 || (s.bpp == 16 && s.sixteen_colour);
    if ((s.bpp != 16 && s.bpp != 8 && s.bpp != 4 && s.bpp != 2) || s.width <= 0 || s.height <= 0)
        return img::kBadArgument;
    const int depth = sixteen ? 4 : s.bpp;
    const uint8_t* pixels = sixteen ? s.sixteen_pixels : s.main_pixels;
    const uint8_t* palette = s.bpp == 16 ? s.fixed_palette : s.device_palette;
    const int given_row_bytes = sixteen ? s.sixteen_row_bytes : s.main_row_bytes;
    const int row_bytes =
        given_row_bytes ? given_row_bytes : img::aligned_row_bytes(s.width, depth);
    if (!pixels || (depth <= 8 && !palette) || row_bytes < img::packed_row_bytes(s.width, depth) ||
        row_bytes == 0)
        return img::kBadArgument;

    picture.width = s.width;
    picture.height = s.height;
    picture.depth = int8_t(depth);
    picture.row_bytes = row_bytes;
    picture.data_size = uint32_t(row_bytes) * uint32_t(s.height);
    picture.row_order = img::kTopFirst;
    picture.coding = img::kRaw;
    // The frame bitmap's pixels are borrowed, never freed or changed through this record.
    picture.pixels = const_cast<uint8_t*>(pixels);
    picture.ownership = img::kBorrowed;
    if (depth <= 8) {
        if (img::image_ensure_palette(picture) != img::kOk) {
            picture.pixels = nullptr;
            return img::kNoMemory;
        }
        copy_palette(palette, depth == 8 ? 256 : 16, picture.palette);
    }
    return img::kOk;
}

const char* capture_extension(int format) {
    switch (format) {
    case kCaptureBmp:
    case kCaptureBmp24:
        return ".BMP";
    case kCaptureGif:
        return ".GIF";
    case kCaptureJpeg:
        return ".JPG";
    case kCapturePng:
        return ".PNG";
    default:
        return nullptr;
    }
}

const std::vector<char>& capture_filter_list() {
    static const std::vector<char> list = [] {
        std::vector<char> out;
        for (const char* text : {"Windows BMP", "*.BMP", "Windows BMP 24bpp", "*.BMP", "GIF",
                                 "*.GIF", "JPEG JFIF", "*.JPG", "PNG", "*.PNG"})
            out.insert(out.end(), text, text + std::strlen(text) + 1);
        out.push_back('\0');
        return out;
    }();
    return list;
}

std::filesystem::path with_capture_extension(const std::filesystem::path& name, int format) {
    const char* ext = capture_extension(format);
    if (!ext || name.filename().string().find('.') != std::string::npos) return name;
    std::filesystem::path out = name;
    out += ext;
    return out;
}

int encode_capture(const img::ImageRecord& picture, int format, img::ImageRecord& out) {
    img::image_free(out);
    out = img::ImageRecord{};
    if (!picture.data()) return img::kBadArgument;
    img::ImageHolder copy;
    int status = img::kOk;
    switch (format) {
    case kCaptureBmp:
        return raw_copy(picture, out);
    case kCaptureBmp24:
    case kCapturePng:
        status = raw_copy(picture, out);
        if (status == img::kOk && out.depth != 24) status = img::operation(out, img::kOpDepth, 24);
        break;
    case kCaptureGif: {
        const img::ImageRecord* source = &picture;
        if (picture.depth > 8) {
            // Deeper screens go through the 3-3-2 palette first.
            status = raw_copy(picture, copy.image);
            if (status == img::kOk) status = img::operation(copy.image, img::kOpDepth, 8);
            source = &copy.image;
        }
        out.coding = img::kLzwGif;
        if (status == img::kOk) status = img::transcode(*source, out);
        break;
    }
    case kCaptureJpeg:
        status = raw_copy(picture, copy.image);
        if (status == img::kOk && copy.image.depth != 24)
            status = img::operation(copy.image, img::kOpDepth, 24);
        out.coding = img::kJpegJfif;
        if (status == img::kOk)
            status = img::transcode(copy.image, out, 1); // quality level 1, no subsampling
        break;
    default:
        return img::kBadArgument;
    }
    if (status != img::kOk) {
        img::image_free(out);
        out = img::ImageRecord{};
    }
    return status;
}

namespace {

// The PNG file is made here from the 24-bit picture; the imaging library writes the others.
int write_coded(const img::ImageRecord& coded, int format, const std::filesystem::path& to) {
    static const uint8_t codes[] = {0, img::kFmtBmp, img::kFmtBmp, img::kFmtGif, img::kFmtJpeg};
    if (format == kCapturePng) {
        const std::vector<uint8_t> file = png_file(coded);
        if (file.empty()) return img::kBadArgument;
        std::ofstream out(to, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
        out.close();
        return out ? img::kOk : img::kCannotOpen;
    }
    img::ImageStream stream;
    int status = img::open_write(to, stream, 0, codes[format]);
    if (status == img::kOk) status = img::write(stream, coded, format == kCaptureJpeg ? 1 : 0);
    const bool open = stream.out.is_open();
    img::close(stream);
    return status == img::kOk && !open ? img::kCannotOpen : status;
}

} // namespace

int write_capture(const img::ImageRecord& picture, int format, const std::filesystem::path& path) {
    if (format < kCaptureBmp || format > kCapturePng) return img::kBadArgument;
    img::ImageHolder coded;
    int status = encode_capture(picture, format, coded.image);
    if (status != img::kOk) return status;
    std::filesystem::path temporary = path;
    temporary += ".orv-part";
    status = write_coded(coded.image, format, temporary);
    std::error_code error;
    if (status == img::kOk) std::filesystem::rename(temporary, path, error);
    if (status != img::kOk || error) {
        std::filesystem::remove(temporary, error);
        return status != img::kOk ? status : img::kCannotOpen;
    }
    return img::kOk;
}

std::filesystem::path
one_click_name(const std::filesystem::path& folder, const std::tm& t, int format,
               const std::function<bool(const std::filesystem::path&)>& exists) {
    const char* ext = capture_extension(format);
    if (!ext) return {};
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d;%02d-%02d-%02d", t.tm_year + 1900,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    const auto taken = [&](const std::filesystem::path& p) {
        if (exists) return exists(p);
        std::error_code error;
        return std::filesystem::exists(p, error) || bool(error);
    };
    for (int n = 1; n <= 999; ++n) {
        std::string name = stamp;
        if (n > 1) name += "_" + std::to_string(n);
        const std::filesystem::path path = folder / (name + ext);
        if (!taken(path)) return path;
    }
    return {};
}

std::vector<uint8_t> packed_dib(const img::ImageRecord& picture) {
    const int depth = picture.depth;
    const int row = img::aligned_row_bytes(picture.width, depth);
    if (!picture.data() || picture.coding != img::kRaw || row == 0 || picture.height <= 0 ||
        (depth != 4 && depth != 8 && depth != 16 && depth != 24) ||
        (depth <= 8 && !picture.palette))
        return {};
    const size_t height = size_t(picture.height);
    std::vector<uint8_t> dib(kDibHeadRoom + height * size_t(row), 0);
    put32(dib, 0, 40);
    put32(dib, 4, uint32_t(picture.width));
    put32(dib, 8, uint32_t(picture.height));
    put16(dib, 12, 1);
    put16(dib, 14, uint32_t(depth));
    size_t at = 40;
    if (depth == 16) {
        put32(dib, 16, 3); // BI_BITFIELDS
        for (uint32_t mask : {0xF800u, 0x07E0u, 0x001Fu})
            put32(dib, at, mask), at += 4;
    } else if (depth <= 8) {
        for (int i = 0; i < (1 << depth); ++i, at += 4)
            std::memcpy(&dib[at], picture.palette + 3 * i, 3); // blue, green, red, 0
    }
    const size_t copy = size_t(std::min(row, img::packed_row_bytes(picture.width, depth)));
    for (size_t y = 0; y < height; ++y) {
        const int shown = picture.top_first() ? int(height - 1 - y) : int(y);
        std::memcpy(&dib[at + y * size_t(row)],
                    picture.data() + size_t(shown) * size_t(picture.row_bytes), copy);
    }
    return dib;
}

} // namespace orv::skins
