// Tiled quarter turns; see turn.h.
#include "imaging/turn.h"

#include "imaging/codecs.h"
#include "imaging/transpose_sse2.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::img {

namespace {

struct TurnGeometry {
    const uint8_t* top;   // display row 0 of the source
    ptrdiff_t src_stride; // bytes from one display row to the next
    uint8_t* target;
    ptrdiff_t dst_stride; // bytes from one target row to the next (negative for bottom-up)
    bool clockwise;
    int x0, y0, w, h; // request origin and source size
};

// Source address of target pixel (c, r).
template <int B> inline const uint8_t* source_of(const TurnGeometry& g, int c, int r) {
    const int col = g.clockwise ? g.y0 + r : g.w - 1 - (g.y0 + r);
    const int row = g.clockwise ? g.h - 1 - (g.x0 + c) : g.x0 + c;
    return g.top + ptrdiff_t(row) * g.src_stride + ptrdiff_t(col) * B;
}

template <int B> void tile_scalar(const TurnGeometry& g, int c0, int r0, int nc, int nr) {
    for (int c = c0; c < c0 + nc; ++c) {
        // One source row feeds column c of nr target rows.
        const uint8_t* s = source_of<B>(g, c, r0);
        const ptrdiff_t step = g.clockwise ? B : -B;
        uint8_t* d = g.target + ptrdiff_t(r0) * g.dst_stride + ptrdiff_t(c) * B;
        for (int r = 0; r < nr; ++r, s += step, d += g.dst_stride)
            std::memcpy(d, s, B);
    }
}

#if defined(__SSE2__)
// 8 x 8 16-bit pixels: load eight source rows (`src` is the row of target column c0, `src_step`
// leads to the row of the next column), transpose, store eight target rows from `dst` on.
inline void tile_sse2(const uint8_t* src, ptrdiff_t src_step, uint8_t* dst, ptrdiff_t dst_step) {
    __m128i m[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k)
        m[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k * src_step));
    transpose8(m);
    // m[j] now holds pixel j of every source row: one target row each.
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j * dst_step), m[j]);
}

// 16-bit pictures in 8 x 8 blocks, in strips of eight target rows walked along the rows: the
// stores run down eight target rows in whole cache lines, and the eight source rows' lines a
// strip reads only a sixteenth of stay in the cache for the next strips. The ragged right and
// bottom edges go pixel by pixel.
void turn16_sse2(const TurnGeometry& g, int cols, int rows) {
    const ptrdiff_t src_step = g.clockwise ? -g.src_stride : g.src_stride; // to the next column
    // Counter-clockwise the source pixels run against the target rows: start at the strip's
    // last target row and walk the target backwards.
    const ptrdiff_t dst_step = g.clockwise ? g.dst_stride : -g.dst_stride;
    const int full_cols = cols & ~7, full_rows = rows & ~7;
    for (int r0 = 0; r0 < full_rows; r0 += 8) {
        const int first = g.clockwise ? r0 : r0 + 7;
        const uint8_t* src = source_of<2>(g, 0, first);
        uint8_t* dst = g.target + ptrdiff_t(first) * g.dst_stride;
        for (int c0 = 0; c0 < full_cols; c0 += 8, src += 8 * src_step, dst += 16)
            tile_sse2(src, src_step, dst, dst_step);
    }
    if (full_cols < cols) tile_scalar<2>(g, full_cols, 0, cols - full_cols, rows);
    if (full_rows < rows) tile_scalar<2>(g, 0, full_rows, full_cols, rows - full_rows);
}
#endif

template <int B> void turn_all(const TurnGeometry& g, int cols, int rows) {
#if defined(__SSE2__)
    if constexpr (B == 2) {
        turn16_sse2(g, cols, rows);
        return;
    }
#endif
    constexpr int T = 16;
    // Strips of T source rows, walked along the rows: sequential reads, T target rows per tile.
    for (int c0 = 0; c0 < cols; c0 += T)
        for (int r0 = 0; r0 < rows; r0 += T)
            tile_scalar<B>(g, c0, r0, cols - c0 < T ? cols - c0 : T, rows - r0 < T ? rows - r0 : T);
}

} // namespace

void turn_unscaled(const ImageRecord& s, const ScaleRequest& q, int cols, int rows, int top_down) {
    const int trb = aligned_row_bytes(q.target_width, s.depth);
    TurnGeometry g;
    g.top = display_row(s, 0);
    g.src_stride = s.top_first() ? s.row_bytes : -ptrdiff_t(s.row_bytes);
    g.target = q.target_pixels + (top_down ? 0 : ptrdiff_t(q.target_height - 1) * trb);
    g.dst_stride = top_down ? trb : -ptrdiff_t(trb);
    g.clockwise = q.rotation == 90;
    g.x0 = q.x_origin, g.y0 = q.y_origin, g.w = s.width, g.h = s.height;
    switch (s.depth) {
    case 8:
        turn_all<1>(g, cols, rows);
        break;
    case 16:
        turn_all<2>(g, cols, rows);
        break;
    default:
        turn_all<3>(g, cols, rows);
        break;
    }
}

} // namespace orv::img
