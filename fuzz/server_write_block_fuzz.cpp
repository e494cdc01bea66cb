// WRITEBLOCK: bytes 4 to 31 of a ChunkHeader, then the payload. Whatever the header says, the data
// to write are the whole payload or exactly R inflated bytes, never more than a chunk.
#include "server/requests.h"

#include "link/crc32.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orv;
    if (size < link::kChunkHeaderTailSize) return 0;
    link::ChunkHeader h;
    if (!link::decode_chunk_tail({data, link::kChunkHeaderTailSize}, h)) return 0;
    std::span<const uint8_t> rest(data + link::kChunkHeaderTailSize,
                                  size - link::kChunkHeaderTailSize);
    // The fuzzer rarely finds a matching CRC; half the inputs take the header's lengths as given
    // and a CRC computed here, so the inflate path is reached.
    if (!rest.empty() && (rest[0] & 1)) {
        rest = rest.subspan(1);
        h.payload_length = uint32_t(rest.size());
        h.crc = link::crc32(rest.data(), rest.size());
    }
    if (rest.size() != h.payload_length) return 0;
    std::vector<uint8_t> out(link::kChunkSize);
    auto got = server::write_block_data(h, rest, out);
    if (!got) return 0;
    if (got->size() != h.raw_length || got->size() > link::kChunkSize) __builtin_trap();
    server::chunk_index_allowed(h.index, got->size());
    return 0;
}
