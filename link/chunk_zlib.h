// The zlib side of a file chunk: a compressed chunk payload is one complete zlib stream that
// inflates to exactly the chunk's raw length. Both ends deflate a chunk into room of its own raw
// length and send it raw when the stream does not end within that room. Portable.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace orv::link {

// One zlib stream kept for a whole transfer and reset for each chunk: a stream made afresh per
// chunk allocates and clears about a quarter megabyte every time, which costs more than
// deflating a compressible chunk.
class ChunkDeflater {
  public:
    ChunkDeflater() = default;
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;
    // Deflates `in` at zlib level `level` into `out`, which has room for in.size() bytes: the
    // length of the complete stream, or 0 when it did not end within that room (or zlib failed),
    // in which case the chunk goes raw.
    size_t deflate_within(std::span<const uint8_t> in, std::span<uint8_t> out, int level);

  private:
    z_stream z_{};
    bool ready_ = false;
    int level_ = 0;
};

// Inflates one complete zlib stream into `out`: true only when the stream ends within `payload`
// and gives exactly out.size() bytes. Reads at most the payload and writes at most `out`; a
// short, damaged or longer stream fails and never loops.
bool inflate_chunk(std::span<const uint8_t> payload, std::span<uint8_t> out);

} // namespace orv::link
