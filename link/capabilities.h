// What a device of ours can do beyond the command catalogue, asked for without disturbing a device
// that follows the catalogue alone.
//
// The client sends CAPABILITIES (0x5A, a code the catalogue reads and ignores without a reply)
// followed by a PING. A device that knows the code answers with a capability record before the
// PING's ACK; one that does not answers the ACK alone. So the client reads four bytes: an ACK
// packet means "the catalogue only", the record's marker means a record follows, and its ACK comes
// after it. Nothing waits on a time-out, and nothing changes for an old device.
//
// The record: the marker "ORVC", a u32 body length (at most kMaxCapabilityBody), then the body:
// u32 version, u32 flags. Later versions may make the body longer; a reader takes the fields it
// knows and skips the rest. Clients ask once a session may use every command (after LOGIN on a
// device that requires a password: before it, the device's gate ends the session).
#pragma once

#include "link/commands.h"
#include "link/packet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace orv::link {

inline constexpr uint8_t kCapabilities = kNoAction5A;
inline constexpr std::array<uint8_t, 4> kCapabilityMarker = {'O', 'R', 'V', 'C'};
inline constexpr size_t kCapabilityHeadSize = 8;  // marker, body length
inline constexpr size_t kCapabilityBodySize = 8;  // version, flags
inline constexpr size_t kMaxCapabilityBody = 256; // room for later fields, never more
inline constexpr uint32_t kCapabilityVersion = 1;

// Flags of the record.
// NEWFOLDER (0x7C) takes a counted path and answers a StatusWord (the catalogue gives the code no
// payload and no action, so it is sent only to a device that shows this flag).
inline constexpr uint32_t kCapNewFolderPath = 1u << 0;
// The device sends tile frames (link/tile_frames.h) to a client that chooses them with
// FRAMECODING.
inline constexpr uint32_t kCapTileFrames = 1u << 1;

// FRAMECODING (0x76, a code the catalogue reads without an action; sent only to a device that
// shows kCapTileFrames): u32 coding. The device answers a StatusWord: ACK when every frame of the
// rest of the session comes in that coding, NAK (and no change) for a coding it does not know.
// A new session, or a client that never sends it, gets the catalogue's frames.
inline constexpr uint8_t kFrameCoding = kGetProcesses;
inline constexpr uint32_t kCodingCatalogue = 0;
inline constexpr uint32_t kCodingTiles = 1;

struct LinkCapabilities {
    uint32_t version = 0; // 0: the device answered with the ACK alone
    uint32_t flags = 0;
    bool has(uint32_t flag) const { return (flags & flag) == flag; }
};

// The client's question: CAPABILITIES, then PING.
inline constexpr std::array<uint8_t, 2 * kPacketSize> capability_query() {
    return {kCapabilities, kPacketMark, kCapabilities, kPacketEnd,
            kPing,         kPacketMark, kPing,         kPacketEnd};
}

// The device's record (head and body) into `out`; its length, 0 when `out` is too small.
size_t encode(const LinkCapabilities& v, std::span<uint8_t> out);

// What the first four bytes of the answer are.
enum class CapabilityAnswer { ack, record, other };
CapabilityAnswer classify_capability_answer(std::span<const uint8_t, 4> first);

// The body length of a record whose marker came first (`length` is the u32 after it); nothing
// when it is shorter than the known fields or longer than kMaxCapabilityBody.
std::optional<size_t> capability_body_length(std::span<const uint8_t, 4> length);

// The fields of a body of capability_body_length() bytes.
LinkCapabilities decode_capability_body(std::span<const uint8_t> body);

} // namespace orv::link
