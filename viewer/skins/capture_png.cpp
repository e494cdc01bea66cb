#include "viewer/skins/capture_png.h"

#include <zlib.h>

#include <cstring>
#include <string_view>

namespace orv::skins {

namespace {

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(v >> shift));
}

// Length, type, data and the CRC of type and data.
void chunk(std::vector<uint8_t>& out, std::string_view type, const uint8_t* data, size_t size) {
    put_be32(out, uint32_t(size));
    const size_t at = out.size();
    out.insert(out.end(), type.begin(), type.end());
    if (size) out.insert(out.end(), data, data + size);
    const uLong crc = crc32(0L, out.data() + at, uInt(out.size() - at));
    put_be32(out, uint32_t(crc));
}

} // namespace

std::vector<uint8_t> png_file(const img::ImageRecord& p) {
    const uint8_t* pixels = p.data();
    if (!pixels || p.coding != img::kRaw || p.depth != 24 || p.width <= 0 || p.height <= 0 ||
        p.row_bytes < p.width * 3)
        return {};
    const size_t w = size_t(p.width), h = size_t(p.height);
    // Filter byte 0 and red-green-blue for each row, top row first.
    std::vector<uint8_t> rows;
    rows.reserve(h * (1 + 3 * w));
    for (size_t y = 0; y < h; ++y) {
        const uint8_t* src = pixels + (p.top_first() ? y : h - 1 - y) * size_t(p.row_bytes);
        rows.push_back(0);
        for (size_t x = 0; x < w; ++x, src += 3) {
            rows.push_back(src[2]);
            rows.push_back(src[1]);
            rows.push_back(src[0]);
        }
    }
    uLongf packed_size = compressBound(uLong(rows.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, rows.data(), uLong(rows.size()), Z_BEST_SPEED) !=
        Z_OK)
        return {};
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t header[13] = {};
    for (int i = 0; i < 4; ++i) {
        header[i] = uint8_t(w >> (24 - 8 * i));
        header[4 + i] = uint8_t(h >> (24 - 8 * i));
    }
    header[8] = 8; // bits per sample
    header[9] = 2; // RGB
    chunk(out, "IHDR", header, sizeof header);
    chunk(out, "IDAT", packed.data(), packed_size);
    chunk(out, "IEND", nullptr, 0);
    return out;
}

} // namespace orv::skins
