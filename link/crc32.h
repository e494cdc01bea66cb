// CRC-32 of frames and file chunks: the reflected polynomial 0x04C11DB7 (table form 0xEDB88320),
// register starting at 0 and no final inversion, so it differs from zlib's crc32 ("abc" gives
// 0xCA6598D0 here). Both programs must compute exactly this value; any thread may call it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv::link {

// crc32 of n bytes, continuing from `crc` (0 to start).
uint32_t crc32(const uint8_t* data, size_t n, uint32_t crc = 0);

} // namespace orv::link
