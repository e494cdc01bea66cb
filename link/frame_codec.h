// Screen frames: a 20-byte FrameHeader naming a region of the screen, followed by an LZW stream of
// how the region's pixels differ from the picture both ends last agreed on (the history on the
// device, the reference on the viewer).
//
// Encoding a region: delta = current XOR history; vertical step (each row XOR the row below it,
// the last row unchanged); horizontal step for 8- and 16-bit pixels (each unit XOR its right
// neighbour, the last column unchanged); the rows' symbols (bytes for 8 and 16 bits, nibbles
// otherwise) coded as one LZW stream; the header with flags, length, CRC-32 and region.
// Decoding undoes the steps and XORs the result into the reference.
//
// Pictures are caller-owned rows in the frame kind's layout (2-, 4-bit: packed, left pixel in
// the high bits; 16-bit: two bytes per pixel, low byte first). The encoder and decoder objects
// keep their coding tables and row buffers between frames; one object serves one thread.
#pragma once

#include "link/link_facts.h"
#include "link/lzw.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace orv::link {

inline constexpr size_t kFrameHeaderSize = 20;
inline constexpr uint16_t kFrameFlagAlways = 1;
inline constexpr uint16_t kFrameFlagHorizontal = 2;
inline constexpr uint16_t kFrameFlagVertical = 4;

struct FrameHeader {
    uint16_t header_size = kFrameHeaderSize;
    uint16_t flags = 0;
    uint32_t data_length = 0; // payload bytes behind the header; 0 = nothing changed
    uint32_t crc = 0;         // crc32 of the payload; 0 when there is none
    uint16_t left = 0, top = 0, right = 0, bottom = 0; // region, corners included
};

// 20 bytes, little-endian.
void encode_frame_header(const FrameHeader& h, uint8_t* out);
FrameHeader decode_frame_header(const uint8_t* in);

enum class FrameKind : uint8_t {
    rgb16,     // GETFRAME of a 16-bit display: byte symbols, variant T, flags 7
    index8,    // GETFRAME of an 8-bit display: byte symbols, variant T, flags 7
    index4,    // GETFRAME or GETFRAME4 of a 4-bit display: nibbles, variant G, flags 7
    index2,    // GETFRAME of a 2-bit display: nibbles of two pixels, variant G, flags 5
    irgb4,     // GETFRAME4 of a 16-bit display, IRGB index nibbles: variant G, flags 5
    alternate, // GETALTFRAME: the 80 x 48 2-bit alternate screen: variant G, flags 5
};

struct FrameRegion {
    uint16_t left = 0, top = 0, right = 0, bottom = 0; // corners included
    bool operator==(const FrameRegion&) const = default;
};

struct PictureView {
    uint8_t* data = nullptr;
    size_t pitch = 0;    // bytes from one row to the next
    unsigned width = 0;  // pixels
    unsigned height = 0; // rows
};

struct ConstPictureView {
    const uint8_t* data = nullptr;
    size_t pitch = 0;
    unsigned width = 0;
    unsigned height = 0;
};

// Bits per pixel of the kind's picture layout (16, 8, 4 or 2).
unsigned frame_bits_per_pixel(FrameKind kind);
// Bytes of a row of `width` pixels in the kind's layout.
size_t frame_row_bytes(FrameKind kind, unsigned width);
// The largest payload a viewer accepts for a screen of width x height (the alternate screen's
// size for the alternate kind): 2WH for 16 bits, WH for 8 bits, WH/2 for the others.
size_t frame_payload_bound(FrameKind kind, unsigned width, unsigned height);
// The device's output buffer for a screen: (WH + 16) * 2 bytes, header included.
size_t frame_buffer_size(unsigned width, unsigned height);

// Widens a region found by sampling to the kind's alignment (left rounded down, right up to the
// next allowed odd edge), clipped to the screen; the alternate kind always gives its full screen.
FrameRegion align_frame_region(FrameKind kind, FrameRegion r, unsigned width, unsigned height);
// True when r lies inside the screen and follows the kind's alignment.
bool frame_region_aligned(FrameKind kind, FrameRegion r, unsigned width, unsigned height);

// IRGB index of a 16-bit pixel: bit 0 blue (bit 4 of v), bit 1 green (bit 9), bit 2 red (bit 14),
// bit 3 intensity when the three 5-bit fields average 31.
uint8_t irgb_index(uint16_t v);
// Fills table[65536] with irgb_index of every value (built once at start-up).
void fill_irgb_table(uint8_t* table);

enum class FrameStatus : uint8_t {
    ok,
    partial,      // encoder: only part of the region fitted; `sent` tells which part
    nothing_fits, // encoder: not even the smallest piece fitted; an empty frame was written
    bad_args,     // encoder: pictures or region unusable, or an output buffer below 20 bytes
    bad_header,   // decoder: fewer than 20 bytes, or a header size other than 20
    too_long,     // decoder: data length above the payload bound of the kind
    truncated,    // decoder: fewer payload bytes than the data length
    bad_crc,      // decoder: CRC mismatch
    bad_region,   // decoder: region outside the picture or not on whole bytes
    bad_payload,  // decoder: the LZW stream is damaged or does not fill the region
};

struct FrameEncodeResult {
    FrameStatus status = FrameStatus::ok;
    size_t frame_length = kFrameHeaderSize; // header plus payload written to the output
    std::optional<FrameRegion> sent;        // the region the frame covers (none: empty frame)
};

// Device side. encode() builds one frame for `region` (nullopt: nothing changed) from `current`
// against `history`, both in the kind's layout and of the same size, writing the header and
// payload to out[0, capacity). The history is updated for exactly the region sent, and only
// after its stream is complete, so it never moves ahead of what the viewer receives.
//
// Bounded output: the payload is kept within both the output capacity and the viewer's payload
// bound. When the region's stream does not fit, the frame covers fewer rows (from the top; the
// rows not sent keep their old history, so the next capture finds and sends them) and, for a
// single row that still does not fit, fewer columns (from the left, in steps of the kind's
// alignment). When nothing fits an empty frame is written and the history is left unchanged.
class FrameEncoder {
  public:
    FrameEncodeResult encode(FrameKind kind, std::optional<FrameRegion> region,
                             ConstPictureView current, PictureView history, uint8_t* out,
                             size_t capacity);

  private:
    struct Attempt;
    bool encode_rows(Attempt& a, uint8_t* payload, size_t cap, size_t& length, unsigned& rows_done);
    bool end_earlier(Attempt& a, unsigned failed, size_t& length);

    LzwEncoder lzw_;
    std::vector<uint8_t> rows_;    // three row buffers
    std::vector<uint8_t> changed_; // per screen row: its delta is not zero
    std::vector<LzwMark> marks_;   // the coder's position at the start of each row
};

// Writes the header of an empty frame (data length 0) for a screen of width x height.
void write_empty_frame(uint8_t* out, unsigned width, unsigned height);

// Viewer side. decode() applies one frame (header and payload, `size` bytes received) to the
// reference picture of the kind's layout. On any failure the reference is left unchanged (the
// payload is decoded into scratch first) and the caller resynchronises. On success `changed`
// receives the region (nullopt for an empty frame).
//
// A data length above the decoder's payload limit is too_long. Its owner names the limit: the
// viewer its receive buffer's room, since any payload it could read whole is a frame it can
// use; frame_payload_bound is what a conforming device produces.
//
// A receiver that reads the header before the payload lets the decoder check the header once:
// check_header() looks at the 20 header bytes alone (size, data length against the limit, region
// against the picture) and says how many payload bytes follow; decode() of the checked header
// then applies the payload without looking at the header again.
class FrameDecoder;

// The outcome of FrameDecoder::check_header: the header as it reads and what the check found.
class CheckedHeader {
  public:
    const FrameHeader& header() const { return header_; }
    FrameStatus status() const { return status_; }

  private:
    friend class FrameDecoder;
    FrameHeader header_;
    FrameStatus status_ = FrameStatus::bad_header;
    FrameKind kind_ = FrameKind::rgb16;
    unsigned width_ = 0, height_ = 0;
};

class FrameDecoder {
  public:
    explicit FrameDecoder(size_t payload_limit) : payload_limit_(payload_limit) {}
    size_t payload_limit() const { return payload_limit_; }

    FrameStatus decode(FrameKind kind, const uint8_t* frame, size_t size, PictureView reference,
                       std::optional<FrameRegion>* changed = nullptr);

    // The header alone, for a reference of width x height: ok (an empty frame too), bad_header,
    // too_long or bad_region. After bad_region the data length is within the limit, so a
    // receiver can still read the payload to stay in step.
    CheckedHeader check_header(FrameKind kind, const uint8_t* header, unsigned width,
                               unsigned height) const;
    // Applies the data_length payload bytes of a header check_header accepted to a reference of
    // the checked size; anything else is refused as decode() would refuse it.
    FrameStatus decode(const CheckedHeader& checked, const uint8_t* payload, PictureView reference,
                       std::optional<FrameRegion>* changed = nullptr);

  private:
    FrameStatus apply(FrameKind kind, const FrameHeader& h, const uint8_t* payload,
                      PictureView reference, std::optional<FrameRegion>* changed);

    size_t payload_limit_;
    LzwDecoder lzw_;
    std::vector<uint8_t> scratch_; // the region's symbols, one per byte
    size_t scratch_dirty_ = 0;     // leading scratch bytes that may not be zero
    std::vector<uint8_t> blocks_;  // non-zero marks of 64-symbol blocks of the scratch
    std::vector<uint8_t> acc_;     // one row of the delta being applied, steps undone
};

} // namespace orv::link
