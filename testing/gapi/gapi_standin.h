// The shared-memory frame buffer behind the GAPI stand-in GX.DLL.
//
// A test creates the named section kSectionName, writes this 64-byte header and the pixels, then
// starts orv_serve with the stand-in beside it. The stand-in answers GAPI's calls from the header
// and hands out a pointer into the section, which stays mapped for the life of the server
// process, as a device's display memory would. The header is little-endian at fixed offsets:
//
//   0 'OGFB'   4 width   8 height   12 bpp   16 x pitch (signed)   20 y pitch (signed)
//   24 format  28 offset of the frame pointer from the pixel area   32 DRAM flag (the raw
//   frame-buffer escape answers instead of GXGetDisplayProperties)   36 pixel area size
//   40 count of GXOpenDisplay calls   44 count of raw frame-buffer escapes answered (both written
//   by the stand-in). On a DRAM buffer GXBeginDraw hands out a blank buffer of its own, as a
//   driver does whose display memory GAPI cannot reach, so only the escape finds the pixels.
#pragma once

#include <cstdint>

namespace orv::testing {

inline constexpr wchar_t kSectionName[] = L"OrvGapiFrameBuffer";
inline constexpr uint32_t kHeaderBytes = 64;
inline constexpr uint32_t kMagic = 0x4246474F; // "OGFB"

enum HeaderOffset : uint32_t {
    kOffMagic = 0,
    kOffWidth = 4,
    kOffHeight = 8,
    kOffBpp = 12,
    kOffXPitch = 16,
    kOffYPitch = 20,
    kOffFormat = 24,
    kOffFrameOffset = 28,
    kOffDram = 32,
    kOffPixelBytes = 36,
    kOffOpenCount = 40,
    kOffEscapeCount = 44,
};

inline uint32_t header_get(const uint8_t* h, uint32_t off) {
    return uint32_t(h[off]) | uint32_t(h[off + 1]) << 8 | uint32_t(h[off + 2]) << 16 |
           uint32_t(h[off + 3]) << 24;
}
inline void header_put(uint8_t* h, uint32_t off, uint32_t v) {
    h[off] = uint8_t(v);
    h[off + 1] = uint8_t(v >> 8);
    h[off + 2] = uint8_t(v >> 16);
    h[off + 3] = uint8_t(v >> 24);
}

} // namespace orv::testing
