// Tile frame encoder (see tile_frames.h). The region is cut along a fixed grid; each grid tile
// with a changed pixel is trimmed to its changed rows and bytes and coded as a solid, palette or
// raw tile of its new pixels or of their XOR with the old ones, whichever is shortest; the
// records of the frame go through the session's zlib stream with one sync flush. Nothing of the
// history moves until the frame's stream is complete.
#include "link/bytes.h"
#include "link/crc32.h"
#include "link/frame_layout.h"
#include "link/tile_frames.h"

#include <algorithm>
#include <cstring>

namespace orv::link {
namespace {

constexpr size_t kTileHead = 9; // skip, x, y, width - 1, height - 1, mode
constexpr size_t kCountSize = 4;

unsigned unit_bytes(const detail::KindLayout& k) {
    return k.bpp == 16 ? 2 : 1;
}

unsigned index_bits(size_t colours) {
    return colours <= 2 ? 1 : colours <= 4 ? 2 : 4;
}

// The room a payload of `raw` record bytes may need at most, one sync flush included.
size_t deflated_bound(size_t raw) {
    return raw + raw / 1024 + 64;
}

// Bytes [*a, *b) of n that differ between c and h, words first; false when none does.
bool differing_span(const uint8_t* c, const uint8_t* h, size_t n, size_t* a, size_t* b) {
    size_t i = 0;
    while (i + 8 <= n && detail::load64(c + i) == detail::load64(h + i))
        i += 8;
    while (i < n && c[i] == h[i])
        ++i;
    if (i == n) return false;
    size_t e = n;
    while (e >= i + 8 && detail::load64(c + e - 8) == detail::load64(h + e - 8))
        e -= 8;
    while (c[e - 1] == h[e - 1])
        --e;
    *a = i, *b = e;
    return true;
}

} // namespace

size_t tile_records_bound(FrameKind kind, unsigned width, unsigned height) {
    const size_t grid =
        size_t((width + kTileSide - 1) / kTileSide) * ((height + kTileSide - 1) / kTileSide);
    return frame_row_bytes(kind, width) * height + grid * (kTileHead + 2) + kCountSize;
}

TileEncoder::~TileEncoder() {
    if (ready_) deflateEnd(&z_);
}

bool TileEncoder::ready_stream() {
    if (!fresh_ && ready_) return true;
    if (ready_) deflateEnd(&z_);
    z_ = z_stream{};
    ready_ = deflateInit(&z_, kTileZlibLevel) == Z_OK;
    return ready_;
}

// Codes one tile behind the records; its length. One pass finds the colours of the tile's new
// units and every unit's palette index (neighbours mostly repeat the last colour); a second,
// cut short, tries the units XOR their old ones, and the shorter form is sent; raw rows are
// copied as they lie, since units are stored in the picture's own byte order.
size_t TileEncoder::append_tile(FrameKind kind, const Tile& t, uint32_t skip, unsigned gx,
                                unsigned gy, ConstPictureView current, PictureView history) {
    const auto k = detail::layout_of(kind);
    const unsigned ub = unit_bytes(k);
    const size_t row_bytes = detail::byte_count(k, t.x, t.x + t.w - 1u);
    const size_t per_row = row_bytes / ub;
    const uint8_t* first = current.data + t.y * current.pitch + detail::first_byte(k, t.x);
    auto unit_at = [&](const uint8_t* row, size_t i) {
        return ub == 2 ? uint16_t(row[2 * i] | row[2 * i + 1] << 8) : uint16_t(row[i]);
    };
    const uint8_t* before = history.data + t.y * history.pitch + detail::first_byte(k, t.x);
    auto xor_at = [&](unsigned y, size_t i) {
        return uint16_t(unit_at(first + y * current.pitch, i) ^
                        unit_at(before + y * history.pitch, i));
    };
    auto new_at = [&](unsigned y, size_t i) { return unit_at(first + y * current.pitch, i); };
    // The tile's colours and indices, of its new units (new_at) or of the units XOR their old
    // ones (xor_at); limit + 1 as soon as there are more than `limit`. `seen`, when given, takes
    // where each colour (and the one past the limit) was first met, as row * kTileSide + unit.
    auto gather = [&](auto unit, size_t limit, uint16_t* colours, uint8_t* idx, uint8_t* seen) {
        unsigned last = 0;
        size_t count = 0;
        for (unsigned y = 0; y < t.h; ++y) {
            for (size_t i = 0; i < per_row; ++i) {
                const uint16_t u = unit(y, i);
                if (count > 0 && colours[last] == u) {
                    *idx++ = uint8_t(last);
                    continue;
                }
                unsigned c = 0;
                while (c < count && colours[c] != u)
                    ++c;
                if (c == count) {
                    if (seen) seen[count] = uint8_t(y * kTileSide + i);
                    if (count == limit) return limit + 1;
                    colours[count++] = u;
                }
                last = c;
                *idx++ = uint8_t(c);
            }
        }
        return count;
    };
    const size_t raw = row_bytes * t.h;
    auto body_of = [&](size_t colours) {
        const size_t packed = 1 + colours * ub + t.h * ((per_row * index_bits(colours) + 7) / 8);
        return colours == 1 ? ub : colours <= kMaxPaletteColours && packed < raw ? packed : raw;
    };
    uint16_t plain[kMaxPaletteColours], xored[kMaxPaletteColours + 1];
    uint8_t seen[kMaxPaletteColours + 1];
    const size_t plain_count = gather(new_at, kMaxPaletteColours, plain, indices_.data(), seen);
    // The XOR form (an inverted or recoloured picture) pays only with fewer index bits than the
    // new units need, solid at best. Where the new colours first appear, their XOR forms must
    // already be that few (never so over an unrelated or uniform old tile): only then is the
    // whole tile gathered, and that stops as soon as it meets one colour too many.
    const size_t try_limit = plain_count <= 1                    ? 0
                             : plain_count <= 2                  ? 1
                             : plain_count <= 4                  ? 2
                             : plain_count <= kMaxPaletteColours ? 4
                                                                 : kMaxPaletteColours;
    size_t sampled = 0;
    for (size_t c = 0; try_limit && c < plain_count && sampled <= try_limit; ++c) {
        const uint16_t u = xor_at(seen[c] / kTileSide, seen[c] % kTileSide);
        size_t j = 0;
        while (j < sampled && xored[j] != u)
            ++j;
        if (j == sampled) xored[sampled++] = u;
    }
    const size_t xored_count =
        try_limit && sampled <= try_limit
            ? gather(xor_at, try_limit, xored, delta_indices_.data(), nullptr)
            : try_limit + 1;
    const bool delta = xored_count <= try_limit && body_of(xored_count) < body_of(plain_count);
    const size_t count = delta ? xored_count : plain_count;
    const uint16_t* colours = delta ? xored : plain;
    const uint8_t* indices = delta ? delta_indices_.data() : indices_.data();
    const unsigned bits = index_bits(count);
    const size_t body = body_of(count);
    const TileMode mode = count == 1   ? TileMode::solid
                          : body < raw ? TileMode::palette
                                       : TileMode::raw;
    const size_t start = records_.size();
    records_.resize(start + kTileHead + body);
    uint8_t* p = records_.data() + start;
    put_u32(p, skip);
    p[4] = uint8_t(t.x - gx);
    p[5] = uint8_t(t.y - gy);
    p[6] = uint8_t(t.w - 1);
    p[7] = uint8_t(t.h - 1);
    p[8] = uint8_t(uint8_t(mode) | (delta ? kTileDelta : 0));
    p += kTileHead;
    auto put_unit = [&](uint16_t u) {
        *p++ = uint8_t(u);
        if (ub == 2) *p++ = uint8_t(u >> 8);
    };
    if (mode == TileMode::solid) {
        put_unit(colours[0]);
    } else if (mode == TileMode::raw) { // never the XOR form: that wins only as fewer colours
        raw_bytes_ += body;
        for (unsigned y = 0; y < t.h; ++y, p += row_bytes)
            std::memcpy(p, first + y * current.pitch, row_bytes);
    } else {
        *p++ = uint8_t(count);
        for (size_t i = 0; i < count; ++i)
            put_unit(colours[i]);
        const uint8_t* in = indices;
        for (unsigned y = 0; y < t.h; ++y) {
            unsigned acc = 0, filled = 0;
            for (size_t i = 0; i < per_row; ++i) {
                acc = acc << bits | *in++;
                filled += bits;
                if (filled == 8) {
                    *p++ = uint8_t(acc);
                    acc = filled = 0;
                }
            }
            if (filled) *p++ = uint8_t(acc << (8 - filled));
        }
    }
    return kTileHead + body;
}

// Finds, for each grid column of the region, the changed rows and bytes of rows y0..y1: a row
// that is unchanged across the whole region is passed over with one comparison.
void TileEncoder::scan_band(const detail::KindLayout& k, const FrameRegion& r, unsigned y0,
                            unsigned y1, size_t rb0, size_t rnb, ConstPictureView cur,
                            PictureView hist) {
    for (Change& ch : changes_)
        ch = Change{};
    const unsigned first_column = r.left / kTileSide;
    for (unsigned y = y0; y <= y1; ++y) {
        const uint8_t* c = cur.data + y * cur.pitch;
        const uint8_t* h = hist.data + y * hist.pitch;
        if (std::memcmp(c + rb0, h + rb0, rnb) == 0) continue;
        for (size_t j = 0; j < changes_.size(); ++j) {
            const unsigned tx = (first_column + unsigned(j)) * kTileSide;
            const unsigned x0 = std::max<unsigned>(tx, r.left);
            const unsigned x1 = std::min<unsigned>(tx + kTileSide - 1, r.right);
            const size_t b0 = detail::first_byte(k, x0), nb = detail::byte_count(k, x0, x1);
            size_t a = 0, b = 0;
            if (!differing_span(c + b0, h + b0, nb, &a, &b)) continue;
            Change& ch = changes_[j];
            ch.top = std::min(ch.top, y), ch.bottom = y;
            ch.lo = std::min(ch.lo, a), ch.hi = std::max(ch.hi, b);
        }
    }
}

FrameEncodeResult TileEncoder::encode(FrameKind kind, std::optional<FrameRegion> region,
                                      ConstPictureView cur, PictureView hist, uint8_t* out,
                                      size_t capacity) {
    const auto res = encode_held(kind, region, cur, hist, out, capacity);
    if (res.sent) commit(kind, cur, hist);
    return res;
}

void TileEncoder::commit(FrameKind kind, ConstPictureView cur, PictureView hist) {
    const auto k = detail::layout_of(kind);
    for (const Tile& t : tiles_) {
        const size_t b0 = detail::first_byte(k, t.x),
                     nb = detail::byte_count(k, t.x, t.x + t.w - 1u);
        for (unsigned y = t.y; y < t.y + t.h; ++y)
            std::memcpy(hist.data + y * hist.pitch + b0, cur.data + y * cur.pitch + b0, nb);
    }
    tiles_.clear();
}

FrameEncodeResult TileEncoder::encode_held(FrameKind kind, std::optional<FrameRegion> region,
                                           ConstPictureView cur, PictureView hist, uint8_t* out,
                                           size_t capacity) {
    FrameEncodeResult res;
    if (!out || capacity < kFrameHeaderSize) return {FrameStatus::bad_args, 0, std::nullopt};
    const unsigned W = hist.width, H = hist.height;
    write_empty_frame(out, W, H);
    if (!region) return res;
    const auto k = detail::layout_of(kind);
    const size_t row_bytes = frame_row_bytes(kind, W);
    const FrameRegion r = *region;
    if (!cur.data || !hist.data || cur.width != W || cur.height != H || cur.pitch < row_bytes ||
        hist.pitch < row_bytes || r.left > r.right || r.right >= W || r.top > r.bottom ||
        r.bottom >= H || r.left % k.whole_bytes || (r.right + 1u) % k.whole_bytes)
        return {FrameStatus::bad_args, kFrameHeaderSize, std::nullopt};

    const size_t cap = std::min(capacity - kFrameHeaderSize, frame_payload_bound(kind, W, H));
    const unsigned ub = unit_bytes(k);
    records_.assign(kCountSize, 0);
    raw_bytes_ = 0;
    tiles_.clear();
    FrameRegion box{uint16_t(W), uint16_t(H), 0, 0};
    bool full = false;
    const unsigned columns = (W + kTileSide - 1) / kTileSide;
    int64_t last = -1; // grid index of the last tile written
    const size_t rb0 = detail::first_byte(k, r.left), rnb = detail::byte_count(k, r.left, r.right);
    const unsigned first_column = r.left / kTileSide;
    const unsigned band_columns = r.right / kTileSide - first_column + 1;
    changes_.resize(band_columns);
    for (unsigned ty = r.top / kTileSide * kTileSide; ty <= r.bottom && !full; ty += kTileSide) {
        const unsigned y0 = std::max<unsigned>(ty, r.top);
        const unsigned y1 = std::min<unsigned>(ty + kTileSide - 1, r.bottom);
        scan_band(k, r, y0, y1, rb0, rnb, cur, hist);
        for (unsigned j = 0; j < band_columns && !full; ++j) {
            const Change& ch = changes_[j];
            if (ch.top > ch.bottom) continue;
            const unsigned tx = (first_column + j) * kTileSide;
            const unsigned x0 = std::max<unsigned>(tx, r.left);
            size_t lo = ch.lo, hi = ch.hi;
            const unsigned top = ch.top, bottom = ch.bottom;
            lo = lo / ub * ub, hi = (hi + ub - 1) / ub * ub;
            const Tile t{uint16_t(x0 + lo * 8 / k.bpp), uint16_t(top),
                         uint16_t((hi - lo) * 8 / k.bpp), uint16_t(bottom - top + 1)};
            const size_t before = records_.size(), raw_before = raw_bytes_;
            const int64_t index = int64_t(ty / kTileSide) * columns + tx / kTileSide;
            append_tile(kind, t, uint32_t(index - last - 1), tx, ty, cur, hist);
            if (deflated_bound(records_.size()) > cap) {
                records_.resize(before);
                raw_bytes_ = raw_before;
                full = true;
                continue;
            }
            tiles_.push_back(t);
            last = index;
            box.left = std::min(box.left, t.x), box.top = std::min(box.top, t.y);
            box.right = std::max<uint16_t>(box.right, uint16_t(t.x + t.w - 1));
            box.bottom = std::max<uint16_t>(box.bottom, uint16_t(t.y + t.h - 1));
        }
    }
    if (tiles_.empty()) {
        res.status = full ? FrameStatus::nothing_fits : FrameStatus::ok;
        return res;
    }
    put_u32(records_.data(), uint32_t(tiles_.size()));

    const bool fresh = fresh_;
    if (!ready_stream()) return {FrameStatus::bad_args, kFrameHeaderSize, std::nullopt};
    fresh_ = false;
    uint8_t* payload = out + kFrameHeaderSize;
    z_.next_in = records_.data();
    z_.avail_in = uInt(records_.size());
    z_.next_out = payload;
    z_.avail_out = uInt(cap);
    const int st = deflate(&z_, Z_SYNC_FLUSH);
    if (st != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) {
        // The stream is out of step with anything a viewer could follow: start again.
        fresh_ = true;
        write_empty_frame(out, W, H);
        return {FrameStatus::nothing_fits, kFrameHeaderSize, std::nullopt};
    }
    const size_t length = cap - z_.avail_out;
    FrameHeader h;
    h.flags = uint16_t(kFrameFlagAlways | kFrameFlagTiles | (fresh ? kFrameFlagFresh : 0));
    h.data_length = uint32_t(length);
    h.crc = crc32(payload, length);
    h.left = box.left, h.top = box.top, h.right = box.right, h.bottom = box.bottom;
    encode_frame_header(h, out);
    res.status = full ? FrameStatus::partial : FrameStatus::ok;
    res.frame_length = kFrameHeaderSize + length;
    res.sent = box;
    return res;
}

FrameEncodeResult encode_tile_frame(TileEncoder& tiles, FrameEncoder& fallback, FrameKind kind,
                                    std::optional<FrameRegion> region, ConstPictureView current,
                                    PictureView history, uint8_t* out, size_t capacity) {
    const auto res = tiles.encode_held(kind, region, current, history, out, capacity);
    if (res.status == FrameStatus::nothing_fits)
        return fallback.encode(kind, region, current, history, out, capacity);
    if (!res.sent || res.frame_length <= kFrameHeaderSize + kTileWeighBytes ||
        tiles.raw_bytes_ * 2 < tiles.records_.size()) {
        if (res.sent) tiles.commit(kind, current, history);
        return res;
    }
    // Weighed against the catalogue's frame of the same change, on a copy of the history.
    const size_t picture =
        history.pitch * (history.height - 1u) + frame_row_bytes(kind, history.width);
    tiles.spare_history_.assign(history.data, history.data + picture);
    tiles.spare_frame_.resize(capacity);
    const PictureView spare{tiles.spare_history_.data(), history.pitch, history.width,
                            history.height};
    const auto lzw =
        fallback.encode(kind, region, current, spare, tiles.spare_frame_.data(), capacity);
    if (lzw.status != FrameStatus::ok || lzw.frame_length >= res.frame_length) {
        tiles.commit(kind, current, history);
        return res;
    }
    std::memcpy(out, tiles.spare_frame_.data(), lzw.frame_length);
    std::memcpy(history.data, spare.data, picture);
    tiles.tiles_.clear();
    tiles.restart(); // the stream took the tile frame that is not sent
    return lzw;
}

} // namespace orv::link
