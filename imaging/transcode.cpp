// The transcoder: copies a picture into the coding its target asks for, decoding the source to
// raw pixels and encoding them again when the codings differ.
#include "imaging/codecs.h"
#include "imaging/convert.h"

#include <cstring>

namespace orv::img {

namespace {

// A raw source must hold its rows: row bytes at least the aligned size, all rows inside the data.
bool raw_geometry_ok(const ImageRecord& s) {
    const int rb = aligned_row_bytes(s.width, s.depth);
    return s.data() && rb != 0 && s.width > 0 && s.height > 0 && s.row_bytes >= rb &&
           uint64_t(s.row_bytes) * uint64_t(s.height) <= s.data_size;
}

int copy_palette(const ImageRecord& src, ImageRecord& dst) {
    dst.palette = nullptr;
    if (!src.palette) return kOk;
    if (image_ensure_palette(dst) != kOk) return kNoMemory;
    std::memcpy(dst.palette, src.palette, kPaletteBytes);
    return kOk;
}

// The record's fields without its buffers.
void copy_fields(const ImageRecord& src, ImageRecord& dst) {
    dst = src;
    dst.pixels = nullptr;
    dst.palette = nullptr;
    dst.strip_offsets = dst.strip_sizes = nullptr;
    dst.strip_count = 0;
    dst.origin = 0;
    dst.ownership = kNotOwned;
}

int copy_same(const ImageRecord& src, ImageRecord& dst) {
    if (src.coding == kRaw && !raw_geometry_ok(src)) return kBadArgument;
    if (!src.data() || src.data_size == 0) return kBadArgument;
    copy_fields(src, dst);
    if (image_set_pixels(dst, src.data_size) != kOk || copy_palette(src, dst) != kOk) {
        image_free(dst);
        return kNoMemory;
    }
    std::memcpy(dst.pixels, src.data(), src.data_size);
    if (dst.coding == kRaw && (dst.row_order & kBottomFirst)) {
        operation(dst, kOpFlip);
        dst.row_order = uint8_t((dst.row_order & ~kBottomFirst) | kTopFirst);
    }
    return kOk;
}

int decode_to_raw(const ImageRecord& src, ImageRecord& raw) {
    copy_fields(src, raw);
    raw.coding = kRaw;
    raw.row_order = uint8_t(kTopFirst | (src.row_order & kRowsFromBmp));
    int st = kBadArgument;
    switch (src.coding) {
    case kRaw:
        return copy_same(src, raw);
    case kBmpRuns:
        st = decode_bmp_runs(src, raw);
        break;
    case kJpegJfif:
    case kJpegAvi:
        st = decode_jpeg(src, raw);
        break;
    case kLzwGif:
    case kLzwTiff:
        st = decode_lzw(src, raw);
        break;
    default:
        return kBadArgument;
    }
    if (st == kOk && raw.depth <= 8 && !raw.palette) st = copy_palette(src, raw);
    if (st != kOk) image_free(raw);
    return st;
}

int encode_from_raw(const ImageRecord& raw, ImageRecord& dst, uint8_t coding, int parameter) {
    copy_fields(raw, dst);
    dst.coding = coding;
    int st = kBadArgument;
    if (coding == kJpegJfif || coding == kJpegAvi)
        st = encode_jpeg(raw, dst, parameter, coding);
    else if (coding == kLzwGif || coding == kLzwTiff)
        st = encode_lzw(raw, dst, coding);
    if (st == kOk) st = copy_palette(raw, dst);
    if (st != kOk) image_free(dst);
    return st;
}

} // namespace

int transcode(const ImageRecord& source, ImageRecord& target, int parameter) {
    const uint8_t want = target.coding;
    if (source.coding == want && want != kPngFile) return copy_same(source, target);
    if (!source.data()) return kBadArgument;
    if (want != kRaw && want != kJpegJfif && want != kJpegAvi && want != kLzwGif &&
        want != kLzwTiff)
        return kBadArgument;
    if (source.coding == kRaw && !raw_geometry_ok(source)) return kBadArgument;
    ImageHolder raw;
    if (source.coding != kRaw) {
        if (const int st = decode_to_raw(source, raw.image); st != kOk) return st;
    }
    const ImageRecord& plain = source.coding == kRaw ? source : raw.image;
    if (want == kRaw) {
        target = raw.image;
        raw.image = ImageRecord{};
        return kOk;
    }
    return encode_from_raw(plain, target, want, parameter);
}

} // namespace orv::img
