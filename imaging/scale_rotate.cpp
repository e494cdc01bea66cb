// Scale-and-rotate. Every rotation reduces to "target column c of target row r reads
// base(r) + offset(c)": for 0 and 180 degrees base is a source row and the offsets are column
// positions, for 90 and 270 base is a source column and the offsets are row positions. Both
// tables are computed once, so the inner loops of the byte depths are plain gathers.
#include "imaging/codecs.h"
#include "imaging/pixels.h"
#include "imaging/scale.h"
#include "imaging/turn.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace orv::img {

namespace {

// u and v are positions in the axes of the turned picture; source_of turns a pair back into a
// source column and row. cols and rows count the target pixels that have a source pixel, so they
// can be smaller than the target.
struct Plan {
    int cols = 0, rows = 0; // written
    std::vector<int32_t> u; // per target column: X + c * sx / 256
    std::vector<int32_t> v; // per target row: Y + r * sy / 256
};

// Source pixel (column, row) of target (c, r).
void source_of(const ImageRecord& s, int rot, int32_t u, int32_t v, int& col, int& row) {
    // With u below the turned width and v below the turned height the result lies inside the
    // source. At 90 degrees, (u, v) = (0, 0) gives column 0 of the last row, so the bottom-left
    // source pixel lands at the top left. The default case is 270, since scale has already refused
    // other angles.
    switch (rot) {
    case 0:
        col = u, row = v;
        return;
    case 90:
        col = v, row = s.height - 1 - u;
        return;
    case 180:
        col = s.width - 1 - u, row = s.height - 1 - v;
        return;
    default:
        col = s.width - 1 - v, row = u;
        return;
    }
}

bool make_plan(const ImageRecord& s, const ScaleRequest& q, Plan& p) {
    const bool turned = q.rotation == 90 || q.rotation == 270;
    const int64_t along = turned ? s.height : s.width, across = turned ? s.width : s.height;
    if (q.x_origin < 0 || q.y_origin < 0) return false;
    // Rounding the count down keeps the last position inside the source: 100 pixels at step 300
    // give 25600 / 300 = 85 columns, and column 84 reads 84 * 300 / 256 = 98. A step of 128 over
    // 10 pixels gives 20 columns. An origin beyond the edge makes the quotient zero or negative,
    // which max turns into an empty plan. The 64-bit type keeps the multiplication by 256 from
    // overflowing.
    const int64_t cols = std::max<int64_t>(0, ((along - q.x_origin) * 256) / q.x_step);
    const int64_t rows = std::max<int64_t>(0, ((across - q.y_origin) * 256) / q.y_step);
    p.cols = int(std::min<int64_t>(q.target_width, cols));
    p.rows = int(std::min<int64_t>(q.target_height, rows));
    p.u.resize(size_t(p.cols));
    p.v.resize(size_t(p.rows));
    for (int c = 0; c < p.cols; ++c)
        p.u[size_t(c)] = int32_t(q.x_origin + (int64_t(c) * q.x_step) / 256);
    for (int r = 0; r < p.rows; ++r)
        p.v[size_t(r)] = int32_t(q.y_origin + (int64_t(r) * q.y_step) / 256);
    return true;
}

// Byte offset of display row y from the display-top row (negative steps for bottom-up storage).
ptrdiff_t row_offset(const ImageRecord& s, int y) {
    // The cast comes before the multiplication so that the product is signed: display row 2 of a
    // bottom-first picture with 24-byte rows lies at -48 from the top row.
    return s.top_first() ? ptrdiff_t(y) * s.row_bytes : -ptrdiff_t(y) * s.row_bytes;
}

// Bytes is a template argument, so the memcpy per pixel has a size fixed at compile time. The
// caller must have ruled out an empty plan, because off[0] is read below.
template <int Bytes>
void gather_rows(const ImageRecord& s, const ScaleRequest& q, const Plan& p, int top_down) {
    const uint8_t* top = display_row(s, 0);
    const int trb = aligned_row_bytes(q.target_width, s.depth);
    const bool turned = q.rotation == 90 || q.rotation == 270;
    std::vector<ptrdiff_t> off(size_t(p.cols));
    for (int c = 0; c < p.cols; ++c) {
        int col, row;
        // Only one of the two results is used, and it depends on u alone: the column when not
        // turned, the row when turned. The value passed for v therefore has no effect on the
        // table.
        source_of(s, q.rotation, p.u[size_t(c)], turned ? 0 : p.v.empty() ? 0 : p.v[0], col, row);
        off[size_t(c)] = turned ? row_offset(s, row) : ptrdiff_t(col) * Bytes;
    }
    for (int r = 0; r < p.rows; ++r) {
        int col, row;
        source_of(s, q.rotation, p.u.empty() ? 0 : p.u[0], p.v[size_t(r)], col, row);
        const uint8_t* base = turned ? top + ptrdiff_t(col) * Bytes : top + row_offset(s, row);
        // Rows are placed by target_height, not p.rows. With a bottom-up target of 10 rows and a
        // plan of 6, rows 9 down to 4 are written and rows 0 to 3 keep their contents, which are
        // the lowest rows on display.
        uint8_t* d = q.target_pixels + size_t(top_down ? r : q.target_height - 1 - r) * trb;
        // At step 256 without rotation the offsets are consecutive, so one copy serves the whole
        // row. A turn by 180 degrees cannot take this path because its columns run backwards.
        if (!turned && q.x_step == 256 && q.rotation == 0) {
            std::memcpy(d, base + off[0], size_t(p.cols) * Bytes);
            continue;
        }
        for (int c = 0; c < p.cols; ++c, d += Bytes)
            std::memcpy(d, base + off[size_t(c)], Bytes);
    }
}

// 1- and 4-bit pictures: packed pixels, one at a time.
void gather_packed(const ImageRecord& s, const ScaleRequest& q, const Plan& p, int top_down) {
    const int trb = aligned_row_bytes(q.target_width, s.depth);
    for (int r = 0; r < p.rows; ++r) {
        uint8_t* d = q.target_pixels + size_t(top_down ? r : q.target_height - 1 - r) * trb;
        for (int c = 0; c < p.cols; ++c) {
            // Several pixels share a byte at these depths, so a table of byte offsets cannot
            // address them and the position is worked out again for each pixel.
            int col, row;
            source_of(s, q.rotation, p.u[size_t(c)], p.v[size_t(r)], col, row);
            set_pixel(d, c, s.depth, get_pixel(display_row(s, row), col, s.depth));
        }
    }
}

// 16-bit shrinking with box averaging of each 5-6-5 channel.
void average_16(const ImageRecord& s, const ScaleRequest& q, const Plan& p, int top_down) {
    const int trb = aligned_row_bytes(q.target_width, 16);
    const int nx = std::min(q.x_step / 256, 5), ny = std::min(q.y_step / 256, 5);
    const bool turned = q.rotation == 90 || q.rotation == 270;
    const int along = turned ? s.height : s.width, across = turned ? s.width : s.height;
    for (int r = 0; r < p.rows; ++r) {
        uint8_t* d = q.target_pixels + size_t(top_down ? r : q.target_height - 1 - r) * trb;
        for (int c = 0; c < p.cols; ++c) {
            const int32_t u = p.u[size_t(c)], v = p.v[size_t(r)];
            // A box that would cross the far edge of the source is replaced by the single pixel at
            // (u, v), so the last columns or rows may be sampled rather than averaged.
            const bool inside = u + nx <= along && v + ny <= across;
            const int bx = inside ? nx : 1, by = inside ? ny : 1;
            uint32_t red = 0, green = 0, blue = 0;
            for (int j = 0; j < by; ++j)
                for (int i = 0; i < bx; ++i) {
                    int col, row;
                    source_of(s, q.rotation, u + i, v + j, col, row);
                    const uint32_t px = get_pixel(display_row(s, row), col, 16);
                    // The channels are summed apart so that no carry moves from one into the next.
                    // A full box of 25 pixels reaches at most 25 * 63 = 1575 in green.
                    red += px >> 11, green += (px >> 5) & 63, blue += px & 31;
                }
            const uint32_t n = uint32_t(bx * by);
            // The division rounds down, so reds of 31 and 30 average to 30. An average cannot
            // exceed its channel's maximum, so the shifted parts do not overlap.
            set_pixel(d, c, 16, (red / n) << 11 | (green / n) << 5 | blue / n);
        }
    }
}

// The gather loops have no bounds checks of their own and rely on this test: the rows must be wide
// enough for the depth and together fit in data_size. The product is taken in 64 bits because two
// large 32-bit values would wrap.
bool source_ok(const ImageRecord& s) {
    const int rb = aligned_row_bytes(s.width, s.depth);
    return s.coding == kRaw && s.data() && rb != 0 && s.width > 0 && s.height > 0 &&
           s.row_bytes >= rb && uint64_t(s.row_bytes) * uint64_t(s.height) <= s.data_size;
}

} // namespace

int scale(const ImageRecord& s, const ScaleRequest& q, int top_down, int /*extra*/) {
    // The steps are divisors in make_plan, so they must be checked before it is called.
    if (q.x_step < kMinStep || q.y_step < kMinStep || !q.target_pixels || q.target_width < 1 ||
        q.target_height < 1)
        return kBadArgument;
    if (q.rotation != 0 && q.rotation != 90 && q.rotation != 180 && q.rotation != 270)
        return kBadArgument;
    if (!source_ok(s) || aligned_row_bytes(q.target_width, s.depth) == 0) return kBadArgument;
    Plan p;
    if (!make_plan(s, q, p)) return kBadArgument;
    // A window that starts beyond the source is not an error: nothing is drawn and the target
    // stays as it was.
    if (p.cols == 0 || p.rows == 0) return kOk;
    const bool turned = q.rotation == 90 || q.rotation == 270;
    // Quarter turns at one to one go to turn_unscaled, which gets the clipped counts from the
    // plan. Scaled turns and 1- and 4-bit pictures stay with the gather functions.
    if (turned && q.x_step == 256 && q.y_step == 256 && s.depth >= 8) {
        turn_unscaled(s, q, p.cols, p.rows, top_down);
        return kOk;
    }
    // Averaging needs a shrink of at least two to one on one axis. The flag has no effect at
    // depths other than 16.
    const bool average = (q.flags & kScaleAverage) && (q.x_step >= 512 || q.y_step >= 512);
    switch (s.depth) {
    case 1:
    case 4:
        gather_packed(s, q, p, top_down);
        return kOk;
    case 8:
        gather_rows<1>(s, q, p, top_down);
        return kOk;
    case 16:
        if (average)
            average_16(s, q, p, top_down);
        else
            gather_rows<2>(s, q, p, top_down);
        return kOk;
    case 24:
        gather_rows<3>(s, q, p, top_down);
        return kOk;
    default:
        return kBadArgument;
    }
}

} // namespace orv::img
