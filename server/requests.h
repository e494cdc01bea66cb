// The dispatcher's rules for request payloads, free of any Windows type: how long a payload may
// be, what happens to one that is refused, and how counted texts, input batches, pastes, write
// blocks and renames are taken apart. The session thread reads the bytes; these functions decide.
// Every length here comes from the peer and is checked against a named bound before use; the
// parsers never read past the span they are given. Pure functions; any thread may call them.
#pragma once

#include "link/records.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::server {

// A refused payload of at most this many bytes is read and dropped, so the stream stays in step;
// a longer one ends the session (its bytes are never read as commands).
inline constexpr uint64_t kMaxSkipBytes = 1u << 20;
inline constexpr uint32_t kMaxBatchEvents = 65536;

enum class Refusal : uint8_t { skip, end_session };
Refusal refusal_for(uint64_t announced_bytes);

// Counted text (u32 length, then the bytes): the length is read when the buffer can hold it.
bool counted_length_fits(uint32_t length, size_t capacity);
// The text of a counted-text body, up to its first zero; nothing when that text is
// kMaxPathText bytes or longer (a path cut short would name another file).
std::optional<std::string> counted_text(std::span<const uint8_t> body);

// INPUTBATCH: the bytes of n events, or nothing when n is above kMaxBatchEvents or they do not
// fit the buffer.
std::optional<size_t> input_batch_bytes(uint32_t n, size_t capacity);
// The events of a batch body, whole 8-byte events only; events that do not decode are dropped.
std::vector<link::InputEvent> input_batch_events(std::span<const uint8_t> body);

// PASTE: n text bytes are read when they and a terminating zero fit the buffer.
bool paste_length_fits(uint32_t n, size_t capacity);
// The pasted text: the body up to its first zero.
std::string_view paste_text(std::span<const uint8_t> body);

// WRITEBLOCK: the bytes to write for a received payload, either the payload itself (P == R) or
// its inflation into `out` (exactly R bytes from one complete zlib stream). Nothing when the
// lengths are out of bounds, the CRC differs or the stream is damaged.
std::optional<std::span<const uint8_t>> write_block_data(const link::ChunkHeader& h,
                                                         std::span<const uint8_t> payload,
                                                         std::span<uint8_t> out);
// A chunk may start at most at the current end of the file: no write leaves a hole, so one
// request cannot grow a file by more than a chunk.
bool chunk_index_allowed(uint32_t index, uint64_t file_size);

// RENAME: two 256-byte paths; each must end inside its field and be non-empty.
struct RenamePaths {
    std::string from, to;
};
inline constexpr size_t kRenameBodySize = 2 * link::kDeviceNameSize;
std::optional<RenamePaths> parse_rename(std::span<const uint8_t> body);

// File handlers refuse raw device and network paths: "\\.\", "\\?\", UNC "\\server\share" (with
// either slash), "\??\", and names of legacy devices (CON, NUL, COM1, LPT1, ...) as a final part.
bool path_allowed(std::u16string_view path);

} // namespace orv::server
