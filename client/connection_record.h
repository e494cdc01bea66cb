// The connection record: the link, the device's screen and the link's counters. The viewer keeps
// one per slot, and its 384-byte little-endian layout is also the record of a proxy server's
// device list (the relay writes it, every client reads it), so encode/decode pin every offset. In
// memory the counters are atomics (the GUI thread and the session thread both add to them) and the
// link word is only the format's 32-bit view: the native socket or port handle lives beside the
// record in the slot's Link (Win32 side).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orv::client {

// Viewer link kinds, as stored in definitions and records.
enum class LinkKind : uint32_t {
    irda = 0,
    com = 1,
    usb = 2,
    activesync = 3,
    wan = 4,
    lan = 5,
    proxy = 6,
    inbound = 7,
};
constexpr uint32_t kLinkKindCount = 8;

// Kinds 1 and 2 read and write a serial port handle; every other kind a socket.
constexpr bool is_handle_kind(LinkKind k) {
    return k == LinkKind::com || k == LinkKind::usb;
}

// The link's byte and event counters; copying takes a snapshot.
struct LinkCounters {
    std::atomic<uint32_t> bytes_sent{0};
    std::atomic<uint32_t> bytes_received{0};
    std::atomic<uint32_t> key_presses{0};
    std::atomic<uint32_t> mouse_clicks{0};

    LinkCounters() = default;
    LinkCounters(const LinkCounters& o) { *this = o; }
    LinkCounters& operator=(const LinkCounters& o);
    void reset();
};

constexpr size_t kConnectionRecordSize = 384;
constexpr size_t kDeviceNameCapacity = 288;

struct ConnectionRecord {
    uint32_t bpp = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rotation = 0;
    uint32_t alt_bpp = 0; // 0: the device has no alternate screen
    uint32_t alt_width = 0;
    uint32_t alt_height = 0;
    uint32_t alt_rotation = 0;
    uint32_t device_word = 0; // kept from the device information, not used by the viewer
    LinkKind kind = LinkKind::irda;
    uint32_t port = 0;
    uint32_t attached = 0; // meaningful only in a proxy's list
    LinkCounters counters;
    uint32_t link = 0;    // the format's view of the socket or handle; 0 = none
    uint32_t address = 0; // IPv4, first octet in the lowest byte (as in_addr.s_addr here)
    char name[kDeviceNameCapacity] = {}; // empty = slot free

    std::string_view device_name() const;
    // Copies at most 255 characters and terminates; the rest of the field is zeroed.
    void set_device_name(std::string_view text);
};

// Writes the 384-byte layout into out (which must hold kConnectionRecordSize bytes).
void encode(const ConnectionRecord& r, std::span<uint8_t, kConnectionRecordSize> out);
// Reads the 384-byte layout. A kind above 7 is kept as received (callers check it); the name is
// terminated within its field whatever the bytes say.
void decode(std::span<const uint8_t, kConnectionRecordSize> in, ConnectionRecord& r);

} // namespace orv::client
