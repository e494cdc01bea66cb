// Loading a window's skin: pictures, settings and the hotspot table, and its failures.
#include "viewer/skins/skin_loader.h"

#include <gtest/gtest.h>

namespace orv::skins {
namespace {

const std::filesystem::path kArt = ORV_SKINS_ART_DIR;

TEST(LoadSkin, LoadsPicturesAndHotspotsOrNothing) {
    const IniText ini("[SKINS]\nskin0=Handheld\nskin1=Broken\nskin2=Alt missing\n"
                      "[skin0]\nImage=handheld.bmp\nAltImage=panel.bmp\nXOffset=30\nYOffset=50\n"
                      "[hotspots0]\nX0=1\nY0=2\nCX0=3\nCY0=4\nKEY0=13\nTIP0=Enter\n"
                      "[skin1]\nImage=no_such.bmp\n[hotspots1]\nKEY0=13\n"
                      "[skin2]\nImage=panel.bmp\nAltImage=no_such.bmp\n");
    LoadedSkin skin;
    HotspotTable table;
    ASSERT_EQ(load_skin(ini, kArt, 1, skin, table), img::kOk);
    EXPECT_TRUE(skin.shown());
    const SkinGeometry g = skin.geometry();
    EXPECT_EQ(g.main_picture.width, 300);
    EXPECT_EQ(g.alt_picture.width, 880);
    EXPECT_EQ(g.settings.y_offset, 50);
    EXPECT_EQ(table.count, 1);
    EXPECT_STREQ(table.tip(0), "Enter");

    // A failed load empties the program's table and leaves no skin.
    EXPECT_NE(load_skin(ini, kArt, 2, skin, table), img::kOk);
    EXPECT_FALSE(skin.shown());
    EXPECT_EQ(table.count, 0);
    EXPECT_NE(load_skin(ini, kArt, 0, skin, table), img::kOk);
    EXPECT_NE(load_skin(ini, kArt, 9, skin, table), img::kOk);

    ASSERT_EQ(load_skin(ini, kArt, 3, skin, table), img::kOk);
    EXPECT_EQ(skin.geometry().alt_picture.width, 0);
    EXPECT_EQ(skin.alt.pixels, nullptr);
    skin.unload();
    EXPECT_FALSE(skin.shown());
}

} // namespace
} // namespace orv::skins
