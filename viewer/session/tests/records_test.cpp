// The connection record's layout and the slot table's reservation rules.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "client/connection_record.h"
#include "viewer/session/slot_table.h"

using namespace orv::session;

namespace {
// Checks that a connection record encodes to a fixed byte image and survives decoding, and that
// slots are handed out lowest first and not twice while held. The record tests pass one byte array
// between encode and decode; word_at builds each value from single bytes, lowest first, so the
// result does not depend on the host's byte order. Each slot test builds its own table, so no
// reservation carries over to the next.
uint32_t word_at(const std::array<uint8_t, orv::client::kConnectionRecordSize>& b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}
} // namespace

TEST(ConnectionRecord, EncodesEveryFieldAtItsOffset) {
    orv::client::ConnectionRecord r;
    r.bpp = 16, r.width = 800, r.height = 480, r.rotation = 90;
    r.alt_bpp = 2, r.alt_width = 80, r.alt_height = 48, r.alt_rotation = 0;
    r.device_word = 1, r.kind = orv::client::LinkKind::proxy, r.port = 5000, r.attached = 7;
    r.counters.bytes_sent = 0x11111111, r.counters.bytes_received = 0x22222222;
    r.counters.key_presses = 3, r.counters.mouse_clicks = 4;
    r.link = 0xABCD, r.address = 0x0100007F;
    r.set_device_name("PANEL-7");
    std::array<uint8_t, orv::client::kConnectionRecordSize> b;
    // The filler makes the zero checks meaningful: the words at 48, 72 and 88 and the byte at 383
    // pass only if encode writes them.
    b.fill(0xEE);
    encode(r, b);
    const std::pair<size_t, uint32_t> golden[] = {
        {0, 16},          {4, 800}, {8, 480}, {12, 90},     {16, 2}, {20, 80}, {24, 48},
        {28, 0},          {32, 1},  {36, 6},  {40, 5000},   {44, 7}, {48, 0},  {52, 0x11111111},
        {56, 0x22222222}, {60, 3},  {64, 4},  {68, 0xABCD}, {72, 0}, {88, 0},  {92, 0x0100007F}};
    for (auto [off, v] : golden)
        EXPECT_EQ(word_at(b, off), v) << "offset " << off;
    EXPECT_EQ(b[92], 127) << "first octet in the lowest byte";
    // Eight bytes for seven characters, so the terminating zero is compared too.
    EXPECT_EQ(std::memcmp(b.data() + 96, "PANEL-7", 8), 0);
    EXPECT_EQ(b[383], 0);

    orv::client::ConnectionRecord back;
    decode(b, back);
    std::array<uint8_t, orv::client::kConnectionRecordSize> again;
    encode(back, again);
    // Comparing whole images also covers bytes that the golden list does not name.
    EXPECT_EQ(b, again);
    EXPECT_EQ(back.device_name(), "PANEL-7");
    EXPECT_EQ(back.kind, orv::client::LinkKind::proxy);
}

TEST(ConnectionRecord, DecodeTerminatesAnUnterminatedName) {
    std::array<uint8_t, orv::client::kConnectionRecordSize> b;
    // No zero byte exists in this image, so the name can end only where decode terminates it, in
    // the last place of its capacity.
    b.fill('A');
    orv::client::ConnectionRecord r;
    decode(b, r);
    EXPECT_EQ(r.device_name().size(), orv::client::kDeviceNameCapacity - 1);
}

TEST(ConnectionRecord, NameIsCutAt255Characters) {
    orv::client::ConnectionRecord r;
    r.set_device_name(std::string(400, 'x'));
    EXPECT_EQ(r.device_name().size(), 255u);
}

TEST(SlotTable, ReservesLowestFreeSlotAndNeverTwice) {
    auto t = std::make_unique<SlotTable>();
    EXPECT_EQ(t->reserve(), 0u);
    EXPECT_EQ(t->reserve(), 1u) << "a reserved slot with an empty name is not handed out again";
    EXPECT_FALSE(t->in_use(0));
    t->claim(0, "dev");
    EXPECT_TRUE(t->in_use(0));
    // Slot 0 is claimed by now, so giving back the reservation of slot 1 makes it the lowest free
    // one again.
    t->abandon(1);
    EXPECT_EQ(t->reserve(), 1u);
}

TEST(SlotTable, FullTableRefusesAndReleaseFreesASlot) {
    auto t = std::make_unique<SlotTable>();
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        ASSERT_EQ(t->reserve(), i);
        t->claim(i, "d");
        t->window_opened();
    }
    EXPECT_EQ(t->reserve(), std::nullopt);
    EXPECT_EQ(t->open_windows(), kSlotCount);
    // One release both frees the slot and takes one window off the count.
    t->release(77);
    EXPECT_FALSE(t->in_use(77));
    EXPECT_EQ(t->open_windows(), kSlotCount - 1);
    EXPECT_EQ(t->reserve(), 77u);
    EXPECT_EQ(t->reserve(), std::nullopt);
}

TEST(SlotTable, EmptyDeviceNameStillOccupiesTheSlot) {
    auto t = std::make_unique<SlotTable>();
    auto s = t->reserve();
    // Occupancy follows from the claim, not from a name being present.
    t->claim(*s, "");
    EXPECT_TRUE(t->in_use(*s));
}

TEST(SlotTable, ReleaseWithoutOpenWindowsDoesNotWrapTheCount) {
    auto t = std::make_unique<SlotTable>();
    // Nothing was reserved or opened here, so the count must stay at 0.
    t->release(3);
    EXPECT_EQ(t->open_windows(), 0u);
}
