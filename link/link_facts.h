// The fixed values of the link that every side shares, each named once: the device server's TCP
// port, its IrDA service name, the size of the alternate screen and the largest screen side any
// program accepts. Portable; any thread may read them.
#pragma once

#include <cstdint>
#include <string_view>

namespace orv::link {

// The TCP port the device server listens on for LAN, WAN and ActiveSync links.
inline constexpr uint16_t kDevicePort = 1899;

// The IrDA service the device server offers and the viewer asks for (8 characters, no zero).
inline constexpr std::string_view kIrdaServiceName = "QUILLINK";

// The alternate screen: 80 x 48 pixels of 2 bits.
inline constexpr unsigned kAlternateWidth = 80;
inline constexpr unsigned kAlternateHeight = 48;

// Sides of a main or alternate screen: 1 to this many pixels. The frame buffers are sized from
// the device's words alone, so a side beyond any real device is refused rather than allocated.
inline constexpr uint32_t kMaxScreenSide = 4096;

} // namespace orv::link
