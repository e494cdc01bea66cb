// SKINS.INI reading on odd files, screen placement and hotspot tests.
#include "viewer/skins/skin_rules.h"

#include "link/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv::skins {
namespace {

TEST(IniText, FollowsProfileLookupRules) {
    const IniText ini("; comment\r\n"
                      "[Skins]\r\n"
                      "  SKIN0 =  Handheld  \r\n"
                      "skin0=second wins not\r\n"
                      "quoted=\"  spaced  \"\r\n"
                      "bare\r\n"
                      "[other]\n"
                      "skin0=elsewhere\n"
                      "[SKINS]\n"
                      "skin1=later section ignored\n");
    EXPECT_EQ(ini.get_string("skins", "skin0", "d", 256), "Handheld");
    EXPECT_EQ(ini.get_string("SKINS", "quoted", "d", 256), "  spaced  ");
    EXPECT_EQ(ini.get_string("SKINS", "bare", "d", 256), "");
    EXPECT_EQ(ini.get_string("SKINS", "skin1", "d", 256), "d");
    EXPECT_EQ(ini.get_string("missing", "skin0", "dflt", 256), "dflt");
    EXPECT_EQ(ini.get_string("SKINS", "skin0", "", 5), "Hand");
    EXPECT_EQ(ini.get_string("SKINS", "skin0", "", 0), "");
}

TEST(IniText, ReadsIntegersLikeTheProfileCall) {
    const struct {
        const char* text;
        int value;
    } cases[] = {{"12", 12},    {"  -7", -7}, {"+3", 3}, {"0x1F", 31},
                 {"42abc", 42}, {"abc", 0},   {"", 0},   {"4294967295", -1},
                 {"300", 300},  {"0X10", 16}, {"- 5", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(profile_int(c.text), c.value) << c.text;
    const IniText ini("[s]\nk=9\nempty=\n");
    EXPECT_EQ(ini.get_int("s", "k", 5), 9);
    EXPECT_EQ(ini.get_int("s", "missing", 5), 5);
    EXPECT_EQ(ini.get_int("s", "empty", 5), 0);
}

TEST(SkinList, StopsAtTheFirstGapAndCutsLongNames) {
    const std::string long_name(300, 'n');
    const IniText ini("[SKINS]\nskin0=A\nskin1=" + long_name + "\nskin3=D\n");
    const auto names = list_skins(ini);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "A");
    EXPECT_EQ(names[1], std::string(127, 'n'));

    EXPECT_TRUE(list_skins(IniText()).empty());
    EXPECT_TRUE(list_skins(IniText("[SKINS]\nskin0=\nskin1=B\n")).empty());

    std::string many = "[SKINS]\n";
    for (int i = 0; i < 40; ++i)
        many += "skin" + std::to_string(i) + "=s" + std::to_string(i) + "\n";
    EXPECT_EQ(list_skins(IniText(many)).size(), size_t(kMaxSkins));
}

TEST(SkinSettings, ReadsPicturesAndOffsetsWithDefaults) {
    const IniText ini("[skin1]\nImage=dev.bmp\nXOffset=30\nYOffset=60\nAltYOffset=-4\n"
                      "[skin2]\nImage=" +
                      std::string(400, 'p') + "\n");
    const SkinSettings s = read_skin_settings(ini, 1);
    EXPECT_EQ(s.image, "dev.bmp");
    EXPECT_EQ(s.alt_image, "");
    EXPECT_EQ(s.x_offset, 30);
    EXPECT_EQ(s.y_offset, 60);
    EXPECT_EQ(s.alt_x_offset, 0);
    EXPECT_EQ(s.alt_y_offset, -4);
    EXPECT_EQ(read_skin_settings(ini, 2).image.size(), 255u);
    EXPECT_EQ(read_skin_settings(ini, 7).image, "");

    // Offsets past any picture are clamped on reading, so placing the screen cannot overflow.
    const IniText extreme("[skin0]\nXOffset=-2147483648\nYOffset=2147483647\nAltXOffset=65536\n"
                          "AltYOffset=-65535\n");
    const SkinSettings e = read_skin_settings(extreme, 0);
    EXPECT_EQ(e.x_offset, -kMaxSkinOffset);
    EXPECT_EQ(e.y_offset, kMaxSkinOffset);
    EXPECT_EQ(e.alt_x_offset, kMaxSkinOffset);
    EXPECT_EQ(e.alt_y_offset, -kMaxSkinOffset);
    for (uint32_t rotation : {0u, 90u, 180u, 270u}) {
        const Point p = place_screen({e.x_offset, e.y_offset}, {65535, 65535}, {0, 0}, rotation);
        EXPECT_LE(std::abs(p.x), 2 * kMaxSkinOffset) << rotation;
    }
}

TEST(Hotspots, SkipZeroKeysAndKeepTheNextTip) {
    const std::string long_tip(200, 't');
    const IniText ini("[hotspots0]\n"
                      "X0=10\nY0=20\nCX0=30\nCY0=40\nTIP0=Home\nKEY0=36\n"
                      "X1=1\nY1=1\nCX1=1\nCY1=1\nTIP1=ghost\n" // no key: no hotspot
                      "X2=2\nTIP2=zero\nKEY2=256\n"            // 256 modulo 256 is 0
                      "X5=50\nY5=60\nCX5=5\nCY5=6\nTIP5=" +
                      long_tip +
                      "\nKEY5=200\n"
                      "X31=7\nCX31=8\nCY31=9\nKEY31=0x141\n");
    HotspotTable t;
    t.count = 3; // whatever was there before is replaced
    read_hotspots(ini, 0, t);
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.spots[0].x, 10);
    EXPECT_EQ(t.spots[0].height, 40);
    EXPECT_EQ(t.spots[0].key, 36);
    EXPECT_STREQ(t.tip(0), "Home");
    EXPECT_EQ(t.spots[1].x, 50);
    EXPECT_EQ(t.spots[1].key, 200);
    EXPECT_EQ(std::string(t.tip(1)), std::string(127, 't'));
    EXPECT_EQ(t.spots[2].key, 0x41);
    EXPECT_STREQ(t.tip(2), "");
    EXPECT_STREQ(t.tip(3), "");
    EXPECT_STREQ(t.tip(-1), "");

    read_hotspots(IniText(), 0, t);
    EXPECT_EQ(t.count, 0);
}

TEST(PlaceScreen, EveryRotation) {
    const Point o{30, 60};
    const Size pic{300, 500}, scr{240, 320};
    const struct {
        uint32_t rotation;
        Point at;
    } cases[] = {{0, {30, 60}}, {90, {120, 30}}, {180, {30, 120}}, {270, {60, 30}}, {45, {30, 60}}};
    for (const auto& c : cases) {
        const Point p = place_screen(o, pic, scr, c.rotation);
        EXPECT_EQ(p.x, c.at.x) << c.rotation;
        EXPECT_EQ(p.y, c.at.y) << c.rotation;
    }
}

// The placed screen must sit where the turned picture shows the screen's pixels: check the
// screen's top-left device pixel lands at the placed point's picture pixel after turning back.
TEST(PlaceScreen, AgreesWithThePicturePointOfEveryRotation) {
    const Point o{30, 60};
    const Size pic{300, 500}, scr{240, 320};
    for (uint32_t r : {0u, 90u, 180u, 270u}) {
        const Point at = place_screen(o, pic, scr, r);
        const Size shown = (r == 90 || r == 270) ? Size{scr.height, scr.width} : scr;
        // The four corners of the shown screen map to the screen's rectangle in the picture.
        int minx = 1 << 30, miny = 1 << 30, maxx = -1, maxy = -1;
        for (int cx : {at.x, at.x + shown.width - 1})
            for (int cy : {at.y, at.y + shown.height - 1}) {
                const Point p = picture_point({1, r, 0}, pic, cx, cy);
                minx = std::min(minx, p.x), maxx = std::max(maxx, p.x);
                miny = std::min(miny, p.y), maxy = std::max(maxy, p.y);
            }
        EXPECT_EQ(minx, o.x) << r;
        EXPECT_EQ(miny, o.y) << r;
        EXPECT_EQ(maxx, o.x + scr.width - 1) << r;
        EXPECT_EQ(maxy, o.y + scr.height - 1) << r;
    }
}

TEST(PlaceScreen, FlipUsesTheAlternatePictureWhenThereIsOne) {
    SkinGeometry skin;
    skin.main_picture = {300, 500};
    skin.settings.x_offset = 30;
    skin.settings.y_offset = 60;
    skin.settings.alt_x_offset = 5;
    skin.settings.alt_y_offset = 7;
    const Size alt_screen{320, 240};
    // No alternate picture: the main picture and offsets stay in use.
    EXPECT_EQ(place_skin_screen(skin, alt_screen, 180, true).x, 300 - 320 - 30);
    EXPECT_EQ(shown_picture(skin, true).width, 300);
    skin.alt_picture = {400, 300};
    const Point p = place_skin_screen(skin, alt_screen, 180, true);
    EXPECT_EQ(p.x, 400 - 320 - 5);
    EXPECT_EQ(p.y, 300 - 240 - 7);
    EXPECT_EQ(place_skin_screen(skin, {240, 320}, 0, false).x, 30);
}

TEST(FitWithSkin, ScalesTurnsAndAddsTheToolbar) {
    SkinGeometry skin;
    skin.main_picture = {300, 500};
    skin.alt_picture = {400, 260};
    EXPECT_EQ(fit_with_skin(skin, false, 2, 0, 28).width, 600);
    EXPECT_EQ(fit_with_skin(skin, false, 2, 0, 28).height, 1028);
    EXPECT_EQ(fit_with_skin(skin, false, 1, 90, 28).width, 500);
    EXPECT_EQ(fit_with_skin(skin, false, 1, 90, 28).height, 328);
    EXPECT_EQ(fit_with_skin(skin, true, 1, 0, 0).width, 400);
}

TEST(HotspotTest, PicturePointOfAClientPoint) {
    const Size pic{300, 500};
    const int t = 28;
    const struct {
        int scale;
        uint32_t rotation;
        int x, y;
        Point expect;
    } cases[] = {
        {2, 0, 100, t + 40, {50, 20}}, // the worked example
        {1, 90, 0, t + 0, {0, 499}},   // the client's left column shows the last picture row
        {1, 90, 499, t + 299, {299, 0}},  {1, 180, 0, t, {299, 499}}, {1, 270, 0, t, {299, 0}},
        {1, 270, 499, t + 299, {0, 499}}, {3, 0, 5, t + 5, {1, 1}},
    };
    for (const auto& c : cases) {
        const Point p = picture_point({c.scale, c.rotation, t}, pic, c.x, c.y);
        EXPECT_EQ(p.x, c.expect.x) << c.rotation << " " << c.x << "," << c.y;
        EXPECT_EQ(p.y, c.expect.y) << c.rotation << " " << c.x << "," << c.y;
    }
}

HotspotTable two_spots() {
    HotspotTable t;
    t.spots[0] = {40, 10, 20, 20, 36};
    t.spots[1] = {50, 15, 30, 10, 200};
    t.count = 2;
    return t;
}

TEST(HotspotTest, QueryFindsTheFirstContainingEntry) {
    const HotspotTable t = two_spots();
    const Size pic{300, 500};
    const ClientView v{2, 0, 28};
    EXPECT_EQ(hotspot_at(t, v, pic, 100, 28 + 40), 0); // (50, 20): in both
    EXPECT_EQ(hotspot_at(t, v, pic, 80, 28 + 20), 0);  // (40, 10): top-left corner
    EXPECT_EQ(hotspot_at(t, v, pic, 120, 28 + 40), 1); // (60, 20): right edge of 0 is outside
    EXPECT_EQ(hotspot_at(t, v, pic, 160, 28 + 40), -1);
    EXPECT_EQ(hotspot_at(t, v, pic, 100, 27), -1); // the toolbar is not the picture
    EXPECT_EQ(hotspot_at(HotspotTable(), v, pic, 100, 28 + 40), -1);
}

TEST(HotspotTest, PressHandlesEveryContainingEntry) {
    const HotspotTable t = two_spots();
    const Size pic{300, 500};
    const HotspotPress both = press_hotspots(t, {2, 0, 28}, pic, 110, 28 + 40);
    ASSERT_EQ(both.count, 2);
    EXPECT_EQ(both.windows_key_posts, 1);
    const auto events = press_events(both);
    const std::vector<link::InputEvent> expect = {
        link::InputEvent::key(link::kKeyDown, 36, 0), link::InputEvent::key(link::kKeyUp, 36, 0),
        link::InputEvent::key(link::kKeyDown, 200, 0), link::InputEvent::key(link::kKeyUp, 200, 0)};
    EXPECT_EQ(events, expect);
    EXPECT_EQ(press_hotspots(t, {2, 0, 28}, pic, 0, 28).count, 0);
    EXPECT_TRUE(press_events(HotspotPress()).empty());
}

} // namespace
} // namespace orv::skins
