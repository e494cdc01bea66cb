// Sampling grids, region rules and region gathering of every capture kind.
#include "server/sampling.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv::server {
namespace {

// Smallest and largest row and unit index of the differing samples.
struct Hits {
    int32_t min_y = INT32_MAX, max_y = -1, min_u = INT32_MAX, max_u = -1;
    bool any() const { return max_y >= 0; }
    void add(int32_t y, int32_t u) {
        min_y = std::min(min_y, y);
        max_y = std::max(max_y, y);
        min_u = std::min(min_u, u);
        max_u = std::max(max_u, u);
    }
};

const uint8_t* row_at(const FrameSource& src, uint32_t y, ptrdiff_t stride) {
    return src.base + ptrdiff_t(y) * stride;
}

// Compares a row in 32-bit words from word `first_word` on (a short tail is one more unit).
void compare_words(const uint8_t* a, const uint8_t* b, size_t bytes, size_t first_word, int32_t y,
                   Hits& hits) {
    for (size_t w = first_word; w * 4 < bytes; ++w) {
        size_t n = std::min<size_t>(4, bytes - w * 4);
        if (std::memcmp(a + w * 4, b + w * 4, n) != 0) hits.add(y, int32_t(w));
    }
}

Region rows_around(const Hits& hits, int32_t margin, uint32_t height) {
    Region r;
    r.top = std::max(0, hits.min_y - margin);
    r.bottom = std::min(int32_t(height) - 1, hits.max_y + margin);
    return r;
}

// Right edge formed from a candidate: clipped to W - 1, made even, plus 1 (never past W - 1).
int32_t odd_right(int32_t candidate, uint32_t width) {
    int32_t v = std::min(candidate, int32_t(width) - 1) & ~1;
    return std::min(v + 1, int32_t(width) - 1);
}

void sample_words(const FrameSource& src, const uint8_t* history, size_t row_bytes,
                  ptrdiff_t src_stride, uint32_t first_row, uint32_t row_step, size_t first_word,
                  Hits& hits) {
    for (uint32_t y = first_row; y < src.height; y += row_step)
        compare_words(row_at(src, y, src_stride), history + y * row_bytes, row_bytes, first_word,
                      int32_t(y), hits);
}

Region sample_packed(const FrameSource& src, const uint8_t* history, uint32_t n, bool two_bit) {
    Hits hits;
    size_t row_bytes = two_bit ? src.width / 4 : src.width / 2;
    ptrdiff_t stride = two_bit ? src.pitch : ptrdiff_t(row_bytes);
    uint32_t first = two_bit ? (n / 2) % 2 : n % 2;
    sample_words(src, history, row_bytes, stride, first, 2, 0, hits);
    if (!hits.any()) return {};
    int32_t pixels_per_word = two_bit ? 16 : 8;
    Region r = rows_around(hits, 2, src.height);
    r.left = hits.min_u * pixels_per_word;
    r.right = std::min(int32_t(src.width) - 1, hits.max_u * pixels_per_word + pixels_per_word - 1);
    return r;
}

Region sample_8bit(const FrameSource& src, const uint8_t* history, uint32_t n) {
    Hits hits;
    sample_words(src, history, src.width, src.pitch, (n / 2) % 3, 3, n % 2, hits);
    if (!hits.any()) return {};
    Region r = rows_around(hits, 3, src.height);
    r.left = std::max(0, 4 * (hits.min_u - 1));
    r.right = odd_right(4 * (hits.max_u + 1), src.width);
    return r;
}

Region widen_16(const Hits& hits, uint32_t width, uint32_t height) {
    Region r = rows_around(hits, 3, height);
    r.left = std::max(0, hits.min_u - 3) & ~1;
    r.right = odd_right(hits.max_u + 3, width);
    return r;
}

Region sample_16bit(const FrameSource& src, const uint8_t* history, uint32_t n) {
    Hits hits;
    for (uint32_t y = (n / 3) % 3; y < src.height; y += 3) {
        const uint8_t* hrow = history + size_t(y) * src.width * 2;
        for (uint32_t x = n % 3; x < src.width; x += 3) {
            uint16_t h = uint16_t(hrow[2 * x] | (hrow[2 * x + 1] << 8));
            if (read_pixel16(src, x, y) != h) hits.add(int32_t(y), int32_t(x));
        }
    }
    return hits.any() ? widen_16(hits, src.width, src.height) : Region{};
}

uint8_t reduced_pair(const FrameSource& src, uint32_t x, uint32_t y, const ReductionTable& t) {
    uint8_t hi = t[read_pixel16(src, x, y)];
    uint8_t lo = x + 1 < src.width ? t[read_pixel16(src, x + 1, y)] : 0;
    return uint8_t(hi << 4 | lo);
}

Region sample_reduce4(const FrameSource& src, const uint8_t* history, uint32_t n,
                      const ReductionTable& t) {
    Hits hits;
    size_t row_bytes = src.width / 2;
    for (uint32_t y = (n / 2) % 3; y < src.height; y += 3) {
        for (uint32_t x = (n % 2) ? 2 : 0; x + 1 < src.width; x += 4) {
            if (reduced_pair(src, x, y, t) != history[y * row_bytes + x / 2])
                hits.add(int32_t(y), int32_t(x));
        }
    }
    return hits.any() ? widen_16(hits, src.width, src.height) : Region{};
}

} // namespace

size_t history_row_bytes(CaptureKind kind, uint32_t width) {
    switch (kind) {
    case CaptureKind::bits2:
        return width / 4;
    case CaptureKind::bits4:
        return width / 2;
    case CaptureKind::bits8:
        return width;
    case CaptureKind::bits16:
        return size_t(width) * 2;
    case CaptureKind::reduce4:
        return width / 2;
    case CaptureKind::alternate:
        return kAltRowBytes;
    }
    return 0;
}

uint16_t read_pixel16(const FrameSource& src, uint32_t x, uint32_t y) {
    ptrdiff_t half = src.pitch / 2, addr;
    switch (src.orientation) {
    case 270:
        addr = ptrdiff_t(x) * half - ptrdiff_t(y);
        break;
    case 90:
        addr = ptrdiff_t(y) - ptrdiff_t(x) * half;
        break;
    default:
        addr = ptrdiff_t(y) * half + ptrdiff_t(x);
        break;
    }
    uint16_t v;
    std::memcpy(&v, src.base + addr * 2, 2);
    return v;
}

Region sample_region(CaptureKind kind, const FrameSource& src, const uint8_t* history, uint32_t n,
                     const ReductionTable& reduction) {
    switch (kind) {
    case CaptureKind::bits2:
        return sample_packed(src, history, n, true);
    case CaptureKind::bits4:
        return sample_packed(src, history, n, false);
    case CaptureKind::bits8:
        return sample_8bit(src, history, n);
    case CaptureKind::bits16:
        return sample_16bit(src, history, n);
    case CaptureKind::reduce4:
        return sample_reduce4(src, history, n, reduction);
    case CaptureKind::alternate:
        return {0, 0, int32_t(kAltWidth) - 1, int32_t(kAltHeight) - 1};
    }
    return {};
}

ByteSpan region_bytes(CaptureKind kind, const Region& r) {
    switch (kind) {
    case CaptureKind::bits2:
        return {size_t(r.left) / 4, size_t(r.right / 4 - r.left / 4 + 1)};
    case CaptureKind::bits4:
    case CaptureKind::reduce4:
        return {size_t(r.left) / 2, size_t(r.right / 2 - r.left / 2 + 1)};
    case CaptureKind::bits8:
        return {size_t(r.left), size_t(r.right - r.left + 1)};
    case CaptureKind::bits16:
        return {size_t(r.left) * 2, size_t(r.right - r.left + 1) * 2};
    case CaptureKind::alternate:
        return {0, kAltRowBytes};
    }
    return {};
}

void gather_region(CaptureKind kind, const FrameSource& src, const Region& r, uint8_t* current,
                   const ReductionTable& reduction) {
    if (r.empty()) return;
    size_t row_bytes = history_row_bytes(kind, src.width);
    ByteSpan span = region_bytes(kind, r);
    for (int32_t y = r.top; y <= r.bottom; ++y) {
        uint8_t* out = current + size_t(y) * row_bytes;
        switch (kind) {
        case CaptureKind::bits2:
        case CaptureKind::bits8:
            std::memcpy(out + span.first, row_at(src, uint32_t(y), src.pitch) + span.first,
                        span.count);
            break;
        case CaptureKind::bits4:
            std::memcpy(out + span.first,
                        row_at(src, uint32_t(y), ptrdiff_t(row_bytes)) + span.first, span.count);
            break;
        case CaptureKind::bits16:
            for (int32_t x = r.left; x <= r.right; ++x) {
                uint16_t v = read_pixel16(src, uint32_t(x), uint32_t(y));
                out[2 * x] = uint8_t(v);
                out[2 * x + 1] = uint8_t(v >> 8);
            }
            break;
        case CaptureKind::reduce4:
            for (int32_t x = r.left & ~1; x <= r.right; x += 2)
                out[x / 2] = reduced_pair(src, uint32_t(x), uint32_t(y), reduction);
            break;
        case CaptureKind::alternate: {
            // A frame buffer can end before the alternate screen's last row (a small screen, or a
            // turned buffer whose first pixel is in its last row): such rows show nothing.
            const size_t at = size_t(y) * kAltSourcePitch;
            if (at + kAltRowBytes <= src.extent)
                std::memcpy(out, src.base + at, kAltRowBytes);
            else
                std::memset(out, 0, kAltRowBytes);
            break;
        }
        }
    }
}

} // namespace orv::server
