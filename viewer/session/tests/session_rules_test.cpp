// ActiveSync rotation, pacing, input batches and reply bounds.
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

TEST(InputBatch, CarriesAtMost127EventsInOrder) {
    std::vector<uint8_t> events(300 * kInputEventSize);
    for (size_t i = 0; i < events.size(); ++i) events[i] = uint8_t(i * 13);
    std::array<uint8_t, kBatchBufferSize> out{};
    size_t taken = 0;
    size_t n = build_input_batch(events, out, taken);
    EXPECT_EQ(taken, 127u);
    EXPECT_EQ(n, 127u * 8 + 8);
    const uint8_t head[] = {0x66, 0xFF, 0x66, 0x11, 127, 0, 0, 0};
    EXPECT_TRUE(std::equal(head, head + 8, out.begin()));
    EXPECT_TRUE(std::equal(events.begin(), events.begin() + 127 * 8, out.begin() + 8));

    n = build_input_batch(std::span(events).subspan(296 * 8), out, taken);
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(n, 40u);
    EXPECT_EQ(out[4], 4);
}

TEST(ReplyBounds, ListingMustFitWithoutWrapping) {
    EXPECT_TRUE(listing_fits(2, 8, 8 + 40 + 8));
    EXPECT_FALSE(listing_fits(2, 9, 8 + 40 + 8));
    EXPECT_FALSE(listing_fits(0xFFFFFFFF, 0xFFFFFFFF, 1u << 20));
    EXPECT_TRUE(listing_fits(0, 0, 8));
}
