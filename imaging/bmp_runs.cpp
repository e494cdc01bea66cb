// Decoding of BMP run-length data (RLE8 at depth 8, RLE4 at depth 4) into raw rows. Runs and
// deltas that leave the picture are clipped (and not walked); data that ends inside a run is
// damaged.
#include "imaging/codecs.h"
#include "imaging/pixels.h"

#include <algorithm>

namespace orv::img {

namespace {

struct RunState {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    int x = 0;
    int y = 0; // counted from the bottom row, as the file stores them
};

void put(ImageRecord& dst, const RunState& s, int x, uint32_t v) {
    if (x >= dst.width || s.y >= dst.height) return;
    set_pixel(dst.pixels + size_t(dst.height - 1 - s.y) * dst.row_bytes, x, dst.depth, v);
}

// Pixels of a run of `count` from s.x that land in the row: work stays proportional to the
// picture however long the runs of a hostile file are.
int in_row(const ImageRecord& dst, const RunState& s, int count) {
    return std::clamp(dst.width - s.x, 0, count);
}

int absolute_run(ImageRecord& dst, RunState& s, int count) {
    const bool four = dst.depth == 4;
    const size_t bytes = four ? size_t(count + 1) / 2 : size_t(count);
    const size_t padded = (bytes + 1) & ~size_t(1);
    if (s.n - s.at < padded) return kDamagedData;
    for (int i = 0, n = in_row(dst, s, count); i < n; ++i) {
        const uint8_t b = s.p[s.at + (four ? i / 2 : i)];
        put(dst, s, s.x + i, four ? (i % 2 ? b & 15 : b >> 4) : b);
    }
    s.at += padded;
    s.x += count;
    return kOk;
}

// One escape (a pair starting with 0). Returns 1 at the end of the picture.
int escape(ImageRecord& dst, RunState& s, uint8_t code) {
    switch (code) {
    case 0:
        s.x = 0, ++s.y;
        return kOk;
    case 1:
        return 1;
    case 2:
        if (s.n - s.at < 2) return kDamagedData;
        s.x += s.p[s.at], s.y += s.p[s.at + 1];
        s.at += 2;
        return kOk;
    default:
        return absolute_run(dst, s, code);
    }
}

} // namespace

int decode_bmp_runs(const ImageRecord& src, ImageRecord& dst) {
    if (src.depth != 4 && src.depth != 8) return kBadArgument;
    if (const int st = set_raw_geometry(dst, src.width, src.height, src.depth); st != kOk)
        return st;
    if (image_set_pixels(dst, dst.data_size) != kOk) return kNoMemory;
    RunState s{src.data(), src.data_size};
    while (s.y < dst.height) {
        if (s.x > kMaxDimension) s.x = kMaxDimension; // clipped anyway; keeps x bounded
        if (s.n - s.at < 2) return s.n == s.at ? kOk : kDamagedData;
        const uint8_t count = s.p[s.at], value = s.p[s.at + 1];
        s.at += 2;
        if (count == 0) {
            const int st = escape(dst, s, value);
            if (st == 1) break;
            if (st != kOk) return st;
            continue;
        }
        for (int i = 0, n = in_row(dst, s, count); i < n; ++i)
            put(dst, s, s.x + i, dst.depth == 4 ? (i % 2 ? value & 15 : value >> 4) : value);
        s.x += count;
    }
    return kOk;
}

} // namespace orv::img
