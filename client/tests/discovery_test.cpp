// LAN discovery's reply checks and table bound; the proxy list's count bound and the attach
// request's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/discovery.h"
#include "client/proxy_exchange.h"
#include "link/records.h"

using namespace orv::client;

namespace {

std::vector<uint8_t> reply_bytes(const std::string& name, bool password) {
    orv::link::DiscoveryReply r;
    r.name = name;
    r.password_required = password;
    std::vector<uint8_t> out(orv::link::kDiscoveryReplySize);
    orv::link::encode(r, out);
    return out;
}

uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

} // namespace

TEST(Discovery, TakesOnlyExactRepliesOncePerSender) {
    using T = DiscoveryTable::Take;
    const auto good = reply_bytes("Bench Panel", true);
    const std::vector<uint8_t> short_one(good.begin(), good.end() - 1);
    auto long_one = good;
    long_one.push_back(0);
    auto wrong_mark = good;
    wrong_mark[0] = 'V';
    const std::vector<uint8_t> probe_echo = {'U', 0, 0, 0};
    struct Case {
        const char* what;
        std::vector<uint8_t> datagram;
        uint32_t sender;
        T want;
        size_t devices_after;
    } cases[] = {
        {"a reply", good, address(198, 18, 0, 11), T::added, 1},
        {"the same device again", good, address(198, 18, 0, 11), T::known, 1},
        {"one byte short", short_one, address(198, 18, 0, 12), T::not_reply, 1},
        {"one byte long", long_one, address(198, 18, 0, 12), T::not_reply, 1},
        {"another mark", wrong_mark, address(198, 18, 0, 12), T::not_reply, 1},
        {"our own probe", probe_echo, address(198, 18, 0, 1), T::not_reply, 1},
        {"nothing", {}, address(198, 18, 0, 12), T::not_reply, 1},
        {"a second device", reply_bytes("Other", false), address(198, 18, 0, 12), T::added, 2},
    };
    DiscoveryTable table;
    for (const Case& c : cases) {
        EXPECT_EQ(table.take(c.datagram, c.sender), c.want) << c.what;
        EXPECT_EQ(table.devices().size(), c.devices_after) << c.what;
    }
    ASSERT_EQ(table.devices().size(), 2u);
    EXPECT_EQ(table.devices()[0].name, "Bench Panel");
    EXPECT_TRUE(table.devices()[0].password_required);
    EXPECT_EQ(table.devices()[1].address, address(198, 18, 0, 12));
    EXPECT_FALSE(table.devices()[1].password_required);
    EXPECT_EQ(dotted_address(table.devices()[0].address), "198.18.0.11");
}

TEST(Discovery, HoldsAtMostAHundredDevices) {
    DiscoveryTable table;
    const auto reply = reply_bytes("Unit", false);
    for (uint32_t i = 0; i < kMaxDiscovered; ++i)
        ASSERT_EQ(table.take(reply, address(198, 18, uint8_t(i >> 8), uint8_t(i))),
                  DiscoveryTable::Take::added);
    EXPECT_EQ(table.take(reply, address(198, 19, 0, 1)), DiscoveryTable::Take::full);
    EXPECT_EQ(table.take(reply, address(198, 18, 0, 5)), DiscoveryTable::Take::known);
    EXPECT_EQ(table.devices().size(), kMaxDiscovered);
    table.clear();
    EXPECT_EQ(table.take(reply, address(198, 19, 0, 1)), DiscoveryTable::Take::added);
}

TEST(Proxy, CountMustLieWithinOneTo256) {
    struct Case {
        uint32_t count;
        bool accepted;
    } cases[] = {{0, false}, {1, true}, {256, true}, {257, false}, {0xFFFFFFFFu, false}};
    for (const Case& c : cases) {
        std::array<uint8_t, 4> b;
        orv::link::put_u32(b.data(), c.count);
        EXPECT_EQ(proxy_record_count(b).has_value(), c.accepted) << c.count;
    }
}

TEST(Proxy, AttachRequestBytes) {
    const auto r = proxy_attach_request(0x01020304);
    const std::array<uint8_t, 5> want = {0x50, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(r, want);
}
