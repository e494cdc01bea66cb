// Known platforms, detection and the start-up capture geometry.
#include "server/platforms.h"

#include <utility>

namespace orv::server {

PlatformTable make_platform_table() {
    return {{
        {u"KR-3300 Series", 0},
        {u"SAMSUNG Windows CE Nexio Platform", 0},
        {u"HP, Jornada 720,, 9546, USEnglish, SAA", 0},
        {u"CYCLOPS", 0},
        {u"HP,Jornada 680,,8262,USEnglish,SH3", 0},
        {u"HC-VJ series", 0},
        {u"Intermec-Raptor", 0},
        {u"Pocket PC J670", 0},
        {u"Pocket PC J673", 0},
        {u"ArnoldV Keith&Koep GmbH", 0},
        {u"Brutus SA-1100", 0},
        {u"7400", 0},
        {u"NEC MobilePro Series", 0},
        {u"Compaq Aero 8000", 0},
        {u"HP, Jornada 820,, 8262, USEnglish, SAA", 0},
        {u"Compaq Aero 2100", 270},
        {u"Compaq iPAQ H3100", 270},
        {u"Pocket Manager J740", 0},
        {u"PDT8100", 90},
        {u"Intermec 700", 270},
        {u"Siemens Switzerland AG", 0},
        {u"Compaq iPAQ H3800", 90},
        {u"PB10", 270},
        {u"Symbol PPT2800 Series", 270},
        {u"PPT2700 by Symbol", 0},
        {u"Fujitsu", 0},
        {u"At Work Computers", 0},
        {u"LXE MX3-CE", 0},
        {u"MOBIC", 0},
        {u"ITRONIX (UK) Ltd", 0},
        {u"Nexio_S160", 0},
    }};
}

uint32_t kr3300_orientation(int32_t gapi_x_pitch) {
    if (gapi_x_pitch > 2) return 270;
    if (gapi_x_pitch < 0) return 90;
    return 0;
}

std::u16string_view platform_name(std::u16string_view oem_info, std::u16string_view registry_name) {
    if (!oem_info.empty() && oem_info.size() <= kMaxPlatformNameChars) return oem_info;
    return registry_name;
}

std::optional<int> detect_platform(const PlatformTable& table, std::u16string_view name,
                                   std::u16string_view ce_tools_platform) {
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].name != name) continue;
        if (int(i) == kRowNecMobilePro && ce_tools_platform == kNecBrutusToolsPlatform)
            return kRowBrutus;
        return int(i);
    }
    return std::nullopt;
}

bool needs_16bit_access(std::u16string_view oem_info) {
    return oem_info == u"Pocket PC J673" || oem_info == u"Pocket PC J670" ||
           oem_info == u"Pocket PC J677" || oem_info == u"Pocket PC J707";
}

CaptureGeometry startup_geometry(uint32_t depth, uint32_t screen_width, uint32_t screen_height,
                                 const PlatformTable& table, std::optional<int> row,
                                 const GapiPitches& gapi) {
    CaptureGeometry g{depth, screen_width, screen_height, 0, gapi.y_pitch};
    if (!row) {
        if (depth == 2 || depth == 4) std::swap(g.width, g.height);
        if (gapi.x_pitch > gapi.y_pitch) {
            g.pitch = gapi.x_pitch;
            g.orientation = 270;
        }
    } else if (table[size_t(*row)].orientation != 0 && depth < 16) {
        std::swap(g.width, g.height);
    }
    return g;
}

FixedAddressChoice fixed_address_choice(std::u16string_view oem_info,
                                        std::u16string_view registry_platform_name) {
    FixedAddressChoice c;
    if (oem_info == u"PB10") {
        c.fixed = true;
        c.address = kPb10FrameAddress;
        c.orientation = 90;
        if (registry_platform_name == u"PDT8100 Platform by Symbol" ||
            registry_platform_name == u"PPT2800 Platform by Symbol")
            c.orientation = 270;
    }
    if (oem_info == u"Compaq iPAQ H3100") {
        c.fixed = true;
        c.address = kIpaqH3100FrameAddress;
        c.clear_long_oem = true;
    }
    return c;
}

uint32_t absolute_mouse(uint32_t coordinate, uint32_t screen_size) {
    if (screen_size == 0) return 0;
    return uint32_t((uint64_t(coordinate) * 65536 + screen_size - 1) / screen_size);
}

} // namespace orv::server
