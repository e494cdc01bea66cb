// The relay's protocol logic without sockets: the viewer's request reader (with and without a
// secret), the device greeting, the device table and the list reply's bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "link/bytes.h"
#include "link/packet.h"
#include "relay/relay_protocol.h"

using namespace orv::relay;
using orv::link::DeviceInfoBlock;

namespace {

std::vector<uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

struct Outcome {
    ViewerRequestReader::Result result;
    uint32_t index;
    size_t consumed;
};

// Feeds the reader the pieces it asks for, as the relay's I/O does.
Outcome run_reader(const std::vector<uint8_t>& in, std::string_view secret) {
    ViewerRequestReader r(secret);
    size_t at = 0;
    while (r.need() > 0 && at + r.need() <= in.size()) {
        size_t n = r.need();
        r.feed({in.data() + at, n});
        at += n;
    }
    return {r.result(), r.index(), at};
}

DeviceInfoBlock panel_info() {
    DeviceInfoBlock d;
    d.bpp = 16, d.width = 240, d.height = 320, d.orientation = 90;
    d.alt_bpp = 2, d.alt_width = 80, d.alt_height = 48, d.alt_orientation = 0;
    d.fixed_address = 1, d.tag = 9;
    d.name = "Panel A";
    return d;
}

} // namespace

using R = ViewerRequestReader::Result;

TEST(RelayRequest, ReadsListAttachAndSecretForms) {
    const std::string K6 = std::string("K\x06") + "s3cret";
    struct Case {
        const char* what;
        std::string input;
        const char* secret;
        R result;
        uint32_t index;
        size_t consumed;
    } cases[] = {
        {"list", "\\", "", R::list, 0, 1},
        {"attach 3", std::string("P\x03\x00\x00\x00", 5), "", R::attach, 3, 5},
        {"attach, index little-endian", std::string("P\x01\x02\x00\x00", 5), "", R::attach, 0x201,
         5},
        {"attach far out of range", "P\xff\xff\xff\xff", "", R::attach, 0xFFFFFFFF, 5},
        {"attach stops at the index", std::string("P\x00\x00\x00\x00P\xff", 7), "", R::attach, 0,
         5},
        {"unknown first byte", "X", "", R::refused, 0, 1},
        {"zero byte", std::string("\0", 1), "", R::refused, 0, 1},
        {"short attach waits", "P\x01", "", R::reading, 0, 1},
        {"plain request on a guarded relay", "\\", "s3cret", R::refused, 0, 1},
        {"secret then list", K6 + "\\", "s3cret", R::list, 0, 9},
        {"secret then attach", K6 + std::string("P\x02\x00\x00\x00", 5), "s3cret", R::attach, 2,
         13},
        {"wrong secret", std::string("K\x06s3creT\\"), "s3cret", R::refused, 0, 8},
        {"shorter secret", std::string("K\x05s3cre\\"), "s3cret", R::refused, 0, 7},
        {"zero-length secret", std::string("K\x00\\", 3), "s3cret", R::refused, 0, 2},
        {"secret past its bound", std::string("K\x41") + std::string(65, 'a'), "s3cret", R::refused,
         0, 2},
        {"secret then nonsense", K6 + "Z", "s3cret", R::refused, 0, 9},
        {"preamble ignored by an open relay", std::string("K\x03") + "abc\\", "", R::list, 0, 6},
    };
    for (const Case& c : cases) {
        Outcome o = run_reader(bytes_of(c.input), c.secret);
        EXPECT_EQ(o.result, c.result) << c.what;
        EXPECT_EQ(o.index, c.index) << c.what;
        EXPECT_EQ(o.consumed, c.consumed) << c.what;
    }
}

TEST(RelayRequest, PieceOfTheWrongSizeRefuses) {
    ViewerRequestReader r("");
    const uint8_t two[] = {'P', 0};
    r.feed(two);
    EXPECT_EQ(r.result(), R::refused);
    EXPECT_EQ(r.need(), 0u);
}

TEST(RelaySecret, ComparesWholeSecrets) {
    auto b = bytes_of("abc");
    EXPECT_TRUE(secret_matches(b, "abc"));
    EXPECT_FALSE(secret_matches(b, "abd"));
    EXPECT_FALSE(secret_matches(b, "abcd"));
    EXPECT_FALSE(secret_matches(bytes_of("abcd"), "abc"));
    EXPECT_FALSE(secret_matches({}, ""));
}

namespace {

struct Greeted {
    DeviceGreeting::Result result;
    size_t asked_after = 0; // bytes of the HELLO answer read before GETDEVINFO was asked for
    size_t consumed = 0;
    std::string name, refusal;
};

// Feeds the greeting the pieces it asks for, as the relay's I/O does.
Greeted greet(const std::vector<uint8_t>& in) {
    DeviceGreeting g;
    Greeted out{};
    size_t at = 0;
    for (;;) {
        if (g.result() == DeviceGreeting::Result::ask_info) {
            out.asked_after = at;
            g.info_asked();
            continue;
        }
        if (g.need() == 0 || at + g.need() > in.size()) break;
        const size_t n = g.need();
        g.feed({in.data() + at, n});
        at += n;
    }
    out.result = g.result();
    out.consumed = at;
    out.name = g.info().name;
    out.refusal = g.refusal();
    return out;
}

std::vector<uint8_t> packets(std::initializer_list<uint8_t> codes, int pings_first = 0) {
    std::vector<uint8_t> out;
    for (int i = 0; i < pings_first; ++i)
        for (uint8_t b : orv::link::command_packet(0x65))
            out.push_back(b);
    for (uint8_t c : codes)
        for (uint8_t b : orv::link::command_packet(c))
            out.push_back(b);
    return out;
}

std::vector<uint8_t> block_of(const DeviceInfoBlock& d) {
    std::vector<uint8_t> b(orv::link::kDeviceInfoBlockSize);
    encode(d, std::span<uint8_t>(b));
    return b;
}

std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

using G = DeviceGreeting::Result;

// The viewer's handshake rules, as the relay applies them to a device that dials in: the answer
// to HELLO (ACK, or PINGs and whatever ends the run, up to the viewer's cap), then GETDEVINFO and
// a block whose screen a viewer takes. Nothing past the block is read.
TEST(RelayGreeting, TakesWhatTheViewersHandshakeTakes) {
    const int cap = orv::link::kMaxHelloPings;
    auto huge = panel_info();
    huge.bpp = huge.width = huge.height = 0xFFFFFFFF;
    auto deep = panel_info();
    deep.bpp = 32;
    auto wide = panel_info();
    wide.alt_width = 4097;
    const auto block = block_of(panel_info());
    const std::vector<uint8_t> late_ack = {0x11, 0x61, 0xFF, 0x61, 0x11}; // first byte came last
    struct Case {
        const char* what;
        std::vector<uint8_t> in;
        G result;
        size_t answer_size; // bytes of the HELLO answer
    };
    const Case cases[] = {
        {"ACK", packets({0x61}) + block, G::ready, 4},
        {"PING, ACK", packets({0x61}, 1) + block, G::ready, 8},
        {"PINGs then anything", packets({0x78}, 3) + block, G::ready, 16},
        {"PINGs then a damaged packet", packets({}, 2) + std::vector<uint8_t>{1, 2, 3, 4} + block,
         G::ready, 12},
        {"PING then a late ACK", packets({}, 1) + late_ack + block, G::ready, 9},
        {"late ACK", late_ack + block, G::ready, 5},
        {"the longest run", packets({0x61}, cap) + block, G::ready, 4u * (cap + 1)},
        {"one PING past the cap", packets({0x61}, cap + 1) + block, G::refused, 0},
        {"NAK", packets({0x73}) + block, G::refused, 0},
        {"a damaged packet", std::vector<uint8_t>{0x61, 0xFF, 0x62, 0x11} + block, G::refused, 0},
        {"ACK, damaged block", packets({0x61}) + std::vector<uint8_t>(332, 0xFF), G::refused, 4},
        {"ACK, all-ones screen", packets({0x61}) + block_of(huge), G::refused, 4},
        {"ACK, 32 bits", packets({0x61}) + block_of(deep), G::refused, 4},
        {"ACK, alternate too wide", packets({0x61}) + block_of(wide), G::refused, 4},
        {"ACK, short block", packets({0x61}) + std::vector<uint8_t>(block.begin(), block.end() - 3),
         G::reading, 4},
    };
    for (const Case& c : cases) {
        auto g = greet(c.in + std::vector<uint8_t>{0x50, 0xFF}); // bytes past the greeting
        EXPECT_EQ(g.result, c.result) << c.what << ": " << g.refusal;
        if (c.answer_size) {
            EXPECT_EQ(g.asked_after, c.answer_size) << c.what;
        }
        if (c.result == G::ready) {
            EXPECT_EQ(g.name, "Panel A") << c.what;
            EXPECT_EQ(g.consumed, c.in.size()) << c.what << ": nothing past the block is read";
        }
        if (c.result == G::refused) {
            EXPECT_FALSE(g.refusal.empty()) << c.what;
        }
    }
}

TEST(RelayList, RecordBytesOfAnAttachedDevice) {
    DeviceTable t;
    ASSERT_EQ(t.add(0x0A00000Au), 0u);
    t.set_ready(0, panel_info());
    ASSERT_EQ(t.attach(0, 0x0700000Au), DeviceTable::Attach::accepted); // viewer 10.0.0.7
    t.entry(0).to_device = 0x1234;
    t.entry(0).to_viewer = 0x56789A;

    // The 384 bytes written out by hand: screen, device word, kind 4, attached, counters, link
    // word 1, viewer address 10.0.0.7 first octet first, the name.
    std::array<uint8_t, orv::client::kProxyRecordSize> golden{};
    const uint8_t head[] = {
        16, 0, 0, 0, 240,  0,    0, 0, 0x40, 1,    0,    0, 90, 0, 0, 0, // bpp w h rot
        2,  0, 0, 0, 80,   0,    0, 0, 48,   0,    0,    0, 0,  0, 0, 0, // alternate
        1,  0, 0, 0, 4,    0,    0, 0, 0,    0,    0,    0, 1,  0, 0, 0, // word kind port attached
        0,  0, 0, 0, 0x34, 0x12, 0, 0, 0x9A, 0x78, 0x56, 0, 0,  0, 0, 0, // res sent recv keys
        0,  0, 0, 0, 1,    0,    0, 0};                                  // clicks link
    std::memcpy(golden.data(), head, sizeof head);
    const uint8_t address[] = {10, 0, 0, 7};
    std::memcpy(golden.data() + 92, address, 4);
    std::memcpy(golden.data() + 96, "Panel A", 7);

    std::array<uint8_t, orv::client::kProxyRecordSize> out;
    out.fill(0xEE);
    encode_list_record(t.entry(0), out);
    EXPECT_EQ(out, golden);
}

TEST(RelayList, KeepsTablePositionsAndBlanksTheRest) {
    DeviceTable t;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(t.add(0x0100007F), uint32_t(i));
    t.set_ready(0, panel_info());
    t.set_ready(2, panel_info()); // position 1 is still being greeted
    auto reply = t.list_reply();
    ASSERT_EQ(reply.size(), 4 + 3 * orv::client::kProxyRecordSize);
    EXPECT_EQ(orv::link::get_u32(reply.data()), 3u);
    auto record = [&](size_t i) { return reply.data() + 4 + i * orv::client::kProxyRecordSize; };
    EXPECT_EQ(orv::link::get_u32(record(0) + 68), 1u);
    EXPECT_EQ(orv::link::get_u32(record(2) + 68), 3u);
    EXPECT_EQ(std::memcmp(record(2) + 96, "Panel A", 8), 0);
    EXPECT_EQ(orv::link::get_u32(record(0) + 44), 0u) << "not attached";
    EXPECT_EQ(orv::link::get_u32(record(0) + 92), 0u) << "a free device shows no address";
    std::array<uint8_t, orv::client::kProxyRecordSize> blank{};
    EXPECT_EQ(std::memcmp(record(1), blank.data(), orv::client::kProxyRecordSize), 0);
}

TEST(RelayList, EmptyRelayListsOneBlankRecordAndAFullOneAll) {
    DeviceTable t;
    auto empty = t.list_reply();
    ASSERT_EQ(empty.size(), 4 + orv::client::kProxyRecordSize);
    EXPECT_EQ(orv::link::get_u32(empty.data()), 1u);

    for (uint32_t i = 0; i < orv::client::kMaxProxyRecords; ++i) {
        ASSERT_EQ(t.add(i), i);
        t.set_ready(i, panel_info());
    }
    EXPECT_FALSE(t.add(7)) << "the 257th device has no place";
    auto full = t.list_reply();
    EXPECT_EQ(orv::link::get_u32(full.data()), orv::client::kMaxProxyRecords);
    EXPECT_EQ(full.size(), 4 + orv::client::kMaxProxyRecords * orv::client::kProxyRecordSize);
}

TEST(RelayList, UnnamedDeviceIsNamedByItsAddress) {
    DeviceTable t;
    ASSERT_EQ(t.add(0x0302A8C0), 0u); // 192.168.2.3
    DeviceInfoBlock d = panel_info();
    d.name.clear();
    t.set_ready(0, d);
    EXPECT_EQ(t.entry(0).info.name, "192.168.2.3");
}

TEST(RelayTable, AttachOnlyReadyFreeDevices) {
    DeviceTable t;
    ASSERT_EQ(t.add(1), 0u);
    ASSERT_EQ(t.add(2), 1u);
    t.set_ready(1, panel_info());
    using A = DeviceTable::Attach;
    EXPECT_EQ(t.attach(0, 5), A::no_device) << "still being greeted";
    EXPECT_EQ(t.attach(2, 5), A::no_device) << "free position";
    EXPECT_EQ(t.attach(orv::client::kMaxProxyRecords, 5), A::no_device);
    EXPECT_EQ(t.attach(0xFFFFFFFF, 5), A::no_device);
    EXPECT_EQ(t.attach(1, 5), A::accepted);
    EXPECT_EQ(t.attach(1, 6), A::taken);
    EXPECT_EQ(t.entry(1).viewer_address, 5u) << "the second viewer does not replace the first";
}

TEST(RelayTable, FreedPlaceIsReusedWithANewLinkWord) {
    DeviceTable t;
    ASSERT_EQ(t.add(1), 0u);
    ASSERT_EQ(t.add(2), 1u);
    uint32_t first = t.entry(0).link_id;
    t.remove(0);
    t.remove(0); // twice is harmless
    EXPECT_EQ(t.held(), 1u);
    ASSERT_EQ(t.add(3), 0u);
    EXPECT_NE(t.entry(0).link_id, first) << "a list taken before the change does not name it";
    EXPECT_NE(t.entry(0).link_id, 0u);
    EXPECT_EQ(t.entry(0).state, DeviceEntry::State::greeting);
}
