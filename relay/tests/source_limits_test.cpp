// What one address may hold of the relay, and the secret's per-source delays.
#include <gtest/gtest.h>

#include "relay/source_limits.h"

using namespace orv::relay;

TEST(AddressCounts, EachAddressUpToItsLimitAndBackAgain) {
    AddressCounts counts(2);
    EXPECT_TRUE(counts.take(1));
    EXPECT_TRUE(counts.take(1));
    EXPECT_FALSE(counts.take(1)) << "a third from the same address";
    EXPECT_TRUE(counts.take(2)) << "another address is not held back";
    EXPECT_EQ(counts.held(1), 2u);
    counts.give_back(1);
    EXPECT_TRUE(counts.take(1));
    counts.give_back(7); // never taken: nothing to give
    EXPECT_EQ(counts.held(7), 0u);
    EXPECT_FALSE(AddressCounts(0).take(1));
}
