// ActiveSync rotation and pacing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "link/commands.h"
#include "viewer/session/session_rules.h"

using namespace orv::session;

// Checks the rules that choose the next ActiveSync address and pace the frame passes. Ticks and
// pass numbers are passed in as plain values, so the pacing tests run without waiting on a clock.
TEST(ActiveSyncRotation, CyclesThroughTheThreeAddresses) {
    ActiveSyncRotation r;
    EXPECT_EQ(r.next(), ipv4(192, 168, 55, 101));
    EXPECT_EQ(r.next(), ipv4(127, 0, 0, 1));
    EXPECT_EQ(r.next(), ipv4(169, 254, 2, 1));
    EXPECT_EQ(r.next(), ipv4(192, 168, 55, 101));
}

TEST(Pacing, IntervalHoldsRefreshInRange) {
    // The interval is 1000 / refresh in whole milliseconds with refresh held to 1..18: 18 gives
    // 55, 0 counts as 1 and gives 1000, and 19 or more stays at 55.
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1000}, {18, 55}, {10, 100},
                                                   {0, 1000}, {19, 55}, {0xFFFFFFFF, 55}};
    for (auto [refresh, ms] : cases)
        EXPECT_EQ(frame_interval_ms(refresh), ms) << refresh;
}

TEST(Pacing, MinimizedWindowTalksEveryTwiceRefreshPasses) {
    int due = 0;
    // At refresh 10 a pass is due at every 20th number, so 200 passes give 10.
    for (uint32_t n = 1; n <= 200; ++n)
        due += minimized_pass_due(n, 10);
    EXPECT_EQ(due, 10);
    EXPECT_TRUE(minimized_pass_due(20, 10));
    EXPECT_FALSE(minimized_pass_due(10, 10));
    EXPECT_TRUE(minimized_pass_due(2, 0)) << "refresh 0 counts as 1";
    EXPECT_TRUE(palette_check_due(18, 18));
    EXPECT_FALSE(palette_check_due(17, 18));
}

TEST(Pacing, AClickOrKeyPromptsAPassOfItsOwnBeforeTheScheduledOne) {
    using K = PaceStep::Kind;
    // A prompt settles for 8 ms, and 0 means no prompt. Prompted at 1048, it would settle at 1056,
    // but the schedule falls due at 1055, so at 1050 the wait is 5. In the wrap rows, tick 0 is 16
    // ms after 0xFFFFFFF0, so the prompt has settled, while the pass due at 0x20 is still 32 ms
    // ahead.
    struct Case {
        uint32_t now, due, prompted;
        K kind;
        uint32_t ms;
    } const cases[] = {
        {1000, 1055, 0, K::sleep, 55},            // no prompt: the schedule
        {1000, 1000, 0, K::scheduled_pass, 0},    // due now
        {1000, 1055, 1000, K::sleep, 8},          // a click just sent: its settling time
        {1008, 1055, 1000, K::prompted_pass, 0},  // settled: a pass of its own
        {1050, 1055, 1048, K::sleep, 5},          // the schedule comes first...
        {1055, 1055, 1048, K::scheduled_pass, 0}, // ...and the click waits for a pass after it
        {1056, 1110, 1048, K::prompted_pass, 0},
        {0xFFFFFFF0u, 0x20u, 0xFFFFFFF0u, K::sleep, 8}, // across the tick counter's wrap
        {0x00000000u, 0x20u, 0xFFFFFFF0u, K::prompted_pass, 0},
    };
    for (const Case& c : cases) {
        const PaceStep s = pace_step(c.now, c.due, c.prompted);
        EXPECT_EQ(s.kind, c.kind) << c.now << " " << c.due << " " << c.prompted;
        EXPECT_EQ(s.ms, c.ms) << c.now << " " << c.due << " " << c.prompted;
    }
    EXPECT_TRUE(prompts_frame(orv::link::kMouseDown));
    EXPECT_TRUE(prompts_frame(orv::link::kKeyUp));
    EXPECT_FALSE(prompts_frame(orv::link::kMouseMove)) << "a drag keeps the configured rate";
    EXPECT_FALSE(prompts_frame(orv::link::kResync));
}
