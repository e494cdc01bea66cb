// Tile frames: the frame encoding our own programs agree on (see link/capabilities.h), sent only
// to a client that asked for it. Both ends keep the same history / reference picture as for LZW
// frames; what differs is the payload.
//
// The frame keeps the 20-byte FrameHeader: flags carry kFrameFlagTiles (and kFrameFlagFresh when
// the frame starts the session's zlib stream afresh), the region is the bounding box of the
// tiles, the data length and CRC cover the compressed payload. An unchanged screen is the same
// empty frame as ever (data length 0; the stream does not move).
//
// The payload is the output of one zlib stream kept for the whole session, flushed with
// Z_SYNC_FLUSH after each frame; it inflates to the tile records of that frame:
//   u32 tile count n (at least 1), then n tiles in the order of a grid of kTileSide squares over
//   the screen (row by row; the last row and column may be narrower):
//   u32 skip: grid squares passed over since the previous tile (from the first square for the
//   first tile), u8 x, u8 y: the tile's corner within its square, u8 width - 1, u8 height - 1
//   (pixels; x and width whole bytes of the layout, the tile inside its square),
//   u8 mode (with bit 7, kTileDelta, the units are XOR-ed into the picture: an inverted or
//   recoloured picture is then solid or few colours), then the tile's units:
//     0 solid:   one unit
//     1 palette: u8 count c (2..16), c units, then each row's indices packed most significant
//                bits first, 1, 2 or 4 bits each (c <= 2, 4, 16), every row on whole bytes
//     2 raw:     the rows' units
// A unit is one 16-bit pixel (two bytes, low first) for 16-bit kinds and one byte of the packed
// layout (1, 2 or 4 pixels) for the others. Tiles lie inside the header's region. Positions are
// implicit so that runs of like squares (a whole screen's background) repeat byte for byte and
// the stream takes them for almost nothing.
//
// The stream restarts (both ends) on RESYNC, at the start of a session and whenever the device
// drops a frame it had already compressed; the device then marks the next frame fresh, and the
// viewer refuses a tile frame that is not fresh until it has seen a fresh one.
#pragma once

#include "link/frame_codec.h"

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orv::link {

namespace detail {
struct KindLayout;
}

inline constexpr uint16_t kFrameFlagTiles = 8;
inline constexpr uint16_t kFrameFlagFresh = 16;
inline constexpr unsigned kTileSide = 16; // the device's tile grid, in pixels
inline constexpr unsigned kMaxPaletteColours = 16;
// The device's zlib level: the fastest. On a panel scene a step then takes less time than its
// LZW frame (level 6 takes as long), for more bytes than level 6 but a small part of LZW's.
inline constexpr int kTileZlibLevel = 1;

enum class TileMode : uint8_t { solid = 0, palette = 1, raw = 2 };
// Beside the mode: the tile's units are XOR-ed into the picture rather than written.
inline constexpr uint8_t kTileDelta = 0x80;

// The most a tile frame of the kind inflates to on a screen of width x height: the screen's
// bytes plus a record head per grid tile. The decoder refuses more.
size_t tile_records_bound(FrameKind kind, unsigned width, unsigned height);

// Device side. One object per session's stream; one thread.
class TileEncoder {
  public:
    TileEncoder() = default;
    ~TileEncoder();
    TileEncoder(const TileEncoder&) = delete;
    TileEncoder& operator=(const TileEncoder&) = delete;

    // The next frame starts a fresh stream (RESYNC, a new session, a dropped frame).
    void restart() { fresh_ = true; }

    // As FrameEncoder::encode: `region` is where current may differ from history (the
    // capture's sampled region); the changed tiles inside it are sent and only their history
    // moves. Tiles that do not fit the payload bound stay as they were for the next frame.
    // `sent` is the bounding box of the tiles sent.
    FrameEncodeResult encode(FrameKind kind, std::optional<FrameRegion> region,
                             ConstPictureView current, PictureView history, uint8_t* out,
                             size_t capacity);

  private:
    friend FrameEncodeResult encode_tile_frame(TileEncoder&, FrameEncoder&, FrameKind,
                                               std::optional<FrameRegion>, ConstPictureView,
                                               PictureView, uint8_t*, size_t);
    // encode() up to the history: the frame is written, the tiles' history moves in commit().
    FrameEncodeResult encode_held(FrameKind kind, std::optional<FrameRegion> region,
                                  ConstPictureView current, PictureView history, uint8_t* out,
                                  size_t capacity);
    void commit(FrameKind kind, ConstPictureView current, PictureView history);
    struct Tile {
        uint16_t x, y, w, h;
    };
    // The changed rows and bytes (within the tile) of one grid column of a band.
    struct Change {
        unsigned top = ~0u, bottom = 0;
        size_t lo = ~size_t(0), hi = 0;
    };
    bool ready_stream();
    void scan_band(const detail::KindLayout& k, const FrameRegion& r, unsigned y0, unsigned y1,
                   size_t rb0, size_t rnb, ConstPictureView cur, PictureView hist);
    size_t append_tile(FrameKind kind, const Tile& t, uint32_t skip, unsigned gx, unsigned gy,
                       ConstPictureView current, PictureView history);

    z_stream z_{};
    bool ready_ = false;
    bool fresh_ = true;
    std::vector<uint8_t> records_;
    size_t raw_bytes_ = 0; // of the records, in raw tiles
    std::vector<Tile> tiles_;
    std::vector<Change> changes_; // per grid column of the band being scanned
    std::array<uint8_t, kTileSide * kTileSide> indices_{};       // a tile's palette indices
    std::array<uint8_t, kTileSide * kTileSide> delta_indices_{}; // the same of its XOR form
    std::vector<uint8_t> spare_history_, spare_frame_; // the catalogue frame it is weighed against
};

// The device's frame for a client that chose tile frames: a tile frame, or the catalogue's frame
// of the region, which every decoder takes: when not even one tile fits the payload bound (a
// screen of a few pixels), and when a tile frame of more than kTileWeighBytes, mostly of raw
// tiles, would be longer than it (a picture of many colours per tile that the catalogue's steps
// predict well, as a gradient); the stream then restarts with the next tile frame. Frames of
// solid and palette tiles are not weighed: they are shorter than the catalogue's.
inline constexpr size_t kTileWeighBytes = 2048;
FrameEncodeResult encode_tile_frame(TileEncoder& tiles, FrameEncoder& fallback, FrameKind kind,
                                    std::optional<FrameRegion> region, ConstPictureView current,
                                    PictureView history, uint8_t* out, size_t capacity);

namespace detail {

// Applies inflated tile records to the reference after checking all of them (grid squares on
// the screen, tiles inside their square and `region`, whole bytes, known modes, palette indices
// below the count, nothing left over); on failure nothing is written. True on success.
bool apply_tile_records(FrameKind kind, std::span<const uint8_t> records, FrameRegion region,
                        PictureView reference);

// The viewer's end of the stream (inside FrameDecoder).
class TileInflater {
  public:
    TileInflater() = default;
    ~TileInflater();
    TileInflater(const TileInflater&) = delete;
    TileInflater& operator=(const TileInflater&) = delete;

    // Inflates one frame's payload into `out` (its capacity is the limit); the bytes produced,
    // or nothing when the stream is damaged, not fresh after a failure, or gives more than the
    // limit. Any failure leaves the stream waiting for a fresh frame.
    std::optional<size_t> inflate_frame(std::span<const uint8_t> payload, bool fresh,
                                        std::span<uint8_t> out);
    // A RESYNC was sent: only a fresh frame is taken next.
    void reset() { live_ = false; }

  private:
    z_stream z_{};
    bool ready_ = false;
    bool live_ = false;
};

} // namespace detail
} // namespace orv::link
