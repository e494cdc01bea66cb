// The table of known device platforms, platform detection and the start-up capture geometry.
//
// A few devices need their screen turned or their frame buffer read in 16-bit units; they are
// recognised by name. The names come from the device-platform layer (OEM information, registry);
// everything here is pure so that detection and geometry are tested natively. Names are compared
// exactly, letter case included, like every other name test of the capture.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace orv::server {

struct PlatformRow {
    std::u16string_view name;
    uint32_t orientation; // 0, 90 or 270
};

inline constexpr size_t kPlatformRowCount = 31;
inline constexpr int kRowKr3300 = 0;
inline constexpr int kRowBrutus = 10;
inline constexpr int kRowNecMobilePro = 12;

// The table, row 0 still with orientation 0 (the GAPI probe sets it).
using PlatformTable = std::array<PlatformRow, kPlatformRowCount>;
PlatformTable make_platform_table();

// Row 0's orientation from the GAPI probe's x pitch: 270 above 2 bytes, 90 when negative.
uint32_t kr3300_orientation(int32_t gapi_x_pitch);

inline constexpr size_t kMaxPlatformNameChars = 64;
inline constexpr std::u16string_view kNecBrutusToolsPlatform =
    u"{0F9D255B-97DA-4641-A8E6-7A7411D2472F}";

// The platform name: the OEM text when it is not empty and at most 64 characters, else the
// registry's platform name.
std::u16string_view platform_name(std::u16string_view oem_info, std::u16string_view registry_name);
// The first row whose name equals `name`; row 12 becomes row 10 when the CE tools platform value
// is the Brutus one. Nothing when no row matches.
std::optional<int> detect_platform(const PlatformTable& table, std::u16string_view name,
                                   std::u16string_view ce_tools_platform);

// The 16-bit access flag: the OEM text is one of the four devices whose frame buffer must be read
// in 16-bit units. The long-OEM flag: the OEM text is longer than 64 characters.
bool needs_16bit_access(std::u16string_view oem_info);
inline bool long_oem(std::u16string_view oem_info) {
    return oem_info.size() > kMaxPlatformNameChars;
}

// What the GAPI probe reported about the frame buffer (zeros when there was no GAPI).
struct GapiPitches {
    int32_t x_pitch = 0;
    int32_t y_pitch = 0;
};

struct CaptureGeometry {
    uint32_t depth = 0;       // D: 2, 4, 8 or 16
    uint32_t width = 0;       // W
    uint32_t height = 0;      // H
    uint32_t orientation = 0; // 0, 90 or 270
    int32_t pitch = 0;        // bytes from one frame-buffer row to the next
};

// Start-up geometry from the screen size, depth, the recognised row (if any) and the probe. The
// pitch is the probe's in both cases (with a recognised row too, where it would otherwise stay
// unset); the GDI set-up replaces it.
CaptureGeometry startup_geometry(uint32_t depth, uint32_t screen_width, uint32_t screen_height,
                                 const PlatformTable& table, std::optional<int> row,
                                 const GapiPitches& gapi);

// Capture-thread set-up for the two devices read at fixed hardware addresses.
inline constexpr uint32_t kPb10FrameAddress = 0xAC050020;
inline constexpr uint32_t kIpaqH3100FrameAddress = 0xAC008020;
struct FixedAddressChoice {
    bool fixed = false;
    uint32_t address = 0;
    std::optional<uint32_t> orientation; // replaces the geometry's orientation when set
    bool clear_long_oem = false;
};
FixedAddressChoice fixed_address_choice(std::u16string_view oem_info,
                                        std::u16string_view registry_platform_name);

// A screen coordinate as an absolute mouse coordinate (0..65535 spans the screen). Rounded up so
// that the system's mapping back lands on exactly that pixel; a plain factor 65536 / W would put
// the pointer up to 1 % short (9 pixels at the right edge of an 800-pixel screen).
uint32_t absolute_mouse(uint32_t coordinate, uint32_t screen_size);

} // namespace orv::server
