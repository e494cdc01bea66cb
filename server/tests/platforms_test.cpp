// Platform table, detection and start-up geometry.
#include "server/platforms.h"

#include <gtest/gtest.h>

namespace orv::server {
namespace {

TEST(PlatformTable, RowsAndRotatedRows) {
    PlatformTable t = make_platform_table();
    ASSERT_EQ(t.size(), 31u);
    EXPECT_EQ(t[0].name, u"KR-3300 Series");
    EXPECT_EQ(t[30].name, u"Nexio_S160");
    int rotated[][2] = {{15, 270}, {16, 270}, {18, 90}, {19, 270}, {21, 90}, {22, 270}, {23, 270}};
    int count = 0;
    for (size_t i = 0; i < t.size(); ++i)
        if (t[i].orientation != 0) ++count;
    EXPECT_EQ(count, 7);
    for (auto& r : rotated)
        EXPECT_EQ(int(t[size_t(r[0])].orientation), r[1]) << r[0];
}

TEST(PlatformTable, Detection) {
    PlatformTable t = make_platform_table();
    struct Case {
        std::u16string_view oem, registry, tools;
        std::optional<int> row;
    } cases[] = {
        {u"Compaq iPAQ H3800", u"", u"", 21},
        {u"", u"PB10", u"", 22}, // empty OEM text: registry name
        {std::u16string_view(u"x").substr(0, 0), u"7400", u"", 11},
        {u"compaq ipaq h3800", u"", u"", std::nullopt}, // exact, letter case included
        {u"NEC MobilePro Series", u"", kNecBrutusToolsPlatform, kRowBrutus},
        {u"NEC MobilePro Series", u"", u"{other}", kRowNecMobilePro},
        {u"Wine desktop", u"Fujitsu", u"", std::nullopt}, // OEM text wins when short
    };
    for (const Case& c : cases)
        EXPECT_EQ(detect_platform(t, platform_name(c.oem, c.registry), c.tools), c.row);
    // An OEM text over 64 characters is not a platform name: the registry's is used.
    std::u16string long_text(65, u'x');
    EXPECT_EQ(platform_name(long_text, u"CYCLOPS"), u"CYCLOPS");
    EXPECT_EQ(platform_name(std::u16string(64, u'x'), u"CYCLOPS"), std::u16string(64, u'x'));
    EXPECT_TRUE(long_oem(long_text));
    EXPECT_FALSE(long_oem(std::u16string(64, u'x')));
}

TEST(PlatformTable, SixteenBitAccessDevices) {
    for (auto n : {u"Pocket PC J673", u"Pocket PC J670", u"Pocket PC J677", u"Pocket PC J707"})
        EXPECT_TRUE(needs_16bit_access(n));
    EXPECT_FALSE(needs_16bit_access(u"Pocket PC J674"));
    EXPECT_FALSE(needs_16bit_access(u""));
}

TEST(PlatformTable, Kr3300OrientationFromProbe) {
    EXPECT_EQ(kr3300_orientation(2), 0u);
    EXPECT_EQ(kr3300_orientation(3), 270u);
    EXPECT_EQ(kr3300_orientation(-2), 90u);
}

TEST(StartupGeometry, Table) {
    PlatformTable t = make_platform_table();
    struct Case {
        uint32_t depth, w, h;
        std::optional<int> row;
        GapiPitches gapi;
        CaptureGeometry want;
    } cases[] = {
        // No platform: 2- and 4-bit screens are swapped; a larger x pitch means 270.
        {16, 240, 320, std::nullopt, {2, 480}, {16, 240, 320, 0, 480}},
        {16, 240, 320, std::nullopt, {640, -2}, {16, 240, 320, 270, 640}},
        {4, 240, 320, std::nullopt, {0, 0}, {4, 320, 240, 0, 0}},
        {2, 240, 320, std::nullopt, {120, -1}, {2, 320, 240, 270, 120}},
        {8, 800, 480, std::nullopt, {0, 0}, {8, 800, 480, 0, 0}},
        // A recognised rotated row swaps only below 16 bits; the probe's pitch is kept.
        {4, 240, 320, 21, {1, 120}, {4, 320, 240, 0, 120}},
        {16, 240, 320, 21, {2, 480}, {16, 240, 320, 0, 480}},
        {4, 240, 320, 25, {1, 120}, {4, 240, 320, 0, 120}},
    };
    for (const Case& c : cases) {
        CaptureGeometry g = startup_geometry(c.depth, c.w, c.h, t, c.row, c.gapi);
        EXPECT_EQ(g.width, c.want.width);
        EXPECT_EQ(g.height, c.want.height);
        EXPECT_EQ(g.orientation, c.want.orientation);
        EXPECT_EQ(g.pitch, c.want.pitch);
    }
}

TEST(StartupGeometry, FixedAddressDevices) {
    auto pb10 = fixed_address_choice(u"PB10", u"");
    EXPECT_TRUE(pb10.fixed);
    EXPECT_EQ(pb10.address, kPb10FrameAddress);
    EXPECT_EQ(pb10.orientation, 90u);
    EXPECT_EQ(fixed_address_choice(u"PB10", u"PDT8100 Platform by Symbol").orientation, 270u);
    EXPECT_EQ(fixed_address_choice(u"PB10", u"PPT2800 Platform by Symbol").orientation, 270u);
    auto ipaq = fixed_address_choice(u"Compaq iPAQ H3100", u"");
    EXPECT_TRUE(ipaq.fixed && ipaq.clear_long_oem);
    EXPECT_EQ(ipaq.address, kIpaqH3100FrameAddress);
    EXPECT_FALSE(ipaq.orientation.has_value());
    EXPECT_FALSE(fixed_address_choice(u"pb10", u"").fixed);
}

TEST(MouseMapping, AbsoluteCoordinatesLandOnThePixel) {
    // The system maps an absolute coordinate a back to a * W / 65536 (rounded down).
    for (uint32_t w : {240u, 320u, 480u, 800u, 1024u})
        for (uint32_t x = 0; x < w; ++x)
            ASSERT_EQ(uint64_t(absolute_mouse(x, w)) * w / 65536, x) << w;
    EXPECT_EQ(absolute_mouse(0, 240), 0u);
    EXPECT_EQ(absolute_mouse(5, 0), 0u);
}

} // namespace
} // namespace orv::server
