// Chunk plan: see transfer_plan.h.
#include "client/transfer_plan.h"

#include <algorithm>

namespace orv::client {

uint32_t chunk_raw_length(uint64_t size, uint32_t index) {
    // Widened before the multiply, because a 32-bit product would wrap from index 131072 on, 4 GB
    // into the file.
    const uint64_t start = uint64_t(index) * kTransferChunk;
    // Also keeps the subtraction below from wrapping. A 65536-byte file has its chunk 2 start at
    // 65536, so its closing chunk is empty.
    if (start >= size) return 0;
    const uint64_t rest = size - start;
    return rest < kTransferChunk ? uint32_t(rest) : kTransferChunk;
}

size_t pack_chunk(std::span<const uint8_t> raw, bool compress, std::span<uint8_t> out,
                  bool& compressed, link::ChunkDeflater& deflater) {
    compressed = false;
    // The 0 returned here looks like the length of an empty chunk, so the caller must provide the
    // room beforehand.
    if (out.size() < raw.size()) return 0;
    if (compress && !raw.empty()) {
        // A stream that does not end within the chunk's own length goes raw.
        if (const size_t p = deflater.deflate_within(raw, out.first(raw.size()), Z_BEST_SPEED)) {
            compressed = true;
            return p;
        }
    }
    if (!raw.empty()) std::copy(raw.begin(), raw.end(), out.begin());
    return raw.size();
}

bool unpack_chunk(std::span<const uint8_t> payload, bool compressed, std::span<uint8_t> out) {
    if (!compressed) {
        // Checked before the copy, which would otherwise write past a shorter `out`.
        if (payload.size() != out.size()) return false;
        if (!out.empty()) std::copy(payload.begin(), payload.end(), out.begin());
        return true;
    }
    return link::inflate_chunk(payload, out);
}

std::string_view last_component(std::string_view path) {
    // The result views the caller's characters; a path ending in a separator gives an empty name,
    // which device_path_for turns into an empty path.
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string device_path_for(std::string_view device_folder, std::string_view pc_path) {
    const std::string_view name = last_component(pc_path);
    if (name.empty() || name == "." || name == "..") return {};
    std::string path(device_folder);
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    // Measured on the joined path: 255 characters pass, 256 do not.
    if (path.size() > kMaxDevicePath) return {};
    return path;
}

} // namespace orv::client
