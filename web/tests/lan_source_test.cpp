// LAN discovery as a device source over a scripted network: what a round sends, which datagrams
// make fleet entries, and that a device joins once however often it answers.
#include "web/lan_source.h"
#include "web/settings.h"

#include "link/link_facts.h"
#include "link/records.h"

#include <gtest/gtest.h>

#include <deque>

namespace orv::web {
namespace {

// Replays queued datagrams; silence once they are gone.
class ScriptedNetwork final : public DatagramSocket {
  public:
    struct Sent {
        // The datagram as the source handed it over, so the tests can check bytes, address and
        // port exactly.
        std::vector<uint8_t> bytes;
        uint32_t address;
        uint16_t port;
    };
    std::vector<Sent> sent;
    std::deque<Datagram> queued;
    bool refuse_send = false;

    bool send_to(std::span<const uint8_t> b, uint32_t address, uint16_t port) override {
        // A refused send returns before it is recorded, so `sent` holds only datagrams that went
        // out.
        if (refuse_send) return false;
        sent.push_back({{b.begin(), b.end()}, address, port});
        return true;
    }
    std::optional<Datagram> receive(size_t max, int) override {
        if (queued.empty()) return std::nullopt;
        Datagram d = std::move(queued.front());
        queued.pop_front();
        // Cuts an overlong datagram as a datagram socket does. A receiver that asked for exactly
        // kDiscoveryReplySize bytes would see the longer one below as a reply of the right length.
        if (d.bytes.size() > max) d.bytes.resize(max);
        return d;
    }

    // Queues a well-formed reply built by the link's own encoder; the name's bytes go in as given,
    // whatever their code page.
    void reply(uint32_t sender, const std::string& name, bool password) {
        link::DiscoveryReply r;
        r.name = name;
        r.password_required = password;
        Datagram d;
        d.bytes.resize(link::kDiscoveryReplySize);
        link::encode(r, d.bytes);
        d.sender = sender;
        queued.push_back(std::move(d));
    }
};

// Packs the first octet into the lowest byte, the order DatagramSocket addresses use here: ip(10,
// 0, 0, 5) is 0x0500000A.
constexpr uint32_t ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t(a) | uint32_t(b) << 8 | uint32_t(c) << 16 | uint32_t(d) << 24;
}

TEST(LanSource, RepliesBecomeFleetEntriesOnce) {
    LanSource source({"10.0.0.255", "pin", 1000, 10000});
    ScriptedNetwork net;
    net.reply(ip(10, 0, 0, 5), "Line 1 panel", false);
    net.reply(ip(10, 0, 0, 5), "Line 1 panel", false); // answered twice: one entry
    // It carries the mark of a reply in its first byte, so the mark alone must not be enough to
    // make an entry.
    Datagram longer{std::vector<uint8_t>(link::kDiscoveryReplySize + 40, 0), ip(10, 0, 0, 7)};
    longer.bytes[0] = link::kDiscoveryMark;
    net.queued.push_back(longer);                            // not exactly a reply
    // These are the same four bytes the source itself sends, as a broadcast may bring back.
    net.queued.push_back({{'U', 0, 0, 0}, ip(10, 0, 0, 8)}); // a request, not a reply
    net.reply(ip(10, 0, 0, 6), "Dock scanner \xE9", true);   // the device's code page

    const auto found = source.round(net);
    ASSERT_TRUE(found);
    ASSERT_EQ(net.sent.size(), 1u);
    EXPECT_EQ(net.sent[0].bytes, std::vector<uint8_t>({'U', 0, 0, 0}));
    EXPECT_EQ(net.sent[0].address, ip(10, 0, 0, 255));
    EXPECT_EQ(net.sent[0].port, link::kDiscoveryPort);
    // Five datagrams were queued and two become entries, in the order they arrived.
    ASSERT_EQ(found->size(), 2u);
    EXPECT_EQ((*found)[0].name, "Line 1 panel");
    EXPECT_EQ((*found)[0].address, "10.0.0.5");
    EXPECT_EQ((*found)[0].port, link::kDevicePort);
    // The configured password goes into the entry even though this device did not ask for one.
    EXPECT_EQ((*found)[0].password, "pin");
    EXPECT_EQ((*found)[0].reached, "LAN discovery");
    EXPECT_FALSE((*found)[0].via_relay);
    // Byte E9 of the device's name comes out as its two-byte UTF-8 form, C3 A9.
    EXPECT_EQ((*found)[1].name, "Dock scanner \xC3\xA9");
    EXPECT_EQ((*found)[1].address, "10.0.0.6");

    // The next round: the same devices answer again and join no more; a new one does.
    net.reply(ip(10, 0, 0, 6), "Dock scanner", true);
    net.reply(ip(10, 0, 0, 9), "Gate", false);
    const auto again = source.round(net);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_EQ((*again)[0].address, "10.0.0.9");
}

// No result at all differs from a round that ran and found nobody, which is why round() returns an
// optional list.
TEST(LanSource, ARoundThatCannotAskFindsNothing) {
    ScriptedNetwork net;
    net.refuse_send = true;
    net.reply(ip(10, 0, 0, 5), "Line 1 panel", false);
    EXPECT_FALSE(LanSource({"10.0.0.255", "", 100, 1000}).round(net));
    // Sending works again, so the empty `sent` at the end shows that a broadcast address of three
    // parts is refused before anything goes out.
    net.refuse_send = false;
    EXPECT_FALSE(LanSource({"10.0.0", "", 100, 1000}).round(net));
    EXPECT_TRUE(net.sent.empty());
}

TEST(LanSource, Ipv4AddressesAreReadExactly) {
    EXPECT_EQ(parse_ipv4("192.168.1.255"), ip(192, 168, 1, 255));
    // Zero is a valid address, so failure has to be the empty optional and not the value 0.
    EXPECT_EQ(parse_ipv4("0.0.0.0"), 0u);
    // Too few or too many parts, a part over 255, a trailing blank, letters, an empty part, more
    // than three digits and a sign are each refused.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.4 ", "a.b.c.d", "1..2.3",
                            "1.2.3.0004", "-1.2.3.4"})
        EXPECT_FALSE(parse_ipv4(bad)) << bad;
}

TEST(LanSettings, TheDevicesFileNamesWhereDiscoveryAsks) {
    std::string why;
    // A file without a "lan" entry is valid and gives an empty list; only a malformed entry gives
    // no result.
    const auto none = parse_lan(R"({"devices": []})", why);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    const auto one = parse_lan(
        R"({"lan": {"broadcast": "10.0.0.255", "password": "pin", "wait_ms": 500}})", why);
    // A single "lan" object becomes a list of one.
    ASSERT_TRUE(one && one->size() == 1u) << why;
    EXPECT_EQ((*one)[0].broadcast, "10.0.0.255");
    EXPECT_EQ((*one)[0].password, "pin");
    EXPECT_EQ((*one)[0].wait_ms, 500);
    // Each case breaks one thing: the entry's type, the broadcast address, a wait of zero, the
    // password's type.
    for (const char* bad : {R"({"lan": []})", R"({"lan": {"broadcast": "everyone"}})",
                            R"({"lan": {"broadcast": "10.0.0.255", "wait_ms": 0}})",
                            R"({"lan": {"broadcast": "10.0.0.255", "password": 5}})"})
        EXPECT_FALSE(parse_lan(bad, why)) << bad;
}

} // namespace
} // namespace orv::web
