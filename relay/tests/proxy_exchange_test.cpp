// The client core's side of the proxy exchange against the relay's: the list the relay writes
// read as a client reads it, and the secret opening a client sends read by the relay's reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client/proxy_exchange.h"
#include "link/records.h"
#include "relay/relay_protocol.h"

using namespace orv::client;

namespace {

uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

} // namespace

TEST(Proxy, RowsFromTheRelaysListReply) {
    orv::relay::DeviceTable relay;
    orv::link::DeviceInfoBlock info;
    info.bpp = 16, info.width = 320, info.height = 240;
    for (const char* name : {"Device A", "Device B", "Device C"}) {
        info.name = name;
        relay.set_ready(*relay.add(address(127, 0, 0, 1)), info);
    }
    ASSERT_EQ(relay.attach(1, address(198, 18, 0, 7)), orv::relay::DeviceTable::Attach::accepted);
    relay.remove(0); // a blank position before the listed ones
    const std::vector<uint8_t> reply = relay.list_reply();
    const auto count = proxy_record_count(std::span<const uint8_t, 4>(reply.data(), 4));
    ASSERT_EQ(count, 3u);
    const std::span<const uint8_t> records(reply.data() + 4, reply.size() - 4);

    const auto rows = proxy_rows(records, *count);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].index, 1u);
    EXPECT_EQ(rows[0].name, "Device B");
    EXPECT_EQ(rows[0].connection, "198.18.0.7");
    EXPECT_EQ(rows[1].index, 2u);
    EXPECT_EQ(rows[1].connection, "Available");
    EXPECT_EQ(rows[1].record.width, 320u);
    EXPECT_EQ(rows[1].record.bpp, 16u);

    // Records that do not fill exactly `count` positions give no rows at all.
    EXPECT_TRUE(proxy_rows(records.first(records.size() - 1), *count).empty());
    EXPECT_TRUE(proxy_rows(records, *count + 1).empty());
}

// What the proxy dialog sends reaches the relay's own reader as the request it means: with the
// relay's secret, a wrong one, none, and one longer than the relay takes (cut, so refused).
TEST(Proxy, SecretOpeningAsTheRelayReadsIt) {
    using Result = orv::relay::ViewerRequestReader::Result;
    const std::string longest(kMaxProxySecret, 's');
    struct Case {
        std::string relay_secret, sent;
        Result want;
    } cases[] = {{"Secret7", "Secret7", Result::list},  {"Secret7", "secret7", Result::refused},
                 {"Secret7", "", Result::refused},      {"", "", Result::list},
                 {"", "Anything", Result::list},        {longest, longest, Result::list},
                 {longest, longest + "x", Result::list}};
    for (const Case& c : cases) {
        orv::relay::ViewerRequestReader reader(c.relay_secret);
        std::vector<uint8_t> bytes = proxy_secret_opening(c.sent);
        bytes.push_back(0x5C);
        for (size_t at = 0; at < bytes.size() && reader.result() == Result::reading;) {
            const size_t n = std::min(reader.need(), bytes.size() - at);
            reader.feed({bytes.data() + at, n});
            at += n;
        }
        EXPECT_EQ(reader.result(), c.want) << c.relay_secret << " / " << c.sent;
    }
}
