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

TEST(SecretThrottle, DelaysDoubleToTheCapAndAreForgottenWhenQuiet) {
    SecretThrottle t(1000);
    const uint32_t source = 0x0200007F;
    EXPECT_EQ(t.wait_ms(source, 5), 0u) << "a source without failures is checked at once";
    struct Step {
        uint64_t at;
        uint32_t failures;
        uint64_t wait_after; // how long the source's next check then waits
    };
    const Step steps[] = {
        {10, 1, 1000},
        {1010, 2, 2000},
        {3010, 3, 4000},
        {7010, 4, 8000},
        {15010, 5, 16000},
        {31010, 6, 16000},                  // held at the cap
        {31010 + kSecretForgetMs, 1, 1000}, // ten quiet minutes: the count starts again
    };
    for (const Step& s : steps) {
        EXPECT_EQ(t.fail(source, s.at), s.failures) << "at " << s.at;
        EXPECT_EQ(t.wait_ms(source, s.at), s.wait_after) << "at " << s.at;
        EXPECT_EQ(t.wait_ms(source, s.at + s.wait_after - 1), 1u);
        EXPECT_EQ(t.wait_ms(source, s.at + s.wait_after), 0u);
    }
    EXPECT_EQ(t.wait_ms(0x0300007F, 40000), 0u) << "another source is not slowed";
}

TEST(SecretThrottle, SourcesBeyondTheTableShareOneEntry) {
    SecretThrottle t(1000);
    for (uint32_t source = 1; source <= kSecretSources; ++source)
        t.fail(source, 0);
    const uint32_t newcomer = 0x0A000001, another = 0x0A000002;
    EXPECT_EQ(t.fail(newcomer, 100), 1u);
    EXPECT_EQ(t.fail(another, 1100), 2u) << "a full table: many addresses are slowed as one";
    EXPECT_EQ(t.wait_ms(0x0A000003, 1100), 2000u);
    EXPECT_EQ(t.wait_ms(1, 500), 500u) << "the table's sources keep their own counts";
    EXPECT_EQ(t.fail(7, kSecretForgetMs + 10), 1u) << "quiet entries make room again";
    EXPECT_EQ(t.fail(0x0A000004, kSecretForgetMs + 20), 1u);
}
