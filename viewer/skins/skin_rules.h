// Skins: the skin list and a skin's settings from SKINS.INI, the hotspot table, where the device
// screen sits inside the picture for each rotation, and which hotspot a client point falls on.
//
// A skin is a picture of the device's housing drawn around its screen, with hotspots over the
// pictured buttons. The Win32 shell reads SKINS.INI with the profile functions; these rules read
// the same text through IniText so they can be tested without Windows. The window turns its view
// clockwise (see client/view_rules.h); picture points here are in the unturned picture.
//
// Thread: pure functions over caller-owned records; the hotspot table is the program's one table
// and is filled and read on the GUI thread only.
#pragma once

#include "link/records.h"
#include "viewer/skins/ini_text.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orv::skins {

constexpr char kSkinsFile[] = "SKINS.INI";
constexpr int kMaxSkins = 32;
constexpr int kMaxHotspots = 32;
constexpr size_t kNameChars = 128;    // skin names and tips: 127 characters and the end
constexpr size_t kPictureChars = 256; // picture file names: 255 characters and the end
constexpr uint8_t kWindowsKey = 0x5B; // pressed after a hotspot key of 128 or more
// Screen offsets are read within +-kMaxSkinOffset (the largest picture side), so placing the
// screen at any rotation stays far inside int whatever the file says.
constexpr int kMaxSkinOffset = 65535;

// The skin names of section "SKINS", "skin0" on, stopping at the first missing or empty one.
std::vector<std::string> list_skins(const IniSource& ini);

// One skin's pictures and screen offsets (section "skin%d").
struct SkinSettings {
    std::string image;     // main picture, relative to the program directory; empty = none
    std::string alt_image; // picture for the alternate screen; empty = none
    int x_offset = 0, y_offset = 0;
    int alt_x_offset = 0, alt_y_offset = 0;
};
// `index` is the skin's place in the list (the window's skin number - 1).
SkinSettings read_skin_settings(const IniSource& ini, int index);

struct Hotspot {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint8_t key = 0;
};

struct HotspotTable {
    std::array<Hotspot, kMaxHotspots> spots{};
    std::array<std::array<char, kNameChars>, kMaxHotspots> tips{}; // zero-terminated
    int count = 0;

    void clear() { *this = HotspotTable(); }
    const char* tip(int i) const { return (i >= 0 && i < count) ? tips[size_t(i)].data() : ""; }
};
// Fills `table` from section "hotspots%d": entries whose key (modulo 256) is 0 are skipped and
// the next one takes their slot and tip.
void read_hotspots(const IniSource& ini, int index, HotspotTable& table);

struct Size {
    int width = 0, height = 0;
};
struct Point {
    int x = 0, y = 0;
};

// Where the device screen's top-left pixel is drawn inside the turned picture: `offset` is the
// configured offset for the picture in use, `picture` its size, `screen` the screen shown in it.
Point place_screen(Point offset, Size picture, Size screen, uint32_t rotation);

// A window's loaded skin, as far as placement and hit testing need it.
struct SkinGeometry {
    Size main_picture;
    Size alt_picture; // 0 x 0 when the skin has no alternate picture
    SkinSettings settings;
};
// The picture drawn: the alternate one in flip state when the skin has one, else the main one.
Size shown_picture(const SkinGeometry& skin, bool flip);
// The screen position for the window's state; `screen` is the screen shown (the alternate screen
// in flip state). Without an alternate picture the main picture and its offsets are used.
Point place_skin_screen(const SkinGeometry& skin, Size screen, uint32_t rotation, bool flip);

// The client size that shows the skin whole at `scale`, turned, with the toolbar above it.
Size fit_with_skin(const SkinGeometry& skin, bool flip, int scale, uint32_t rotation,
                   int toolbar_height);

struct ClientView {
    int scale = 1;         // 1 to 4 (below 1 counts as 1)
    uint32_t rotation = 0; // 0, 90, 180, 270 (anything else counts as 0)
    int toolbar_height = 0;
};
// The main picture's point under client point (x, y).
Point picture_point(const ClientView& view, Size main_picture, int x, int y);

// Query mode: the index of the first hotspot containing the client point, -1 when none.
int hotspot_at(const HotspotTable& table, const ClientView& view, Size main_picture, int x, int y);

// Press mode: every hotspot containing the point, in table order. For each, the window plays the
// click sound and sends KEYDOWN then KEYUP with the key; for keys of 128 or more it also posts
// itself a key-down of kWindowsKey, which reaches the device after these events.
struct HotspotPress {
    int count = 0;
    std::array<uint8_t, kMaxHotspots> keys{};
    int windows_key_posts = 0;
};
HotspotPress press_hotspots(const HotspotTable& table, const ClientView& view, Size main_picture,
                            int x, int y);

// The key events a press sends, in order: KEYDOWN then KEYUP per key, repeat byte 0.
std::vector<link::InputEvent> press_events(const HotspotPress& press);

} // namespace orv::skins
