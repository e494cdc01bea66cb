// The skins shipped with the viewer: SKINS.INI lists them, their pictures load, the screen fits
// inside each picture at every rotation and every hotspot lies on the picture beside the screen.
#include "viewer/skins/skin_picture.h"
#include "viewer/skins/skin_rules.h"

#include <gtest/gtest.h>

namespace orv::skins {
namespace {

const std::string kArt = ORV_SKINS_ART_DIR;

TEST(ShippedSkins, AreListedLoadAndHaveSoundHotspots) {
    const IniText ini = read_ini_file(kArt + kSkinsFile);
    const auto names = list_skins(ini);
    ASSERT_EQ(names.size(), 2u);
    const Size screens[] = {{240, 320}, {800, 480}};
    for (int n = 0; n < 2; ++n) {
        const SkinSettings s = read_skin_settings(ini, n);
        img::ImageHolder pic;
        ASSERT_EQ(load_skin_picture(kArt + s.image, pic.image), img::kOk) << s.image;
        const Size size{pic.image.width, pic.image.height};
        const Size screen = screens[n];
        for (uint32_t r : {0u, 90u, 180u, 270u}) {
            const Point p = place_screen({s.x_offset, s.y_offset}, size, screen, r);
            EXPECT_GE(std::min(p.x, p.y), 0) << names[size_t(n)] << " " << r;
        }
        EXPECT_LE(s.x_offset + screen.width, size.width);
        EXPECT_LE(s.y_offset + screen.height, size.height);

        HotspotTable table;
        read_hotspots(ini, n, table);
        EXPECT_GE(table.count, 8);
        for (int i = 0; i < table.count; ++i) {
            const Hotspot& h = table.spots[size_t(i)];
            EXPECT_STRNE(table.tip(i), "");
            EXPECT_GE(std::min(h.x, h.y), 0);
            EXPECT_LE(h.x + h.width, size.width);
            EXPECT_LE(h.y + h.height, size.height);
            // Buttons lie outside the screen.
            const bool overlaps = h.x < s.x_offset + screen.width && s.x_offset < h.x + h.width &&
                                  h.y < s.y_offset + screen.height && s.y_offset < h.y + h.height;
            EXPECT_FALSE(overlaps) << table.tip(i);
        }
    }
}

} // namespace
} // namespace orv::skins
