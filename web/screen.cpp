// Screen copy to RGBA, rectangle messages and PNG (see screen.h).
#include "web/screen.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace orv::web {

Rect region_rect(const link::FrameRegion& r, int width, int height) {
    const int left = std::max(0, int(r.left)), top = std::max(0, int(r.top));
    const int right = std::min(width - 1, int(r.right)),
              bottom = std::min(height - 1, int(r.bottom));
    if (right < left || bottom < top) return {};
    return {left, top, right - left + 1, bottom - top + 1};
}

std::vector<uint8_t> encode_rect_message(const uint8_t* rgba, int width, int height, Rect r,
                                         int level, const uint8_t* previous) {
    if (r.empty() || r.x < 0 || r.y < 0 || r.x + r.w > width || r.y + r.h > height) return {};
    z_stream z{};
    if (deflateInit(&z, level) != Z_OK) return {};
    const size_t raw = size_t(r.w) * r.h * 4;
    std::vector<uint8_t> out(kRectHeadSize + deflateBound(&z, uLong(raw)) + 16);
    uint8_t* p = out.data();
    p[0] = kRectMessageMark;
    link::put_u16(p + 1, uint16_t(r.x));
    link::put_u16(p + 3, uint16_t(r.y));
    link::put_u16(p + 5, uint16_t(r.w));
    link::put_u16(p + 7, uint16_t(r.h));
    link::put_u16(p + 9, uint16_t(width));
    link::put_u16(p + 11, uint16_t(height));
    p[13] = previous ? kRectXorDeflated : kRectDeflated;
    std::vector<uint8_t> row(size_t(r.w) * 4);
    z.next_out = p + kRectHeadSize;
    z.avail_out = uInt(out.size() - kRectHeadSize);
    bool ok = true;
    for (int y = r.y; y < r.y + r.h && ok; ++y) {
        const size_t at = (size_t(y) * width + r.x) * 4;
        if (previous) {
            for (size_t i = 0; i < row.size(); ++i)
                row[i] = rgba[at + i] ^ previous[at + i];
            z.next_in = row.data();
        } else {
            z.next_in = const_cast<uint8_t*>(rgba + at);
        }
        z.avail_in = uInt(r.w * 4);
        ok = deflate(&z, y + 1 == r.y + r.h ? Z_FINISH : Z_NO_FLUSH) != Z_STREAM_ERROR &&
             z.avail_in == 0;
    }
    ok = ok && z.avail_in == 0;
    const size_t used = out.size() - z.avail_out;
    deflateEnd(&z);
    if (!ok) return {};
    out.resize(used);
    return out;
}

bool decode_rect_message(std::span<const uint8_t> msg, RectMessage& m) {
    if (msg.size() < kRectHeadSize || msg[0] != kRectMessageMark ||
        (msg[13] != kRectDeflated && msg[13] != kRectXorDeflated))
        return false;
    m.encoding = msg[13];
    const uint8_t* p = msg.data();
    m.rect = {link::get_u16(p + 1), link::get_u16(p + 3), link::get_u16(p + 5),
              link::get_u16(p + 7)};
    m.screen_width = link::get_u16(p + 9);
    m.screen_height = link::get_u16(p + 11);
    const Rect& r = m.rect;
    if (r.empty() || r.x + r.w > m.screen_width || r.y + r.h > m.screen_height) return false;
    m.rgba.assign(size_t(r.w) * r.h * 4, 0);
    uLongf got = uLongf(m.rgba.size());
    const int rc =
        uncompress(m.rgba.data(), &got, p + kRectHeadSize, uLong(msg.size() - kRectHeadSize));
    return rc == Z_OK && got == m.rgba.size();
}

namespace {

void png_append(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}

void png_flush_none(png_structp) {}

} // namespace

std::vector<uint8_t> encode_png(const uint8_t* rgba, int width, int height, int step) {
    step = std::max(1, step);
    const int w = (width + step - 1) / step, h = (height + step - 1) / step;
    std::vector<uint8_t> out;
    if (w <= 0 || h <= 0) return out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return out;
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t> row(size_t(w) * 3);
    // libpng reports failures by longjmp; nothing with a destructor is created after this point.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, png_append, png_flush_none);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const uint8_t* src = rgba + size_t(y) * step * width * 4;
        for (int x = 0; x < w; ++x)
            std::memcpy(&row[size_t(x) * 3], src + size_t(x) * step * 4, 3);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace orv::web
