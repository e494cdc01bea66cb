// Requests the viewer sends that carry more than a command packet, with one encoder each over
// byte spans, beside the reply decoders of records.h. Encoders write into a caller's buffer and
// return the bytes written, 0 when the buffer is too small. Pure functions; any thread may call.
#pragma once

#include "link/packet.h"
#include "link/records.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::link {

// RENAME: the packet, then the old and the new name as fixed texts of 256 bytes each.
inline constexpr size_t kRenameRequestSize = kPacketSize + 2 * kDeviceNameSize;
size_t encode_rename_request(std::string_view old_name, std::string_view new_name,
                             std::span<uint8_t> out);

// LOGIN: the packet, then the password as a fixed text of 32 bytes (at most 31 characters).
inline constexpr size_t kLoginRequestSize = kPacketSize + kPasswordSize;
// A refused LOGIN is answered late, the delay growing with each failure in a row up to this cap:
// a client waits this long for the answer on top of its usual silence limit.
inline constexpr uint32_t kLoginDelayCapMs = 60000;
size_t encode_login_request(std::string_view password, std::span<uint8_t> out);

// A request naming one text (GETDIR, DELETEFILE and the other path requests): the packet, then
// the text as a counted text. Texts longer than 255 characters are cut there, as the device's
// path buffers are 256 bytes; the text ends at its first zero.
inline constexpr size_t kMaxTextRequestSize = kPacketSize + 4 + kMaxPathText;
size_t text_request_size(std::string_view text);
size_t encode_text_request(uint8_t code, std::string_view text, std::span<uint8_t> out);

// ACTIVATE, KILLPROCESS and CLOSEFILE: the packet and one u32 word (a window, a process id, a
// file handle).
inline constexpr size_t kWordRequestSize = kPacketSize + 4;
std::array<uint8_t, kWordRequestSize> word_request(uint8_t code, uint32_t word);

// PASTE: the packet, the text's length as a u32, then its bytes without a zero. The device holds
// at most paste_limit() bytes of text (its output buffer less the zero it adds); senders check
// that before encoding.
size_t paste_request_size(std::string_view text);
size_t paste_limit(const DeviceInfoBlock& info);
size_t encode_paste_request(std::string_view text, std::span<uint8_t> out);

// INPUTBATCH: the packet, a u32 count and that many 8-byte InputEvent records. The viewer
// assembles it in a 1024-byte buffer, so one batch carries at most 127 events.
inline constexpr size_t kBatchBufferSize = 1024;
inline constexpr size_t kMaxBatchEvents = (kBatchBufferSize - 8) / kInputEventSize;
// Writes the batch of the first min(127, events / 8, room) whole events of `events` (raw 8-byte
// records in queue order); `taken` receives how many it carries.
size_t encode_input_batch(std::span<const uint8_t> events, std::span<uint8_t> out, size_t& taken);

// The head of a GETDIR reply, read before its body: the listing (head, records and names) fits a
// receive buffer of `capacity` bytes. The products cannot overflow.
bool dir_listing_fits(const DirListingHead& head, size_t capacity);
// The 8-byte head as received, without the bounds of decode_dir_head (the receive buffer bounds
// it); false only when fewer than 8 bytes are given.
bool read_dir_head(std::span<const uint8_t> in, DirListingHead& head);

} // namespace orv::link
