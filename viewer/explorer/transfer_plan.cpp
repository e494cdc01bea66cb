// Chunk plan: see transfer_plan.h.
#include "viewer/explorer/transfer_plan.h"

#include <zlib.h>

#include <array>

#include <algorithm>

namespace orv::explorer {

uint32_t chunk_raw_length(uint64_t size, uint32_t index) {
    const uint64_t start = uint64_t(index) * kTransferChunk;
    if (start >= size) return 0;
    const uint64_t rest = size - start;
    return rest < kTransferChunk ? uint32_t(rest) : kTransferChunk;
}

namespace {

// After a chunk that went raw, a chunk whose first kProbeBytes do not shrink at level 1 goes raw
// without deflating the rest: deflating 32 KB of incompressible data only to throw the result
// away was most of the time an upload of such a file spent per chunk. Any chunk may go raw, so
// the exchange is unchanged; a file that compresses never pays for the probe.
constexpr size_t kProbeBytes = 4096;

bool worth_deflating(std::span<const uint8_t> raw) {
    if (raw.size() < 2 * kProbeBytes) return true;
    std::array<uint8_t, kProbeBytes> room;
    uLongf length = uLongf(room.size());
    return compress2(room.data(), &length, raw.data(), uLong(kProbeBytes), 1) == Z_OK;
}

} // namespace

size_t pack_chunk(std::span<const uint8_t> raw, bool compress, std::span<uint8_t> out,
                  bool& compressed, bool probe) {
    compressed = false;
    if (out.size() < raw.size()) return 0;
    if (compress && !raw.empty() && (!probe || worth_deflating(raw))) {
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
