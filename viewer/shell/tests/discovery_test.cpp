// LAN discovery's reply checks and table bound; the proxy's list as the real relay writes it, its
// count bound, the attach request's bytes and the secret opening.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/records.h"
#include "relay/relay_protocol.h"
#include "viewer/shell/discovery.h"

using namespace orv::shell;

namespace {

// Encodes into a buffer of exactly kDiscoveryReplySize bytes, so the tests can derive a datagram
// that is one byte short or long from a valid one.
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
    // The three damaged datagrams are built from this one, so each differs from an accepted reply
    // in a single respect: its last byte missing, one byte extra, or a changed first byte.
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
    // Must be an ASSERT, because the lines below index both entries. They also fix that devices
    // stay in the order they were first heard.
    ASSERT_EQ(table.devices().size(), 2u);
    EXPECT_EQ(table.devices()[0].name, "Bench Panel");
    EXPECT_TRUE(table.devices()[0].password_required);
    EXPECT_EQ(table.devices()[1].address, address(198, 18, 0, 12));
    EXPECT_FALSE(table.devices()[1].password_required);
    EXPECT_EQ(dotted_address(table.devices()[0].address), "198.18.0.11");
}

// Fills the table to kMaxDiscovered through distinct senders, then tries a new sender, a known
// one, and a new one again after clear().
TEST(Discovery, HoldsAtMostAHundredDevices) {
    DiscoveryTable table;
    // The same bytes serve every sender, so identical names do not merge devices: the sender's
    // address alone tells them apart here.
    const auto reply = reply_bytes("Unit", false);
    for (uint32_t i = 0; i < kMaxDiscovered; ++i)
        ASSERT_EQ(table.take(reply, address(198, 18, uint8_t(i >> 8), uint8_t(i))),
                  DiscoveryTable::Take::added);
    EXPECT_EQ(table.take(reply, address(198, 19, 0, 1)), DiscoveryTable::Take::full);
    // A full table must still recognise its members: the lookup for a known sender has to win over
    // the check for space.
    EXPECT_EQ(table.take(reply, address(198, 18, 0, 5)), DiscoveryTable::Take::known);
    EXPECT_EQ(table.devices().size(), kMaxDiscovered);
    // Clearing has to free the places as well as the list, so the sender just turned away is now
    // added.
    table.clear();
    EXPECT_EQ(table.take(reply, address(198, 19, 0, 1)), DiscoveryTable::Take::added);
}

// Tries both sides of each limit, plus the largest 32-bit value, which would come out as -1 if the
// count were handled as signed.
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

// Builds a real relay table, serialises its list and parses it back with the viewer's functions,
// so a layout change on only one side shows up here.
TEST(Proxy, RowsFromTheRelaysListReply) {
    orv::relay::DeviceTable relay;
    orv::link::DeviceInfoBlock info;
    info.bpp = 16, info.width = 320, info.height = 240;
    for (const char* name : {"Device A", "Device B", "Device C"}) {
        info.name = name;
        // add() yields the new device's position, which set_ready() needs. Three additions to an
        // empty table take positions 0, 1 and 2.
        relay.set_ready(*relay.add(address(127, 0, 0, 1)), info);
    }
    // Position 1 is Device B. Its row must therefore show this viewer's address as the connection,
    // while the unattached Device C reads "Available".
    ASSERT_EQ(relay.attach(1, address(198, 18, 0, 7)), orv::relay::DeviceTable::Attach::accepted);
    relay.remove(0); // a blank position before the listed ones
    const std::vector<uint8_t> reply = relay.list_reply();
    // The reply opens with a four-byte count, and the records follow directly from offset 4.
    const auto count = proxy_record_count(std::span<const uint8_t, 4>(reply.data(), 4));
    // The count covers positions, not devices: the removed position 0 is still included, giving 3
    // here but only 2 rows below.
    ASSERT_EQ(count, 3u);
    const std::span<const uint8_t> records(reply.data() + 4, reply.size() - 4);

    const auto rows = proxy_rows(records, *count);
    ASSERT_EQ(rows.size(), 2u);
    // A row keeps its position in the relay's table even though the blank was skipped. Renumbering
    // the rows from 0 would make an index point at a different device.
    EXPECT_EQ(rows[0].index, 1u);
    EXPECT_EQ(rows[0].name, "Device B");
    EXPECT_EQ(rows[0].connection, "198.18.0.7");
    EXPECT_EQ(rows[1].index, 2u);
    EXPECT_EQ(rows[1].connection, "Available");
    EXPECT_EQ(rows[1].record.width, 320u);
    EXPECT_EQ(rows[1].record.bpp, 16u);

    // Records that do not fill exactly `count` positions give no rows at all.
    EXPECT_TRUE(proxy_rows(records.first(records.size() - 1), *count).empty());
    // The bytes hold three positions, so a claimed count of four must be refused as a whole rather
    // than yield the rows that do fit.
    EXPECT_TRUE(proxy_rows(records, *count + 1).empty());
}

// The distinct bytes of 0x01020304 expose the order: 0x50 comes first, then the index with its
// lowest byte leading.
TEST(Proxy, AttachRequestBytes) {
    const auto r = proxy_attach_request(0x01020304);
    const std::array<uint8_t, 5> want = {0x50, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(r, want);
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
        // Feeds the reader in the portions it asks for through need() and stops once it reaches a
        // verdict, so a refusal may leave bytes unread. need() has to be above zero while the
        // result is reading, or the loop would not advance.
        for (size_t at = 0; at < bytes.size() && reader.result() == Result::reading;) {
            // The reader may ask for more than is left; the cap keeps the span inside the buffer.
            const size_t n = std::min(reader.need(), bytes.size() - at);
            reader.feed({bytes.data() + at, n});
            at += n;
        }
        EXPECT_EQ(reader.result(), c.want) << c.relay_secret << " / " << c.sent;
    }
}
