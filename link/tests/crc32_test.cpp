// The frame and chunk checksum: known answers, and the fast paths (sliced table, and folding by
// carry-less multiplication on processors that have it) against the byte-wise definition.
#include "link/crc32.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orv::link {
namespace {

uint32_t reference_crc(const uint8_t* p, size_t n, uint32_t crc = 0) {
    for (size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        for (int k = 0; k < 8; ++k)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

TEST(Crc32, KnownAnswers) {
    const auto* abc = reinterpret_cast<const uint8_t*>("abc");
    EXPECT_EQ(crc32(abc, 0), 0u);
    EXPECT_EQ(crc32(abc, 3), 0xCA6598D0u);
    const uint8_t one = 1, b128 = 128;
    EXPECT_EQ(crc32(&one, 1), 0x77073096u);  // table entry 1
    EXPECT_EQ(crc32(&b128, 1), 0xEDB88320u); // table entry 128
}

// Every length across the switch to folding (256) and its 16- and 64-byte steps, at every
// alignment, starting from zero and from a register carried in.
TEST(Crc32, FastPathsMatchDefinitionForEveryLengthAndAlignment) {
    std::vector<uint8_t> data(1200);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 131 + 7 + (i >> 7));
    for (uint32_t start_crc : {0u, 0xDEADBEEFu})
        for (size_t start = 0; start < 8; ++start)
            for (size_t n = 0; n + start <= data.size(); n += n < 400 ? 1 : 37)
                ASSERT_EQ(crc32(data.data() + start, n, start_crc),
                          reference_crc(data.data() + start, n, start_crc))
                    << "start " << start << " n " << n << " crc " << start_crc;
}

TEST(Crc32, ContinuesAcrossPieces) {
    std::vector<uint8_t> data(1000, 0x5A);
    uint32_t whole = crc32(data.data(), data.size());
    uint32_t part = crc32(data.data(), 333);
    EXPECT_EQ(crc32(data.data() + 333, data.size() - 333, part), whole);
}

} // namespace
} // namespace orv::link
