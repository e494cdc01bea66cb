// Frame encoder. The delta and both steps are made row by row in three small row buffers while
// the LZW stage consumes each finished row, so the screen is read once and nothing is written
// to the history until the stream is known to fit. Rows without change are passed to the LZW
// stage as runs of zeros.
//
// Output bound: the payload may use min(capacity - 20, the viewer's payload bound). A region
// whose stream overruns it is cut to fewer rows from the top; the last row sent is then coded
// without a vertical step, as the last row of any frame. The coder returns to a mark taken at
// the start of that row, so usually only one row is coded twice; when the string table was
// reset in between, the shorter region (estimated from the rows that fitted) is coded anew. A
// single row that does not fit is narrowed from the right in steps of the kind's alignment.
// The history moves forward only for the region finally sent, so rows and columns left out
// still differ from it and are found by the next capture.
#include "link/crc32.h"
#include "link/frame_codec.h"
#include "link/frame_layout.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace orv::link {

using detail::KindLayout;

struct FrameEncoder::Attempt {
    KindLayout k;
    ConstPictureView cur;
    PictureView hist;
    unsigned top, last; // rows
    size_t b0, nb;      // bytes of each row
};

namespace {

// b[i] = cur[i] ^ hist[i]; true when any byte differs (b is not written for an unchanged row).
bool delta_row(uint8_t* b, const uint8_t* cur, const uint8_t* hist, size_t n) {
    if (std::memcmp(cur, hist, n) == 0) return false;
    uint64_t any = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const uint64_t d = detail::load64(cur + i) ^ detail::load64(hist + i);
        detail::store64(b + i, d);
        any |= d;
    }
    for (; i < n; ++i) {
        b[i] = cur[i] ^ hist[i];
        any |= b[i];
    }
    return any != 0;
}

// One row's steps in one pass: with d = a ^ b (just a when b is null: no row below changed),
// out[i] = d[i] ^ d[i + U] (U-byte units, each XOR its right neighbour), the last unit d itself;
// U = 0: no horizontal step. out may be a (each unit is read before it is written).
template <unsigned U> void step_row_as(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n) {
    auto d = [&](size_t i) { return uint8_t(b ? a[i] ^ b[i] : a[i]); };
    size_t i = 0;
#if defined(__SSE2__)
    auto load = [](const uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    };
    for (; i + 16 + U <= n; i += 16) {
        __m128i x = load(a + i), y = U ? load(a + i + U) : _mm_setzero_si128();
        if (b) {
            x = _mm_xor_si128(x, load(b + i));
            if (U) y = _mm_xor_si128(y, load(b + i + U));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(x, y));
    }
#else
    for (; i + 8 + U <= n; i += 8) {
        uint64_t x = detail::load64(a + i), y = U ? detail::load64(a + i + U) : 0;
        if (b) {
            x ^= detail::load64(b + i);
            if (U) y ^= detail::load64(b + i + U);
        }
        detail::store64(out + i, x ^ y);
    }
#endif
    for (; i + U < n; ++i)
        out[i] = U ? uint8_t(d(i) ^ d(i + U)) : d(i);
    for (; i < n; ++i)
        out[i] = d(i);
}

void step_row(uint8_t* out, const uint8_t* a, const uint8_t* b, size_t n, unsigned unit) {
    if (unit == 2)
        step_row_as<2>(out, a, b, n);
    else if (unit == 1)
        step_row_as<1>(out, a, b, n);
    else
        step_row_as<0>(out, a, b, n);
}

} // namespace

// After the stream overran its room at row `failed` (a.last + 1: at the end), returns to the
// start of an earlier row k and ends the frame there, row k coded as a last row (without its
// vertical step). The rows before k give the same stream as before, so only row k is coded
// again. Gives up when the string table was reset since row k began.
bool FrameEncoder::end_earlier(Attempt& a, unsigned failed, size_t& length) {
    const size_t nb = a.nb, symbols = a.k.nibbles ? 2 * nb : nb;
    uint8_t* row = rows_.data();
    unsigned k = std::min(failed, a.last);
    for (int tries = 0; k-- > a.top && tries < 4; ++tries) {
        if (!lzw_.rewind(marks_[k - a.top])) return false;
        if (delta_row(row, a.cur.data + k * a.cur.pitch + a.b0,
                      a.hist.data + k * a.hist.pitch + a.b0, nb)) {
            step_row(row, row, nullptr, nb, a.k.step_unit);
            if (a.k.nibbles)
                lzw_.put_nibbles(row, symbols);
            else
                lzw_.put(row, nb);
        } else {
            lzw_.put_repeated(0, symbols);
        }
        const auto r = lzw_.finish();
        if (r.status == LzwStatus::ok) {
            a.last = k;
            length = r.length;
            return true;
        }
    }
    return false;
}

bool FrameEncoder::encode_rows(Attempt& a, uint8_t* payload, size_t cap, size_t& length,
                               unsigned& rows_done) {
    const size_t nb = a.nb;
    if (rows_.size() < 3 * nb) rows_.resize(3 * nb);
    uint8_t* A = rows_.data();
    uint8_t* B = A + nb;
    uint8_t* V = B + nb;
    auto cur_row = [&](unsigned y) { return a.cur.data + y * a.cur.pitch + a.b0; };
    auto hist_row = [&](unsigned y) { return a.hist.data + y * a.hist.pitch + a.b0; };

    // Rows whose delta is zero (most of a typical frame) go to the coder as a run, without a
    // step or a symbol pass, and their history needs no update.
    if (changed_.size() < a.hist.height) changed_.resize(a.hist.height);
    if (marks_.size() < a.hist.height) marks_.resize(a.hist.height);
    const size_t symbols = a.k.nibbles ? 2 * nb : nb;
    lzw_.begin(a.k.nibbles ? kLzwFrameG : kLzwFrameT, payload, cap);
    bool a_changed = delta_row(A, cur_row(a.top), hist_row(a.top), nb);
    for (unsigned y = a.top; y <= a.last; ++y) {
        marks_[y - a.top] = lzw_.mark();
        const bool b_changed = y < a.last && delta_row(B, cur_row(y + 1), hist_row(y + 1), nb);
        changed_[y] = a_changed;
        // A holds this row's delta only when a_changed (an unchanged row's buffer is stale).
        if (!a_changed && !b_changed) {
            lzw_.put_repeated(0, symbols);
        } else {
            // B must stay intact: it is the next row's delta. A may be stepped in place.
            uint8_t* row = b_changed ? V : A;
            step_row(row, a_changed ? A : B, a_changed && b_changed ? B : nullptr, nb,
                     a.k.step_unit);
            if (a.k.nibbles)
                lzw_.put_nibbles(row, symbols);
            else
                lzw_.put(row, nb);
        }
        if (lzw_.failed()) {
            rows_done = y - a.top;
            return end_earlier(a, y, length);
        }
        std::swap(A, B);
        a_changed = b_changed;
    }
    const auto r = lzw_.finish();
    if (r.status != LzwStatus::ok) {
        rows_done = a.last - a.top + 1;
        return end_earlier(a, a.last + 1, length);
    }
    length = r.length;
    return true;
}

FrameEncodeResult FrameEncoder::encode(FrameKind kind, std::optional<FrameRegion> region,
                                       ConstPictureView current, PictureView history, uint8_t* out,
                                       size_t capacity) {
    FrameEncodeResult res;
    if (capacity < kFrameHeaderSize) return {FrameStatus::bad_args, 0, std::nullopt};
    const unsigned W = history.width, H = history.height;
    write_empty_frame(out, W, H);
    if (!region) return res;

    const KindLayout k = detail::layout_of(kind);
    FrameRegion r = kind == FrameKind::alternate ? align_frame_region(kind, {}, W, H) : *region;
    const size_t row_bytes = frame_row_bytes(kind, W);
    if (current.width != W || current.height != H || !current.data || !history.data ||
        current.pitch < row_bytes || history.pitch < row_bytes ||
        !frame_region_aligned(kind, r, W, H))
        return {FrameStatus::bad_args, kFrameHeaderSize, std::nullopt};

    const size_t cap = std::min(capacity - kFrameHeaderSize, frame_payload_bound(kind, W, H));
    unsigned rows = r.bottom - r.top + 1u;
    unsigned cols = r.right - r.left + 1u;
    const unsigned col_step = std::max(k.align_left, k.align_right);
    bool cut = false;
    size_t length = 0;
    Attempt a{k, current, history, r.top, 0, detail::first_byte(k, r.left), 0};
    for (;;) {
        a.last = r.top + rows - 1;
        a.nb = detail::byte_count(k, r.left, r.left + cols - 1);
        unsigned rows_done = 0;
        if (encode_rows(a, out + kFrameHeaderSize, cap, length, rows_done)) {
            cut = cut || a.last < r.top + rows - 1;
            break;
        }
        cut = true;
        if (rows > 1) {
            // Fewer rows than fitted, with some room for the unstepped last row and end code.
            const unsigned fit = rows_done > 0 ? rows_done - 1 - rows_done / 16 : 0;
            rows = std::clamp(fit, 1u, rows - 1);
        } else if (cols > col_step) {
            cols = std::max(col_step, cols / 2 / col_step * col_step);
        } else {
            write_empty_frame(out, W, H);
            return {FrameStatus::nothing_fits, kFrameHeaderSize, std::nullopt};
        }
    }

    for (unsigned y = a.top; y <= a.last; ++y)
        if (changed_[y])
            std::memcpy(history.data + y * history.pitch + a.b0,
                        current.data + y * current.pitch + a.b0, a.nb);

    const FrameRegion sent{r.left, r.top, uint16_t(r.left + cols - 1), uint16_t(a.last)};
    FrameHeader h;
    h.flags = k.flags;
    h.data_length = uint32_t(length);
    h.crc = crc32(out + kFrameHeaderSize, length);
    h.left = sent.left;
    h.top = sent.top;
    h.right = sent.right;
    h.bottom = sent.bottom;
    encode_frame_header(h, out);
    return {cut ? FrameStatus::partial : FrameStatus::ok, kFrameHeaderSize + length, sent};
}

} // namespace orv::link
