// The device server's settings record and the rules for reading it, free of any Windows type.
//
// The registry shell (settings_win.cpp) fetches each value's raw bytes and hands them to the
// decoders here, so the reading rules (a value too long for its reading buffer or missing keeps
// its default; values are taken whatever their stored type) are tested natively. Texts are UTF-16
// as the program holds them. The record is plain memory shared by the server's threads: the GUI
// thread writes it (Configure, Disconnect), the others only read single words of it.
#pragma once

#include "server/password.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace orv::server {

// Link kinds of the device server (CommType), 0 to 5.
enum CommType : uint32_t {
    kCommIrda = 0,
    kCommSerial = 1,
    kCommLan = 2,
    kCommWan = 3,
    kCommActiveSync = 4,
    kCommUsb = 5,
};
inline constexpr uint32_t kCommTypeCount = 6;

inline constexpr bool is_socket_kind(uint32_t comm) {
    return comm != kCommSerial && comm != kCommUsb;
}
inline constexpr bool is_network_kind(uint32_t comm) {
    return comm == kCommLan || comm == kCommWan || comm == kCommActiveSync;
}

// Bits of the "Prefs" value.
inline constexpr uint32_t kPrefRequirePassword = 2;
inline constexpr uint32_t kPrefConnectToClient = 4;
inline constexpr uint32_t kPrefWatchdog = 8;

// Reading buffers, in bytes, of the text values. The address texts are read with buffers as large
// as the Configure dialog lets them be typed (31 characters), so an address typed there comes back
// whole after a restart.
inline constexpr size_t kAddressTextBytes = 64;
inline constexpr size_t kShortTextBytes = 32; // "Freq", "Port1", "Port2": 15 characters, as typed
inline constexpr size_t kLegacyPasswordBytes = 32;
inline constexpr size_t kDeviceNameBytes = 512;
inline constexpr size_t kIdentNameBytes = 128;
inline constexpr size_t kPathTextBytes = 520; // the program paths of the watchdog pair

// "IdleLimit": seconds without a valid packet after which a socket session ends (serial links
// keep their own 5.5 s rule). Missing or 0 gives the default; shorter values are raised to the
// minimum so that a viewer between two frames is never cut off.
inline constexpr uint32_t kDefaultIdleLimitSeconds = 120;
inline constexpr uint32_t kMinIdleLimitSeconds = 5;
uint32_t effective_idle_limit(uint32_t stored_seconds);

inline constexpr char16_t kDefaultWatchdogPath[] = u"\\CompactFlash\\ORV\\orv_watch.exe";
inline constexpr char16_t kDefaultServerPath[] = u"\\CompactFlash\\ORV\\orv_serve.exe";

struct ServerSettings {
    uint32_t com_port = 1;
    uint32_t comm_type = kCommActiveSync;
    bool require_password = false;
    bool connect_to_client = false;
    bool watchdog = false;
    std::u16string client_ip, client_ip2, freq, port1, port2;
    // The password only as salt and digest; no value = no password set. `digest_dirty` means the
    // digest in memory is newer than the registry (set in the dialog or converted from a plain
    // "Password" value) and must be written, and the plain value deleted, at the next save.
    std::optional<PasswordDigest> password;
    bool digest_dirty = false;
    // Where the monitor finds orv_watch.exe: "WatchdogPath", the device's fixed path by default.
    std::u16string watchdog_path = kDefaultWatchdogPath;
    uint32_t idle_limit_seconds = kDefaultIdleLimitSeconds;

    uint32_t prefs() const {
        return (require_password ? kPrefRequirePassword : 0) |
               (connect_to_client ? kPrefConnectToClient : 0) | (watchdog ? kPrefWatchdog : 0);
    }
    void set_prefs(uint32_t v) {
        require_password = (v & kPrefRequirePassword) != 0;
        connect_to_client = (v & kPrefConnectToClient) != 0;
        watchdog = (v & kPrefWatchdog) != 0;
    }
    // A session on this link must log in: network kind and switch on. With the switch on and
    // no valid digest the gate stays shut: every LOGIN is refused (see password_missing).
    bool password_required() const { return is_network_kind(comm_type) && require_password; }
    bool password_missing() const { return password_required() && !password.has_value(); }
};

// A DWORD value read with a 4-byte buffer: exactly the stored bytes when there are at most 4 of
// them (missing high bytes are 0), nothing when there are more (the read would not fit).
std::optional<uint32_t> decode_dword_value(std::span<const uint8_t> raw);
// A text value read with a buffer of `buffer_bytes`: UTF-16 little-endian, up to the first zero
// character; nothing when the stored bytes do not fit the buffer.
std::optional<std::u16string> decode_text_value(std::span<const uint8_t> raw, size_t buffer_bytes);

// A decimal text as the dial-out and the retry cycle read it: leading blanks, then digits; a text
// that does not start with a digit gives 0; values saturate at 0xFFFFFFFF.
uint32_t parse_decimal(std::u16string_view text);
// A dotted IPv4 address "a.b.c.d" (each part 0..255) into its four bytes in network order.
std::optional<uint32_t> parse_ipv4(std::u16string_view text);

// The device name at start-up: "DeviceName", else the identity's "Name", else "No Name".
std::u16string choose_device_name(const std::optional<std::u16string>& device_name,
                                  const std::optional<std::u16string>& ident_name);

} // namespace orv::server
