// Cursors: little-endian layout, the sticky first error, bounds exactly at the limit and past it.
#include "link/bytes.h"

#include <gtest/gtest.h>

#include <vector>

namespace orv::link {
namespace {

TEST(Bytes, LittleEndianHelpers) {
    uint8_t b[4];
    put_u32(b, 0x11223344);
    EXPECT_EQ(b[0], 0x44);
    EXPECT_EQ(b[3], 0x11);
    EXPECT_EQ(get_u32(b), 0x11223344u);
    put_u16(b, 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(get_u16(b), 0xBEEF);
}

TEST(ByteReader, ShortInputFailsOnceAndYieldsZeros) {
    const uint8_t in[] = {1, 0, 0, 0, 2, 0};
    ByteReader r(in, sizeof in);
    EXPECT_EQ(r.u32(), 1u);
    EXPECT_EQ(r.u32(), 0u); // only 2 bytes left
    EXPECT_EQ(r.error(), ByteError::short_input);
    EXPECT_EQ(r.u16(), 0u); // would fit, but the reader has failed
    EXPECT_TRUE(r.take(1).empty());
    EXPECT_EQ(r.remaining(), 0u);
    r.fail(ByteError::too_long);
    EXPECT_EQ(r.error(), ByteError::short_input); // the first error stays
}

TEST(ByteReader, LengthBoundAtLimitAndOnePast) {
    struct Case {
        uint32_t value, max;
        bool ok;
    };
    for (Case c : {Case{256, 256, true}, Case{257, 256, false}, Case{0, 0, true},
                   Case{0xFFFFFFFF, 65536, false}}) {
        uint8_t b[4];
        put_u32(b, c.value);
        ByteReader r(b, 4);
        uint32_t got = r.length(c.max);
        EXPECT_EQ(r.ok(), c.ok) << c.value;
        EXPECT_EQ(got, c.ok ? c.value : 0u);
        if (!c.ok) {
            EXPECT_EQ(r.error(), ByteError::too_long);
        }
    }
}

TEST(ByteWriter, StopsAtCapacityWithoutWritingPastIt) {
    std::vector<uint8_t> buf(7, 0xAA);
    ByteWriter w(buf.data(), 6);
    w.u32(0x04030201);
    w.u16(0x0605);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.size(), 6u);
    w.u8(7);
    EXPECT_FALSE(w.ok());
    w.zeros(0);
    EXPECT_EQ(w.size(), 6u);
    EXPECT_EQ(buf, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xAA}));
}

} // namespace
} // namespace orv::link
