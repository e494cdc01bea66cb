// Chunk streams: one kept deflater gives whole streams chunk after chunk. (What inflate_chunk
// refuses is tested through the transfer's unpack_chunk.)
#include "link/chunk_zlib.h"

#include "link/records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace orv::link {
namespace {

// One deflater serves a whole transfer: after chunks of other sizes, levels and a chunk that did
// not fit, each stream still inflates to exactly its chunk.
TEST(ChunkZlib, KeptDeflaterGivesWholeStreamsChunkAfterChunk) {
    std::vector<uint8_t> text(kChunkSize), noise(kChunkSize);
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = uint8_t("chunk after chunk, 0123456789\r\n"[i % 31]);
    uint32_t x = 12345;
    for (uint8_t& b : noise)
        b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
    ChunkDeflater deflater;
    std::vector<uint8_t> room(kChunkSize);
    const struct {
        const std::vector<uint8_t>* raw;
        size_t length;
        int level;
        bool fits;
    } chunks[] = {
        {&text, kChunkSize, Z_BEST_SPEED, true},
        {&noise, kChunkSize, Z_BEST_SPEED, false},
        {&text, 1000, Z_BEST_SPEED, true},
        {&text, kChunkSize, Z_DEFAULT_COMPRESSION, true},
        {&noise, 4000, Z_DEFAULT_COMPRESSION, false},
        {&text, 0, Z_BEST_SPEED, false}, // the empty last chunk goes raw
        {&text, 7, Z_BEST_SPEED, false}, // too short to pay for a stream's header
        {&text, kChunkSize, Z_BEST_SPEED, true},
    };
    for (const auto& c : chunks) {
        const std::span<const uint8_t> raw(c.raw->data(), c.length);
        const size_t p = deflater.deflate_within(raw, std::span(room).first(c.length), c.level);
        EXPECT_EQ(p != 0, c.fits) << c.length << " at level " << c.level;
        if (!p) continue;
        std::vector<uint8_t> back(c.length);
        ASSERT_TRUE(inflate_chunk(std::span(room).first(p), back)) << c.length;
        EXPECT_TRUE(std::equal(back.begin(), back.end(), raw.begin(), raw.end())) << c.length;
    }
}

} // namespace
} // namespace orv::link
