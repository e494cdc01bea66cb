// The device window's coordinate mapping, fit sizes, key translation and keypad rule.
#include <gtest/gtest.h>

#include "client/view_rules.h"
#include "link/records.h"

using namespace orv::client;

TEST(Mapping, ScaleThreeExampleLandsOnDevicePoint) {
    const ViewGeometry g{240, 320, 3, 0, 26, 0, 0};
    const DevicePoint p = map_to_device(g, 300, 26 + 30);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 10);
    const ClientSize c = fit_client_size(240, 320, 3, 0, 26);
    EXPECT_EQ(c.width, 720);
    EXPECT_EQ(c.height, 960 + 26);
}

// Each client corner of the picture maps to the device corner drawn there, for every rotation
// and scale, and the inverse of the view's turn holds at an inner point.
TEST(Mapping, CornersOfThePictureAtEveryRotationAndScale) {
    const int W = 800, H = 480, t = 28;
    for (int s = 1; s <= 4; ++s) {
        for (uint32_t rot : {0u, 90u, 180u, 270u}) {
            const ViewGeometry g{W, H, s, rot, t, 0, 0};
            const ClientSize c = fit_client_size(W, H, s, rot, t);
            const int cw = c.width, ch = c.height - t;
            // Device point shown at the view's top-left and bottom-right pixels.
            const DevicePoint tl = map_to_device(g, 0, t);
            const DevicePoint br = map_to_device(g, cw - 1, t + ch - 1);
            DevicePoint want_tl, want_br;
            switch (rot) {
            case 0:
                want_tl = {0, 0}, want_br = {W - 1, H - 1};
                break;
            case 90:
                want_tl = {0, H - 1}, want_br = {W - 1, 0};
                break;
            case 180:
                want_tl = {W - 1, H - 1}, want_br = {0, 0};
                break;
            default:
                want_tl = {W - 1, 0}, want_br = {0, H - 1};
                break;
            }
            SCOPED_TRACE(testing::Message() << "scale " << s << " rotation " << rot);
            EXPECT_EQ(tl.x, want_tl.x);
            EXPECT_EQ(tl.y, want_tl.y);
            EXPECT_EQ(br.x, want_br.x);
            EXPECT_EQ(br.y, want_br.y);
            // Inner point: device (100, 50) is drawn at the view pixel its turn gives.
            int vx = 100, vy = 50;
            if (rot == 90) vx = H - 1 - 50, vy = 100;
            if (rot == 180) vx = W - 1 - 100, vy = H - 1 - 50;
            if (rot == 270) vx = 50, vy = W - 1 - 100;
            const DevicePoint in = map_to_device(g, vx * s + s - 1, t + vy * s);
            EXPECT_EQ(in.x, 100);
            EXPECT_EQ(in.y, 50);
        }
    }
}

TEST(Mapping, PointsBesideTheScreenGoOutAsTwosComplement) {
    const ViewGeometry g{240, 320, 2, 0, 20, 30, 40}; // screen 30, 40 inside a skin
    const DevicePoint p = map_to_device(g, 10, 20 + 10);
    EXPECT_EQ(p.x, -25);
    EXPECT_EQ(p.y, -35);
    const auto e = orv::link::encode(orv::link::InputEvent::mouse(0x54, p.x, p.y));
    EXPECT_EQ(e[0], 0x54);
    EXPECT_EQ(e[1], 0xFF);
    EXPECT_EQ(e[2], 0x54);
    EXPECT_EQ(e[3], 0x11);
    EXPECT_EQ(e[4] | e[5] << 8, 0x10000 - 25);
    EXPECT_EQ(e[6] | e[7] << 8, 0x10000 - 35);
}

TEST(Mapping, FitSwapsForTheQuarterTurns) {
    struct Case {
        int w, h, s;
        uint32_t rot;
        int cw, ch;
    } cases[] = {
        {800, 480, 1, 0, 800, 480 + 24},   {800, 480, 2, 90, 960, 1600 + 24},
        {800, 480, 1, 180, 800, 480 + 24}, {240, 320, 4, 270, 1280, 960 + 24},
        {176, 220, 0, 0, 176, 220 + 24},
    };
    for (const Case& c : cases) {
        const ClientSize got = fit_client_size(c.w, c.h, c.s, c.rot, 24);
        EXPECT_EQ(got.width, c.cw) << c.w << "x" << c.h << " s" << c.s << " r" << c.rot;
        EXPECT_EQ(got.height, c.ch) << c.w << "x" << c.h << " s" << c.s << " r" << c.rot;
    }
}

TEST(Keys, F3AndTheNumberPadAreTranslatedOthersPassUnchanged) {
    const std::pair<uint32_t, uint8_t> cases[] = {
        {0x72, 0x5B}, {0x60, '0'},  {0x67, '7'},  {0x69, '9'},  {0x41, 0x41},
        {0x70, 0x70}, {0x71, 0x71}, {0x6A, 0x6A}, {0x0D, 0x0D}, {0x5F, 0x5F}};
    for (auto [vk, sent] : cases)
        EXPECT_EQ(translate_key(vk), sent) << "vk " << vk;
    const auto e = orv::link::encode(orv::link::InputEvent::key(0x56, translate_key(0x67), 3));
    EXPECT_EQ(e[0], 0x56);
    EXPECT_EQ(e[4], '7');
    EXPECT_EQ(e[5], 3);
}

TEST(Keys, KeypadDeviceSoftKeys) {
    EXPECT_TRUE(is_keypad_device(176));
    EXPECT_FALSE(is_keypad_device(240));
    const std::pair<DevicePoint, uint8_t> cases[] = {
        {{10, 205}, 0x70}, {{100, 205}, 0x71}, {{87, 200}, 0x70}, {{88, 219}, 0x71},
        {{10, 100}, 0},    {{10, 199}, 0},     {{10, 220}, 0}};
    for (auto [p, key] : cases)
        EXPECT_EQ(keypad_soft_key(p), key) << p.x << "," << p.y;
}
