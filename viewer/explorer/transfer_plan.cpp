// Chunk plan: see transfer_plan.h.
#include "viewer/explorer/transfer_plan.h"

#include <zlib.h>

#include <algorithm>

namespace orv::explorer {

uint32_t chunk_raw_length(uint64_t size, uint32_t index) {
    const uint64_t start = uint64_t(index) * kTransferChunk;
    if (start >= size) return 0;
    const uint64_t rest = size - start;
    return rest < kTransferChunk ? uint32_t(rest) : kTransferChunk;
}

size_t pack_chunk(std::span<const uint8_t> raw, bool compress, std::span<uint8_t> out,
                  bool& compressed) {
    compressed = false;
    if (out.size() < raw.size()) return 0;
    if (compress && !raw.empty()) {
        uLongf length = uLongf(raw.size());
        // A stream that does not fit in the chunk's own length reports Z_BUF_ERROR: send raw.
        if (compress2(out.data(), &length, raw.data(), uLong(raw.size()), 1) == Z_OK) {
            compressed = true;
            return length;
        }
    }
    if (!raw.empty()) std::copy(raw.begin(), raw.end(), out.begin());
    return raw.size();
}

bool unpack_chunk(std::span<const uint8_t> payload, bool compressed, std::span<uint8_t> out) {
    if (!compressed) {
        if (payload.size() != out.size()) return false;
        if (!out.empty()) std::copy(payload.begin(), payload.end(), out.begin());
        return true;
    }
    if (payload.empty()) return false;
    // uncompress2 reads at most the payload and writes at most R bytes; a stream that is short,
    // damaged or longer than R fails here and never loops.
    uint8_t spare = 0; // zlib needs a valid pointer even for R = 0
    Bytef* dest = out.empty() ? &spare : out.data();
    uLongf written = uLongf(out.size());
    uLong consumed = uLong(payload.size());
    const int rc = uncompress2(dest, &written, payload.data(), &consumed);
    return rc == Z_OK && written == out.size();
}

std::string_view last_component(std::string_view path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

std::string device_path_for(std::string_view device_folder, std::string_view pc_path) {
    const std::string_view name = last_component(pc_path);
    if (name.empty() || name == "." || name == "..") return {};
    std::string path(device_folder);
    if (path.empty() || path.back() != '\\') path += '\\';
    path += name;
    if (path.size() > kMaxDevicePath) return {};
    return path;
}

} // namespace orv::explorer
