// Tile frame decoder (see tile_frames.h): the viewer's end of the session's zlib stream and the
// tile records. Records are walked twice, once to check every tile and once to write it, so a
// damaged frame never reaches the reference.
#include "link/bytes.h"
#include "link/frame_layout.h"
#include "link/tile_frames.h"

#include <cstring>

namespace orv::link::detail {
namespace {

constexpr size_t kTileHead = 9;

// Walks the records; with `write` the tiles go into the reference (only after a checking walk).
bool walk_records(FrameKind kind, std::span<const uint8_t> records, FrameRegion region,
                  PictureView ref, bool write) {
    const auto k = layout_of(kind);
    const unsigned ub = k.bpp == 16 ? 2 : 1;
    const uint64_t columns = (ref.width + kTileSide - 1) / kTileSide;
    const uint64_t squares = columns * ((ref.height + kTileSide - 1) / kTileSide);
    ByteReader in(records);
    const uint32_t n = in.u32();
    if (!in.ok() || n == 0 || n > records.size() / kTileHead) return false;
    uint64_t next = 0; // the first grid square the next tile may take
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t square = next + in.u32();
        const unsigned dx = in.u8(), dy = in.u8();
        const unsigned w = in.u8() + 1u, h = in.u8() + 1u;
        const uint8_t coded = in.u8();
        const bool delta = (coded & kTileDelta) != 0;
        const uint8_t mode = uint8_t(coded & ~kTileDelta);
        if (!in.ok() || square >= squares) return false;
        next = square + 1;
        const unsigned gx = unsigned(square % columns) * kTileSide;
        const unsigned gy = unsigned(square / columns) * kTileSide;
        const unsigned x = gx + dx, y = gy + dy;
        if (dx + w > kTileSide || dy + h > kTileSide || x % k.whole_bytes || w % k.whole_bytes ||
            x < region.left || y < region.top || x + w - 1 > region.right ||
            y + h - 1 > region.bottom)
            return false;
        const size_t b0 = first_byte(k, x), nb = byte_count(k, x, x + w - 1);
        const size_t per_row = nb / ub;
        auto row_of = [&](unsigned r) { return ref.data + (y + r) * ref.pitch + b0; };
        // One unit into the picture, written or (delta) XOR-ed.
        auto put = [&](uint8_t* to, const uint8_t* unit) {
            for (unsigned b = 0; b < ub; ++b)
                to[b] = delta ? uint8_t(to[b] ^ unit[b]) : unit[b];
        };
        if (mode == uint8_t(TileMode::solid)) {
            const auto u = in.take(ub);
            if (!in.ok()) return false;
            if (write)
                for (unsigned r = 0; r < h; ++r) {
                    uint8_t* row = row_of(r);
                    for (size_t j = 0; j < per_row; ++j)
                        put(row + j * ub, u.data());
                }
        } else if (mode == uint8_t(TileMode::raw)) {
            const auto px = in.take(nb * h);
            if (!in.ok()) return false;
            if (write)
                for (unsigned r = 0; r < h; ++r) {
                    if (delta)
                        xor_into(row_of(r), px.data() + r * nb, nb);
                    else
                        std::memcpy(row_of(r), px.data() + r * nb, nb);
                }
        } else if (mode == uint8_t(TileMode::palette)) {
            const unsigned count = in.u8();
            if (!in.ok() || count < 2 || count > kMaxPaletteColours) return false;
            const auto colours = in.take(count * ub);
            const unsigned bits = count <= 2 ? 1 : count <= 4 ? 2 : 4;
            const size_t packed_row = (per_row * bits + 7) / 8;
            const auto idx = in.take(packed_row * h);
            if (!in.ok()) return false;
            for (unsigned r = 0; r < h; ++r) {
                const uint8_t* src = idx.data() + r * packed_row;
                uint8_t* row = row_of(r);
                for (size_t j = 0; j < per_row; ++j) {
                    const size_t bit = j * bits;
                    const unsigned v = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                    if (v >= count) return false;
                    if (write) put(row + j * ub, colours.data() + v * ub);
                }
            }
        } else {
            return false;
        }
    }
    return in.ok() && in.remaining() == 0;
}

} // namespace

bool apply_tile_records(FrameKind kind, std::span<const uint8_t> records, FrameRegion region,
                        PictureView ref) {
    if (!ref.data || ref.pitch < frame_row_bytes(kind, ref.width) || region.left > region.right ||
        region.top > region.bottom || region.right >= ref.width || region.bottom >= ref.height)
        return false;
    if (!walk_records(kind, records, region, ref, false)) return false;
    walk_records(kind, records, region, ref, true);
    return true;
}

TileInflater::~TileInflater() {
    if (ready_) inflateEnd(&z_);
}

std::optional<size_t> TileInflater::inflate_frame(std::span<const uint8_t> payload, bool fresh,
                                                  std::span<uint8_t> out) {
    if (fresh) {
        if (ready_) inflateEnd(&z_);
        z_ = z_stream{};
        ready_ = inflateInit(&z_) == Z_OK;
        live_ = ready_;
    }
    if (!live_ || payload.empty() || out.empty()) {
        live_ = false;
        return std::nullopt;
    }
    live_ = false; // until this frame has inflated whole
    z_.next_in = const_cast<Bytef*>(payload.data());
    z_.avail_in = uInt(payload.size());
    z_.next_out = out.data();
    z_.avail_out = uInt(out.size());
    const int st = inflate(&z_, Z_SYNC_FLUSH);
    // The device never ends its stream; a frame must leave room unused, or more may be pending.
    if (st != Z_OK || z_.avail_in != 0 || z_.avail_out == 0) return std::nullopt;
    live_ = true;
    return out.size() - z_.avail_out;
}

} // namespace orv::link::detail
