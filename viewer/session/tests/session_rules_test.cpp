// ActiveSync rotation and pacing.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "viewer/session/session_rules.h"

using namespace orv::session;

TEST(ActiveSyncRotation, CyclesThroughTheThreeAddresses) {
    ActiveSyncRotation r;
    EXPECT_EQ(r.next(), ipv4(192, 168, 55, 101));
    EXPECT_EQ(r.next(), ipv4(127, 0, 0, 1));
    EXPECT_EQ(r.next(), ipv4(169, 254, 2, 1));
    EXPECT_EQ(r.next(), ipv4(192, 168, 55, 101));
}

TEST(Pacing, IntervalHoldsRefreshInRange) {
    const std::pair<uint32_t, uint32_t> cases[] = {{1, 1000}, {18, 55}, {10, 100},
                                                   {0, 1000}, {19, 55}, {0xFFFFFFFF, 55}};
    for (auto [refresh, ms] : cases) EXPECT_EQ(frame_interval_ms(refresh), ms) << refresh;
}

TEST(Pacing, MinimizedWindowTalksEveryTwiceRefreshPasses) {
    int due = 0;
    for (uint32_t n = 1; n <= 200; ++n) due += minimized_pass_due(n, 10);
    EXPECT_EQ(due, 10);
    EXPECT_TRUE(minimized_pass_due(20, 10));
    EXPECT_FALSE(minimized_pass_due(10, 10));
    EXPECT_TRUE(minimized_pass_due(2, 0)) << "refresh 0 counts as 1";
    EXPECT_TRUE(palette_check_due(18, 18));
    EXPECT_FALSE(palette_check_due(17, 18));
}
