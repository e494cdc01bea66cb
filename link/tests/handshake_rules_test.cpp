// The screens a device's information block may describe (the viewer's handshake rule).
#include <gtest/gtest.h>

#include "link/handshake_rules.h"

using orv::link::DeviceInfoBlock;

TEST(DeviceScreenRule, AcceptsWhatTheFrameBuffersCanHold) {
    struct Case {
        const char* what;
        uint32_t bpp, width, height, alt_bpp, alt_width, alt_height;
        bool valid;
    };
    const Case cases[] = {
        {"16-bit QVGA with the usual alternate", 16, 240, 320, 2, 80, 48, true},
        {"2, 4 and 8 bits", 2, 160, 160, 0, 0, 0, true},
        {"4 bits", 4, 160, 160, 0, 0, 0, true},
        {"8 bits", 8, 640, 480, 0, 0, 0, true},
        {"sides at the limit", 16, 4096, 4096, 16, 4096, 4096, true},
        {"1-pixel sides", 16, 1, 1, 2, 1, 1, true},
        {"no alternate screen (depth 0, any sides)", 16, 800, 480, 0, 0xFFFFFFFF, 7, true},
        {"32 bits", 32, 800, 480, 0, 0, 0, false},
        {"1, 3, 24 bits", 24, 800, 480, 0, 0, 0, false},
        {"0 bits", 0, 800, 480, 0, 0, 0, false},
        {"all ones", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, false},
        {"16 bits, all-ones sides", 16, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0, false},
        {"width one past the limit", 16, 4097, 480, 0, 0, 0, false},
        {"height one past the limit", 16, 800, 4097, 0, 0, 0, false},
        {"zero width", 16, 0, 480, 0, 0, 0, false},
        {"zero height", 16, 800, 0, 0, 0, 0, false},
        {"alternate depth 32", 16, 800, 480, 32, 80, 48, false},
        {"alternate side past the limit", 16, 800, 480, 2, 4097, 48, false},
        {"alternate zero height", 16, 800, 480, 2, 80, 0, false},
    };
    for (const Case& c : cases) {
        DeviceInfoBlock d;
        d.bpp = c.bpp, d.width = c.width, d.height = c.height;
        d.alt_bpp = c.alt_bpp, d.alt_width = c.alt_width, d.alt_height = c.alt_height;
        EXPECT_EQ(orv::link::device_screen_valid(d), c.valid) << c.what;
    }
    EXPECT_TRUE(orv::link::screen_depth_valid(8));
    EXPECT_FALSE(orv::link::screen_depth_valid(1));
    EXPECT_FALSE(orv::link::screen_depth_valid(3));
}
