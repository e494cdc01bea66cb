// Chunk compression: see chunk_zlib.h.
#include "link/chunk_zlib.h"

namespace orv::link {

ChunkDeflater::~ChunkDeflater() {
    if (ready_) deflateEnd(&z_);
}

size_t ChunkDeflater::deflate_within(std::span<const uint8_t> in, std::span<uint8_t> out,
                                     int level) {
    if (out.size() < in.size()) return 0;
    if (!ready_ || level != level_) {
        if (ready_) deflateEnd(&z_);
        z_ = z_stream{};
        ready_ = deflateInit(&z_, level) == Z_OK;
        level_ = level;
        if (!ready_) return 0;
    } else if (deflateReset(&z_) != Z_OK) {
        return 0;
    }
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = uInt(in.size());
    z_.next_out = out.data();
    z_.avail_out = uInt(in.size());
    while (z_.avail_in > 0 && z_.avail_out > 0)
        if (deflate(&z_, Z_NO_FLUSH) != Z_OK) break;
    return deflate(&z_, Z_FINISH) == Z_STREAM_END ? size_t(z_.total_out) : 0;
}

bool inflate_chunk(std::span<const uint8_t> payload, std::span<uint8_t> out) {
    if (payload.empty()) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    uint8_t spare = 0; // zlib wants a valid pointer even for an empty chunk
    z.next_in = const_cast<Bytef*>(payload.data());
    z.avail_in = uInt(payload.size());
    z.next_out = out.empty() ? &spare : out.data();
    z.avail_out = uInt(out.size());
    const int st = inflate(&z, Z_FINISH);
    const bool ok = st == Z_STREAM_END && z.total_out == out.size();
    inflateEnd(&z);
    return ok;
}

} // namespace orv::link
