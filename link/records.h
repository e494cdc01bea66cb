// Every record that crosses the link, with one encoder and one decoder each over byte spans.
//
// In memory the records have natural types (std::string for texts, bool for the password
// marker); on the link they are little-endian with fixed offsets. Encoders write into a caller's
// buffer and return the bytes written, 0 when the buffer is too small. Decoders take the received
// bytes, check every length against its named bound and return false on anything they cannot
// accept; they never read outside the span and never allocate more than the bytes received
// justify. Texts are 8-bit ANSI: a fixed text of n bytes is zero-terminated and zero-padded (at
// most n - 1 characters); a counted text is a u32 length that counts its terminating zero.
// Pure functions; any thread may call them.
#pragma once

#include "link/bytes.h"
#include "link/link_facts.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::link {

// Named bounds of lengths that come from outside.
inline constexpr uint32_t kMaxPathText = 256;     // counted texts naming files and programs
inline constexpr uint32_t kMaxNamesBlock = 65536; // DirectoryListing names block
inline constexpr uint32_t kMaxDirEntries = kMaxNamesBlock; // every entry has a name byte at least
inline constexpr uint32_t kMaxPrograms = 256;              // GETPROGRAMS reply
inline constexpr uint32_t kChunkSize = 32768;       // file transfer chunk (raw and payload length)
inline constexpr uint32_t kMaxPaletteEntries = 256; // 2^bpp for bpp <= 8

// ---- texts ----
inline constexpr size_t kDeviceNameSize = 256; // DeviceInfoBlock name, RENAME paths, SETNAME
inline constexpr size_t kPasswordSize = 32;    // LOGIN text and the password marker
inline constexpr size_t kDiscoveryNameSize = 252;
inline constexpr size_t kProgramTextSize = 124;

// Writes s as a fixed text of `width` bytes: at most width - 1 characters (cut at the first
// zero), then zeros.
void put_fixed_text(ByteWriter& w, std::string_view s, size_t width);
// Reads a fixed text of `width` bytes: the characters before the first zero, at most width - 1.
std::string get_fixed_text(ByteReader& r, size_t width);
// Writes a counted text: u32 (length + 1), the characters, a zero. Fails the writer when the
// text (with its zero) exceeds max_length.
void put_counted_text(ByteWriter& w, std::string_view s, uint32_t max_length = kMaxPathText);
// Reads a counted text whose length must not exceed max_length (too_long otherwise); the text
// ends at its first zero. A length of 0 gives an empty text.
std::string get_counted_text(ByteReader& r, uint32_t max_length = kMaxPathText);
// The text of a counted text's body already read into memory (the bytes before the first zero).
std::string text_before_zero(std::span<const uint8_t> body);

// ---- StatusWord ----
inline constexpr size_t kStatusWordSize = 4;

// ---- DeviceInfoBlock (reply to GETDEVINFO) ----
inline constexpr size_t kDeviceInfoBlockSize = 332;
inline constexpr uint32_t kDeviceInfoVersion = 0x400;

struct DeviceInfoBlock {
    uint32_t bpp = 0;
    uint32_t width = 0; // as the user sees the screen (swapped for rotated 2- and 4-bit screens)
    uint32_t height = 0;
    uint32_t orientation = 0; // 0, 90 or 270
    uint32_t alt_bpp = 2;
    uint32_t alt_width = kAlternateWidth;
    uint32_t alt_height = kAlternateHeight;
    uint32_t alt_orientation = 0;
    uint32_t version = kDeviceInfoVersion;
    uint32_t fixed_address = 0; // 1 when the frame buffer is read at a fixed hardware address
    uint32_t tag = 0;
    std::string name;
    bool password_required = false; // the marker: "*" or empty; never the password itself
};

size_t encode(const DeviceInfoBlock& v, std::span<uint8_t> out);
bool decode(std::span<const uint8_t> in, DeviceInfoBlock& v);

// ---- palette reply (to GETPALETTE) ----
inline constexpr uint32_t kPaletteChangedMarker = 0x12345678;

struct PaletteEntry {
    uint8_t red = 0, green = 0, blue = 0, unused = 0;
    bool operator==(const PaletteEntry&) const = default;
};

// Entries a palette of this depth carries: 2^bpp for 1, 2, 4 and 8 bits, else 0.
uint32_t palette_entry_count(uint32_t bpp);
// The marker 0 alone (entries empty: unchanged) or the changed marker and the entries.
size_t encode_palette_reply(std::span<const PaletteEntry> entries, std::span<uint8_t> out);
// The entries that follow a changed marker, for a palette of depth bpp (in holds those bytes).
bool decode_palette_entries(std::span<const uint8_t> in, uint32_t bpp,
                            std::vector<PaletteEntry>& entries);

// ---- SysInfoReply (reply to SYSINFO) ----
inline constexpr size_t kSysInfoReplySize = 48;

struct SysInfoReply {
    uint32_t os_major = 0, os_minor = 0, os_build = 0;
    uint32_t total_physical = 0, available_physical = 0;
    uint32_t store_page_size = 0, store_pages = 0;
    uint32_t object_store_size = 0, object_store_free = 0;
    uint32_t processor_type = 0;
    uint8_t main_battery = 255, backup_battery = 255; // 255: no reading
    uint8_t charging = 0;
    uint8_t processors = 0;
    uint8_t memory_load = 0;
    // Byte 45: the system family the server runs on, as its version information names it
    // (kPlatformCe, kPlatformNt). Servers that leave the byte unused send 0: a CE device.
    uint8_t platform = 0;
};
inline constexpr uint8_t kPlatformNt = 2;
inline constexpr uint8_t kPlatformCe = 3;
// A memory figure of the record saturates at this value: the real one does not fit 32 bits.
inline constexpr uint32_t kSaturatedFigure = 0xFFFFFFFF;

size_t encode(const SysInfoReply& v, std::span<uint8_t> out);
bool decode(std::span<const uint8_t> in, SysInfoReply& v);

// ---- DirectoryListing (reply to GETDIR) ----
inline constexpr size_t kDirListingHeadSize = 8;
inline constexpr size_t kDirRecordSize = 20;
inline constexpr uint32_t kAttributeDirectory = 0x10;

struct DirEntry {
    uint32_t attributes = 0;
    uint32_t size = 0;                                // low 32 bits
    uint32_t write_time_low = 0, write_time_high = 0; // FILETIME
    std::string name;
};

struct DirListingHead {
    uint32_t count = 0;      // n
    uint32_t names_size = 0; // S
    // Bytes that follow the 8-byte head: 20 * n + S.
    size_t body_size() const { return size_t(count) * kDirRecordSize + names_size; }
};

// Lays out a listing in a caller's output buffer as entries are added. An entry that would take
// the names block past kMaxNamesBlock or the whole listing past the buffer is refused, and so is
// every entry after it: the listing is cut cleanly after the last whole entry.
class DirListingBuilder {
  public:
    explicit DirListingBuilder(size_t capacity) : capacity_(capacity) {}
    // False when the entry does not fit (the listing is then complete).
    bool add(const DirEntry& e);
    uint32_t count() const { return uint32_t(records_.size()); }
    bool cut() const { return cut_; }
    // Total bytes of the finished listing: 8 + 20 * n + S.
    size_t size() const {
        return kDirListingHeadSize + records_.size() * kDirRecordSize + names_.size();
    }
    // Writes the listing; returns size(), or 0 when out is smaller than size().
    size_t finish(std::span<uint8_t> out) const;

  private:
    struct Record {
        uint32_t attributes, size, name_offset, time_low, time_high;
    };
    size_t capacity_;
    std::vector<Record> records_;
    std::vector<uint8_t> names_;
    bool cut_ = false;
};

// Checks the 8-byte head before the body is read: n and S within bounds and n <= S (each entry
// names itself with one byte at least).
bool decode_dir_head(std::span<const uint8_t> in, DirListingHead& head);
// Decodes a whole listing (head and body). Every name offset must lie inside the names block,
// every name must end with a zero inside it, and the names with their zeros must not add up to
// more than the block.
bool decode_dir_listing(std::span<const uint8_t> in, std::vector<DirEntry>& entries);

// ---- ProgramRecord (GETPROGRAMS reply: u32 n, n records) ----
inline constexpr size_t kProgramRecordSize = 256;

struct ProgramRecord {
    uint32_t process_id = 0;
    uint32_t window = 0; // a visible titled top-level window of the process, 0 when none
    std::string exe_name;
    std::string window_title;
};

size_t encode(const ProgramRecord& v, std::span<uint8_t> out);
bool decode(std::span<const uint8_t> in, ProgramRecord& v);
// The whole reply: count, then the records (at most kMaxPrograms).
size_t encode_program_list(std::span<const ProgramRecord> programs, std::span<uint8_t> out);
bool decode_program_list(std::span<const uint8_t> in, std::vector<ProgramRecord>& programs);

// ---- ChunkHeader (READBLOCK / WRITEBLOCK) ----
inline constexpr size_t kChunkHeaderSize = 32;
inline constexpr size_t kChunkHeaderTailSize = 28; // bytes 4 to 31, what follows the packet
inline constexpr uint32_t kChunkCompressed = 1;    // flags bit 0: the payload is a zlib stream

struct ChunkHeader {
    uint8_t code = 0; // packet code at bytes 0..3 (READBLOCK, WRITEBLOCK); 0: four zero bytes
    uint32_t handle = 0;
    uint32_t index = 0;
    uint32_t payload_length = 0; // P
    uint32_t raw_length = 0;     // R
    uint32_t crc = 0;            // CRC-32 of the P payload bytes
    uint32_t flags = 0;
    uint32_t value = 0; // offset 28: not used in requests, echoed in the reply
};

size_t encode(const ChunkHeader& v, std::span<uint8_t> out);
// Decodes 32 bytes; code is the packet's code, 0 when bytes 0..3 are not a packet.
bool decode(std::span<const uint8_t> in, ChunkHeader& v);
// Decodes bytes 4 to 31 only (the device reads them after the packet); code is left as it is.
bool decode_chunk_tail(std::span<const uint8_t> in, ChunkHeader& v);
// P and R within one chunk, and P == R for an uncompressed payload.
bool chunk_lengths_valid(const ChunkHeader& v);

// ---- InputEvent ----
inline constexpr size_t kInputEventSize = 8;

struct InputEvent {
    uint8_t code = 0;
    std::array<uint8_t, 4> data{};

    // Mouse codes: x and y in device pixels, negative ones in 16-bit two's complement.
    static InputEvent mouse(uint8_t code, int x, int y);
    // Key codes: virtual-key code and the low byte of the repeat count.
    static InputEvent key(uint8_t code, uint8_t vk, uint8_t repeat = 1);
    uint16_t x() const { return get_u16(data.data()); }
    uint16_t y() const { return get_u16(data.data() + 2); }
    uint8_t vk() const { return data[0]; }
    uint8_t repeat() const { return data[1]; }
    bool operator==(const InputEvent&) const = default;
};

size_t encode(const InputEvent& v, std::span<uint8_t> out);
// The event's 8 bytes as they go on the link.
std::array<uint8_t, kInputEventSize> encode(const InputEvent& v);
// False when bytes 0..3 are not a packet of an input code (0x54 to 0x60).
bool decode(std::span<const uint8_t> in, InputEvent& v);

// ---- discovery (UDP port 1903) ----
inline constexpr uint16_t kDiscoveryPort = 1903;
inline constexpr size_t kDiscoveryRequestSize = 4;
inline constexpr size_t kDiscoveryReplySize = 288;
inline constexpr uint8_t kDiscoveryMark = 'U';

inline constexpr std::array<uint8_t, kDiscoveryRequestSize> discovery_request() {
    return {kDiscoveryMark, 0, 0, 0};
}
// A datagram the device answers: exactly 4 bytes beginning with 'U'.
bool is_discovery_request(std::span<const uint8_t> datagram);

struct DiscoveryReply {
    std::array<uint8_t, kDiscoveryRequestSize> request = discovery_request();
    std::string name;
    bool password_required = false;
};

size_t encode(const DiscoveryReply& v, std::span<uint8_t> out);
// False unless the datagram is exactly 288 bytes and begins with 'U'.
bool decode(std::span<const uint8_t> in, DiscoveryReply& v);

} // namespace orv::link
