// The screens a device's information block may describe (the viewer's handshake rule).
#include <gtest/gtest.h>

#include "link/handshake_rules.h"

using orv::link::DeviceInfoBlock;
using orv::link::HelloAnswer;
using State = HelloAnswer::State;

// The viewer's handshake: ACK goes on; PINGs, then whatever ends the run, go on (0 is a damaged
// packet); anything else first fails, and so does a run longer than the cap.
TEST(HelloRule, AcceptsAckOrACappedRunOfPings) {
    struct Case {
        const char* what;
        int pings;
        uint8_t last; // the reply after the PINGs
        State result;
    };
    const int cap = orv::link::kMaxHelloPings;
    const Case cases[] = {
        {"ACK", 0, 0x61, State::accepted},
        {"NAK", 0, 0x73, State::refused},
        {"another code", 0, 0x78, State::refused},
        {"a damaged packet", 0, 0, State::refused},
        {"PING then ACK", 1, 0x61, State::accepted},
        {"PINGs then ACK", 5, 0x61, State::accepted},
        {"PING then anything", 1, 0x78, State::accepted},
        {"PINGs then a damaged packet", 3, 0, State::accepted},
        {"the longest run, then ACK", cap, 0x61, State::accepted},
    };
    for (const Case& c : cases) {
        HelloAnswer a;
        for (int i = 0; i < c.pings; ++i)
            ASSERT_EQ(a.feed(0x65), State::reading) << c.what << ", PING " << i + 1;
        EXPECT_EQ(a.feed(c.last), c.result) << c.what;
        EXPECT_EQ(a.feed(0x61), c.result) << c.what << ": the answer is complete";
    }
    HelloAnswer endless;
    for (int i = 0; i < cap; ++i)
        endless.feed(0x65);
    EXPECT_EQ(endless.feed(0x65), State::refused) << "one PING past the cap";
}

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
