// How many dialled-in connections may wait for their greeting's answer, and for how long.
#include "viewer/shell/inbound_rules.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::shell {
namespace {

TEST(InboundRules, PlacesPerAddressAndInAll) {
    const uint32_t a = 0x0100007F, b = 0x0200007F;
    std::vector<uint32_t> waiting;
    EXPECT_TRUE(inbound_admits(waiting, a));
    waiting.assign(kMostWaitingPerAddress - 1, a);
    EXPECT_TRUE(inbound_admits(waiting, a));
    waiting.assign(kMostWaitingPerAddress, a);
    EXPECT_FALSE(inbound_admits(waiting, a)); // that host is full
    EXPECT_TRUE(inbound_admits(waiting, b));  // another is not
    waiting.clear();
    for (uint32_t i = 0; i < kMostWaitingDevices; ++i)
        waiting.push_back(0x0A000000 + i);
    EXPECT_FALSE(inbound_admits(waiting, b)); // the table is full
}

TEST(InboundRules, GreetingsExpireAcrossTheTickWrap) {
    EXPECT_FALSE(greeting_expired(1000, 1000 + kGreetingDeadlineMs - 1));
    EXPECT_TRUE(greeting_expired(1000, 1000 + kGreetingDeadlineMs));
    EXPECT_FALSE(greeting_expired(0xFFFFFF00u, 0x100u));
    EXPECT_TRUE(greeting_expired(0xFFFFFF00u, kGreetingDeadlineMs));
}

} // namespace
} // namespace orv::shell
