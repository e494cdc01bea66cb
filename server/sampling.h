// Finding what changed on the screen: the sampling grids, the region rules and the gathering of
// a region's current pixels, per kind of capture.
//
// Each capture compares only a moving sample of the screen with the history (every second or
// third row, every third 16-bit pixel, every fourth pixel pair of the 4-bit reduction), then
// widens the rectangle of the differing samples by a margin so that changes between sampled rows
// are caught too; a change no sample sees is found by a later capture. The frame buffer is read
// through a FrameSource (any layout, rotated or not); the history and the scratch picture use the
// fixed per-kind layouts below. Pure functions over caller-owned memory; the capture thread calls
// them between the frame-requested and frame-ready hand-over.
#pragma once

#include "server/reduction.h"

#include "link/link_facts.h"

#include <cstddef>
#include <cstdint>

namespace orv::server {

enum class CaptureKind : uint8_t { bits2, bits4, bits8, bits16, reduce4, alternate };

inline constexpr uint32_t kAltWidth = link::kAlternateWidth;
inline constexpr uint32_t kAltHeight = link::kAlternateHeight;
inline constexpr uint32_t kAltSourcePitch = 200; // bytes between alternate rows at the source
inline constexpr uint32_t kAltRowBytes = 20;     // 80 pixels of 2 bits

// Inclusive pixel rectangle; empty when right < left or bottom < top.
struct Region {
    int32_t left = 0, top = 0, right = -1, bottom = -1;
    bool empty() const { return right < left || bottom < top; }
    bool operator==(const Region&) const = default;
};

// The frame buffer as the capture reads it: `base` is the first pixel (the source address),
// `pitch` the bytes from one frame-buffer row to the next; for 16-bit reads the orientation picks
// the pixel address of (x, y) in 16-bit units: 0: y*pitch/2 + x; 270: x*pitch/2 - y;
// 90: y - x*pitch/2.
struct FrameSource {
    const uint8_t* base = nullptr;
    int32_t pitch = 0;
    uint32_t width = 0;  // W
    uint32_t height = 0; // H
    uint32_t orientation = 0;
    // Bytes of the frame buffer from `base` on; the alternate capture reads no row past them.
    size_t extent = SIZE_MAX;
};

// Bytes of one history (and scratch) row of a kind, for a capture width W.
size_t history_row_bytes(CaptureKind kind, uint32_t width);
// The 16-bit pixel (x, y) of the source (its orientation applied).
uint16_t read_pixel16(const FrameSource& src, uint32_t x, uint32_t y);

// The sampled comparison and region rule of each kind, for capture number n (counted from 1 per
// kind). Returns the region the frame must cover (already widened and clipped), empty when no
// sampled unit differs. The alternate kind always covers its whole 80 x 48 picture.
Region sample_region(CaptureKind kind, const FrameSource& src, const uint8_t* history, uint32_t n,
                     const ReductionTable& reduction);

// Copies the region's current values into `current` (laid out like the history: rows of
// history_row_bytes). For the reduction kind the values are the reduced pair bytes; for the
// alternate kind the 80 x 48 picture read at 200-byte rows from the source (rows that would reach
// past the source's extent are zeros).
void gather_region(CaptureKind kind, const FrameSource& src, const Region& region, uint8_t* current,
                   const ReductionTable& reduction);

// The byte columns [first, last] of a region row in the history layout of a kind.
struct ByteSpan {
    size_t first = 0, count = 0;
};
ByteSpan region_bytes(CaptureKind kind, const Region& region);

} // namespace orv::server
