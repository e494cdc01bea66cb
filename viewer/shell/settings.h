// The viewer's program-wide settings and its stored connection definitions, as plain records.
//
// Both live in the registry (the Win32 side reads and writes the values); this file owns what the
// values mean: their defaults, the checks applied when they are loaded, the 136-byte stored form
// of a definition and the order in which a save writes them. Loading never passes a value on that
// would harm a later step: refresh rates outside 1 to 18 and scales outside 1 to 4 are held to
// their range, and a `ConnData` whose size disagrees with `ConnTypes` is refused as a whole (no
// definitions) rather than read past its end or half-filled. Portable; any thread may call these,
// the records themselves belong to the GUI thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orv::shell {

constexpr size_t kDefinitionSize = 136;
constexpr size_t kMaxDefinitions = 256;
constexpr size_t kDefinitionNameCapacity = 64; // 63 characters and the terminator
constexpr size_t kScriptDirCapacity = 256;     // 255 characters and the terminator
constexpr uint32_t kMaxSkinNumber = 99;

// One stored connection (the `ConnData` array holds them in list order).
struct ConnectionDefinition {
    uint32_t kind = 4;         // viewer link kind 0 to 7
    uint32_t port = 0;         // COM/USB/proxy/listening port, by kind
    uint32_t skin = 0;         // 0 = none
    uint32_t scale = 1;        // 1 to 4
    uint32_t address = 0;      // IPv4, first octet most significant
    uint32_t low_colour = 0;   // 16-colour mode of the window
    uint32_t queue_events = 0; // stored only: queueing follows the program-wide setting
    uint32_t show_cursor = 1;  // cursor in AVI recordings
    uint32_t auto_connect = 0; // connect at start-up
    uint32_t open_maximized = 0;
    uint32_t refresh = 10;         // frames per second, 1 to 18
    uint32_t recording_method = 0; // 0 script events, 1 AVI video
    uint32_t capture_target = 0;   // 0 file, 1 clipboard, 2 one click
    uint32_t image_format = 0;     // 0 BMP, 1 BMP24, 2 GIF, 3 JPEG
    uint32_t background = 0;       // COLORREF 0x00BBGGRR
    // Where its device window was last, screen pixels of its top-left corner (kept in the
    // record's spare bytes: x, y, then 1 when a place is known).
    bool placed = false;
    int32_t place_x = 0, place_y = 0;
    std::string name; // at most 63 characters

    bool operator==(const ConnectionDefinition&) const = default;
};

// Writes the 136-byte stored form (spare bytes zero unless a place is known, name cut to 63
// characters and padded).
void encode(const ConnectionDefinition& d, std::span<uint8_t, kDefinitionSize> out);
// Reads the stored form and holds scale (1..4) and refresh (1..18) to their ranges; the name ends
// at its first zero or after 63 characters whatever the bytes say.
ConnectionDefinition decode_definition(std::span<const uint8_t, kDefinitionSize> in);

// The IPv4 address of a definition (first octet most significant) as in_addr.s_addr holds it
// (first octet in the lowest byte), and back.
constexpr uint32_t to_network_order(uint32_t a) {
    return (a >> 24) | ((a >> 8) & 0xFF00) | ((a << 8) & 0xFF0000) | (a << 24);
}

struct Settings {
    std::vector<ConnectionDefinition> definitions; // at most 256, list order
    uint32_t inbound_port = 1901;
    uint32_t com_port = 1;
    uint32_t accept_inbound = 1;
    uint32_t show_mouse = 1;
    uint32_t hide_password = 0;
    uint32_t recording_method = 0;
    uint32_t refresh = 10;
    uint32_t scale = 1;
    uint32_t ip_address = 0;
    uint32_t skin = 0;
    uint32_t current_skin = 0;
    uint32_t capture = 0;
    uint32_t click_format = 0;
    uint32_t colour_mode = 0;
    uint32_t queue_events = 0;
    std::string script_dir; // default: program directory + "RECORDED_DATA"

    bool operator==(const Settings&) const = default;
};

// The defaults of a program whose directory (with its trailing backslash) is `program_dir`.
Settings default_settings(std::string_view program_dir);

// Where load_settings reads the stored values from (the registry on Windows, a map in tests).
// Each returns nullopt when the value is missing or of another type.
class SettingsSource {
  public:
    virtual ~SettingsSource() = default;
    virtual std::optional<uint32_t> dword(const char* name) const = 0;
    virtual std::optional<std::vector<uint8_t>> binary(const char* name) const = 0;
    virtual std::optional<std::string> text(const char* name) const = 0;
};

// Defaults, then every stored value with its check. A missing value keeps its default.
Settings load_settings(const SettingsSource& source, std::string_view program_dir);

// One value as a save writes it.
struct StoredValue {
    enum class Type { dword, binary, text } type = Type::dword;
    const char* name = "";
    uint32_t number = 0;
    std::vector<uint8_t> bytes; // binary: the definitions; text: characters and the terminator
};
// Every value, in the order a save writes them.
std::vector<StoredValue> stored_values(const Settings& s);

// Range rules shared by load and the dialogs.
uint32_t clamp_refresh(uint32_t fps);
uint32_t clamp_scale(uint32_t scale);

} // namespace orv::shell
