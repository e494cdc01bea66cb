// The chunk rule, packing and unpacking of one chunk, and device path naming.
#include "client/transfer_plan.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace orv::client {
namespace {

TEST(ChunkRule, CountsAndRawLengths) {
    struct Case {
        uint64_t size;
        uint32_t count;
        uint32_t last;
    } cases[] = {{0, 1, 0},
                 {1, 1, 1},
                 {32767, 1, 32767},
                 {32768, 2, 0},
                 {32769, 2, 1},
                 {65536, 3, 0},
                 {100000, 4, 100000 - 3 * 32768},
                 {0x7FFFFFFF, 65536, 32767}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        EXPECT_EQ(chunk_count(c.size), c.count);
        EXPECT_EQ(chunk_raw_length(c.size, c.count - 1), c.last);
        uint64_t sum = 0;
        for (uint32_t k = 0; k < c.count; ++k)
            sum += chunk_raw_length(c.size, k);
        EXPECT_EQ(sum, c.size);
        EXPECT_EQ(chunk_raw_length(c.size, c.count), 0u);
        if (c.count > 1) {
            EXPECT_EQ(chunk_raw_length(c.size, 0), kTransferChunk);
        }
    }
}

TEST(ChunkPacking, CompressesWhenItPaysAndNeverOnUsb) {
    std::vector<uint8_t> zeros(32768, 0), random(32768), out(32768), back(32768);
    std::mt19937 rng(1);
    for (uint8_t& b : random)
        b = uint8_t(rng());
    bool compressed = false;
    link::ChunkDeflater deflater; // one for every chunk, as in a job

    size_t p = pack_chunk(zeros, true, out, compressed, deflater);
    EXPECT_TRUE(compressed);
    EXPECT_LT(p, 200u);
    EXPECT_TRUE(unpack_chunk({out.data(), p}, true, back));
    EXPECT_EQ(back, zeros);

    for (bool compress : {true, false}) {
        p = pack_chunk(random, compress, out, compressed, deflater);
        EXPECT_FALSE(compressed);
        EXPECT_EQ(p, random.size());
        EXPECT_TRUE(std::equal(random.begin(), random.end(), out.begin()));
    }
    p = pack_chunk(zeros, false, out, compressed, deflater);
    EXPECT_FALSE(compressed);
    EXPECT_EQ(p, zeros.size());

    // The empty last chunk goes as nothing at all.
    EXPECT_EQ(pack_chunk({}, true, out, compressed, deflater), 0u);
    EXPECT_FALSE(compressed);
}

TEST(ChunkPacking, UnpackAcceptsOnlyExactlyTheRawLength) {
    std::vector<uint8_t> raw(1000, 'a');
    std::vector<uint8_t> z(compressBound(1000));
    uLongf zn = uLongf(z.size());
    ASSERT_EQ(compress2(z.data(), &zn, raw.data(), 1000, 1), Z_OK);
    z.resize(zn);
    std::vector<uint8_t> out999(999), out1000(1000), out1001(1001);

    EXPECT_TRUE(unpack_chunk(z, true, out1000));
    EXPECT_FALSE(unpack_chunk(z, true, out999)) << "inflates to more than R";
    EXPECT_FALSE(unpack_chunk(z, true, out1001)) << "inflates to less than R";
    EXPECT_FALSE(unpack_chunk({z.data(), z.size() - 5}, true, out1000)) << "truncated stream";
    std::vector<uint8_t> garbage(64, 0xAB);
    EXPECT_FALSE(unpack_chunk(garbage, true, out1000));
    EXPECT_FALSE(unpack_chunk({}, true, out1000));
    std::vector<uint8_t> empty;
    EXPECT_FALSE(unpack_chunk({}, true, empty)) << "a compressed payload is never empty";
    EXPECT_TRUE(unpack_chunk({}, false, empty));
    EXPECT_TRUE(unpack_chunk(raw, false, out1000));
    EXPECT_FALSE(unpack_chunk(raw, false, out999)) << "raw payload P must equal R";
}

TEST(DevicePaths, NameFromThePcPathUnderTheDeviceFolder) {
    struct Case {
        const char* folder;
        const char* pc;
        std::string device;
    } cases[] = {
        {"", "C:\\data\\a.txt", "\\a.txt"},
        {"\\Temp", "C:\\data\\a.txt", "\\Temp\\a.txt"},
        {"\\Temp\\", "C:\\data\\a.txt", "\\Temp\\a.txt"},
        {"\\Temp", "C:/data/b.bin", "\\Temp\\b.bin"},
        {"\\Temp", "plain", "\\Temp\\plain"},
        {"\\Temp", "C:\\data\\", ""},
        {"\\Temp", "C:\\data\\..", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(device_path_for(c.folder, c.pc), c.device) << c.folder << " " << c.pc;
    }
    const std::string fits(255 - 6, 'n'), over(256 - 6, 'n');
    EXPECT_EQ(device_path_for("\\Temp", "C:\\" + fits).size(), 255u);
    EXPECT_EQ(device_path_for("\\Temp", "C:\\" + over), "");
}

} // namespace
} // namespace orv::client
