// The chunk plan of a file transfer: how a file is cut into chunks, how one chunk is packed for
// the link and unpacked from it, and how a PC path names the file on the device.
//
// A file of S bytes travels as S / 32768 + 1 chunks; chunk k starts at k * 32768 and holds 32768
// bytes except the last, which holds the rest, so a file whose size is a multiple of 32768 (the
// empty file too) ends with a chunk of 0 bytes. On every link but USB an uploaded chunk is
// deflated at level 1 when the stream fits in the chunk's own length; otherwise it goes raw. A
// received payload is accepted only when it unpacks to exactly the length asked for, so damaged
// or hostile replies fail the chunk instead of writing garbage or looping. Pure functions; any
// thread may call them.
#pragma once

#include "link/chunk_zlib.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace orv::client {

inline constexpr uint32_t kTransferChunk = 32768;
// The device keeps paths in 256-byte buffers: at most 255 characters and the zero.
inline constexpr size_t kMaxDevicePath = 255;

inline uint32_t chunk_count(uint64_t size) {
    return uint32_t(size / kTransferChunk + 1);
}
// Raw length of chunk `index` of a file of `size` bytes (0 past the end).
uint32_t chunk_raw_length(uint64_t size, uint32_t index);

// Packs `raw` into `out` (room for raw.size() bytes at least): deflated at level 1 when
// `compress` and the stream fits in raw.size() bytes, otherwise the raw bytes. Returns the
// payload length; `compressed` tells which. One deflater serves a whole job.
size_t pack_chunk(std::span<const uint8_t> raw, bool compress, std::span<uint8_t> out,
                  bool& compressed, link::ChunkDeflater& deflater);

// Unpacks a received payload into `out`, which must be exactly R bytes long: a compressed payload
// must be one zlib stream inflating to exactly R bytes; a raw one must be exactly R bytes.
// False on anything else (the chunk failed).
bool unpack_chunk(std::span<const uint8_t> payload, bool compressed, std::span<uint8_t> out);

// The last component of a PC path (after its last backslash or slash).
std::string_view last_component(std::string_view path);
// The device-side name of a PC file: the device folder, a backslash unless the folder already
// ends with one, and the file's last component. Empty when the result would exceed the
// device's path limit or the PC path names no file.
std::string device_path_for(std::string_view device_folder, std::string_view pc_path);

} // namespace orv::client
