// Tile frame encoder (see tile_frames.h). The region is cut along a fixed grid; each grid tile
// with a changed pixel is trimmed to its changed rows and bytes and coded as a solid, palette or
// raw tile, whichever is shortest; the records of the frame go through the session's zlib stream
// with one sync flush. Nothing of the history moves until the frame's stream is complete.
#include "link/bytes.h"
#include "link/crc32.h"
#include "link/frame_layout.h"
#include "link/tile_frames.h"

#include <algorithm>
#include <cstring>

namespace orv::link {
namespace {

constexpr size_t kTileHead = 7; // x, y, width - 1, height - 1, mode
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
    ready_ = deflateInit(&z_, level_) == Z_OK;
    return ready_;
}

// Codes one tile of current's new pixels behind the records; its length.
size_t TileEncoder::append_tile(FrameKind kind, const Tile& t, ConstPictureView current) {
    const auto k = detail::layout_of(kind);
    const unsigned ub = unit_bytes(k);
    const size_t per_row = detail::byte_count(k, t.x, t.x + t.w - 1u) / ub;
    const size_t b0 = detail::first_byte(k, t.x);
    units_.clear();
    for (unsigned y = t.y; y < t.y + t.h; ++y) {
        const uint8_t* row = current.data + y * current.pitch + b0;
        for (size_t i = 0; i < per_row; ++i)
            units_.push_back(ub == 2 ? get_u16(row + 2 * i) : row[i]);
    }
    uint16_t colours[kMaxPaletteColours];
    size_t count = 0;
    for (uint16_t u : units_) {
        if (std::find(colours, colours + count, u) != colours + count) continue;
        if (count == kMaxPaletteColours) {
            count = kMaxPaletteColours + 1;
            break;
        }
        colours[count++] = u;
    }
    const size_t raw = units_.size() * ub;
    const unsigned bits = index_bits(count);
    const size_t packed = 1 + count * ub + t.h * ((per_row * bits + 7) / 8);
    const TileMode mode = count == 1                                    ? TileMode::solid
                          : count <= kMaxPaletteColours && packed < raw ? TileMode::palette
                                                                        : TileMode::raw;
    const size_t start = records_.size();
    const size_t body = mode == TileMode::solid ? ub : mode == TileMode::palette ? packed : raw;
    records_.resize(start + kTileHead + body);
    uint8_t* p = records_.data() + start;
    put_u16(p, t.x);
    put_u16(p + 2, t.y);
    p[4] = uint8_t(t.w - 1);
    p[5] = uint8_t(t.h - 1);
    p[6] = uint8_t(mode);
    p += kTileHead;
    auto put_unit = [&](uint16_t u) {
        if (ub == 2) {
            put_u16(p, u);
            p += 2;
        } else {
            *p++ = uint8_t(u);
        }
    };
    if (mode == TileMode::solid) {
        put_unit(units_[0]);
    } else if (mode == TileMode::raw) {
        for (uint16_t u : units_)
            put_unit(u);
    } else {
        *p++ = uint8_t(count);
        for (size_t i = 0; i < count; ++i)
            put_unit(colours[i]);
        const uint16_t* u = units_.data();
        for (unsigned y = 0; y < t.h; ++y) {
            unsigned acc = 0, filled = 0;
            for (size_t i = 0; i < per_row; ++i, ++u) {
                const unsigned idx = unsigned(std::find(colours, colours + count, *u) - colours);
                acc = acc << bits | idx;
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

FrameEncodeResult TileEncoder::encode(FrameKind kind, std::optional<FrameRegion> region,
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
    tiles_.clear();
    FrameRegion box{uint16_t(W), uint16_t(H), 0, 0};
    bool full = false;
    for (unsigned ty = r.top / kTileSide * kTileSide; ty <= r.bottom && !full; ty += kTileSide) {
        const unsigned y0 = std::max<unsigned>(ty, r.top);
        const unsigned y1 = std::min<unsigned>(ty + kTileSide - 1, r.bottom);
        for (unsigned tx = r.left / kTileSide * kTileSide; tx <= r.right; tx += kTileSide) {
            const unsigned x0 = std::max<unsigned>(tx, r.left);
            const unsigned x1 = std::min<unsigned>(tx + kTileSide - 1, r.right);
            const size_t b0 = detail::first_byte(k, x0), nb = detail::byte_count(k, x0, x1);
            // The changed rows and bytes of the tile.
            unsigned top = H, bottom = 0;
            size_t lo = nb, hi = 0;
            for (unsigned y = y0; y <= y1; ++y) {
                const uint8_t* c = cur.data + y * cur.pitch + b0;
                const uint8_t* h = hist.data + y * hist.pitch + b0;
                if (std::memcmp(c, h, nb) == 0) continue;
                top = std::min(top, y), bottom = y;
                size_t a = 0, b = nb;
                while (c[a] == h[a])
                    ++a;
                while (c[b - 1] == h[b - 1])
                    --b;
                lo = std::min(lo, a), hi = std::max(hi, b);
            }
            if (top > bottom) continue;
            lo = lo / ub * ub, hi = (hi + ub - 1) / ub * ub;
            const Tile t{uint16_t(x0 + lo * 8 / k.bpp), uint16_t(top),
                         uint16_t((hi - lo) * 8 / k.bpp), uint16_t(bottom - top + 1)};
            const size_t before = records_.size();
            append_tile(kind, t, cur);
            if (deflated_bound(records_.size()) > cap) {
                records_.resize(before);
                full = true;
                break;
            }
            tiles_.push_back(t);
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
    for (const Tile& t : tiles_) {
        const size_t b0 = detail::first_byte(k, t.x),
                     nb = detail::byte_count(k, t.x, t.x + t.w - 1u);
        for (unsigned y = t.y; y < t.y + t.h; ++y)
            std::memcpy(hist.data + y * hist.pitch + b0, cur.data + y * cur.pitch + b0, nb);
    }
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
    const auto res = tiles.encode(kind, region, current, history, out, capacity);
    if (res.status != FrameStatus::nothing_fits) return res;
    return fallback.encode(kind, region, current, history, out, capacity);
}

} // namespace orv::link
