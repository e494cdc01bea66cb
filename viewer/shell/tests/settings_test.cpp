// Settings defaults and load checks, and the stored form of connection definitions.
#include <gtest/gtest.h>

#include <map>

#include "viewer/shell/settings.h"

using namespace orv::shell;

namespace {

// Reads four bytes, lowest first, independently of the encoder, so the layout is checked against
// fixed offsets and not only by a round trip.
uint32_t word_at(const uint8_t* b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 |
           uint32_t(b[off + 3]) << 24;
}

// A registry stand-in: named values of the three types.
struct MapSource : SettingsSource {
    std::map<std::string, uint32_t> words;
    std::map<std::string, std::vector<uint8_t>> blobs;
    std::map<std::string, std::string> texts;
    // An absent value comes back as nullopt, distinct from a stored 0. The loader needs that
    // difference to choose between a default and a range check.
    std::optional<uint32_t> dword(const char* n) const override {
        auto it = words.find(n);
        return it == words.end() ? std::nullopt : std::optional<uint32_t>(it->second);
    }
    std::optional<std::vector<uint8_t>> binary(const char* n) const override {
        auto it = blobs.find(n);
        return it == blobs.end() ? std::nullopt : std::optional<std::vector<uint8_t>>(it->second);
    }
    std::optional<std::string> text(const char* n) const override {
        auto it = texts.find(n);
        return it == texts.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    // What a save would leave in the registry.
    void store(const Settings& s) {
        // Binary values are kept byte for byte, while texts lose their last byte, the terminator,
        // as text() returns the bare string. A text value must therefore hold at least one byte,
        // or end() - 1 would lie before begin().
        for (const StoredValue& v : stored_values(s)) {
            if (v.type == StoredValue::Type::dword)
                words[v.name] = v.number;
            else if (v.type == StoredValue::Type::binary)
                blobs[v.name] = v.bytes;
            else
                texts[v.name] = std::string(v.bytes.begin(), v.bytes.end() - 1);
        }
    }
};

// Varies kind, port, scale, refresh and name with i and keeps scale within 1 to 4 and refresh
// within 1 to 18. Values outside those ranges would be changed on decoding and break the
// round-trip comparisons. For i = 5: port 1005, scale 1 + 5 % 4 = 2, refresh 1 + 5 % 18 = 6.
ConnectionDefinition sample(int i) {
    ConnectionDefinition d;
    d.kind = uint32_t(i % 8), d.port = 1000u + uint32_t(i), d.skin = 2,
    d.scale = uint32_t(1 + i % 4);
    d.address = 0x7F000001, d.low_colour = 1, d.queue_events = 1, d.show_cursor = 0;
    d.auto_connect = 1, d.open_maximized = 1, d.refresh = uint32_t(1 + i % 18);
    d.recording_method = 1, d.capture_target = 2, d.image_format = 3, d.background = 0x00112233;
    d.name = "Panel " + std::to_string(i);
    return d;
}

} // namespace

// Pins the stored layout: 32-bit words up to offset 71, then the name from 72 to 135. Records
// already saved depend on these offsets, so a moved field would misread them even if encode and
// decode still agreed with each other.
TEST(ConnectionDefinition, EveryFieldAtItsStoredOffset) {
    ConnectionDefinition d = sample(5);
    std::array<uint8_t, kDefinitionSize> b;
    // The filler makes a skipped byte visible: the words at 60, 64 and 68 must read 0 for an
    // unplaced window, which holds only if encode writes them.
    b.fill(0xEE);
    encode(d, b);
    const std::pair<size_t, uint32_t> golden[] = {
        {0, 5},  {4, 1005}, {8, 2},           {12, 2}, {16, 0x7F000001}, {20, 1},
        {24, 1}, {28, 0},   {32, 1},          {36, 1}, {40, 6},          {44, 1},
        {48, 2}, {52, 3},   {56, 0x00112233}, {60, 0}, {64, 0},          {68, 0}};
    for (auto [off, v] : golden)
        EXPECT_EQ(word_at(b.data(), off), v) << "offset " << off;
    EXPECT_EQ(b[16], 0x01) << "address: first octet most significant";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 72)), "Panel 5");
    EXPECT_EQ(b[135], 0);
    EXPECT_EQ(decode_definition(b), d);
    // A window's last place goes into the spare bytes, negative corners (a monitor on the left)
    // included; only the marker 1 makes them a place.
    d.placed = true, d.place_x = -1200, d.place_y = 35;
    // -1200 is stored as its two's complement, 0xFFFFFB50, and must come back negative for the
    // comparison with d to hold.
    encode(d, b);
    EXPECT_EQ(word_at(b.data(), 60), uint32_t(-1200));
    EXPECT_EQ(word_at(b.data(), 64), 35u);
    EXPECT_EQ(word_at(b.data(), 68), 1u);
    EXPECT_EQ(decode_definition(b), d);
    // The corner words are still intact here; changing the marker alone is enough to make the
    // record count as unplaced.
    b[68] = 2;
    EXPECT_FALSE(decode_definition(b).placed);
}

// A name field of 64 bytes holds at most 63 characters and a terminator. Encoding cuts to that
// length, and decoding enforces the same limit on a record that has no terminator.
TEST(ConnectionDefinition, LongNamesAreCutAndDamagedFieldsHeldToTheirRange) {
    ConnectionDefinition d;
    d.name = std::string(100, 'n');
    std::array<uint8_t, kDefinitionSize> b;
    encode(d, b);
    EXPECT_EQ(b[72 + 62], 'n');
    EXPECT_EQ(b[72 + 63], 0);
    // A stored record without terminator, scale 0 and refresh 99.
    std::fill(b.begin() + 72, b.end(), 'x');
    // Scale is at offset 12 and refresh at 40. Both are held to the nearest limit instead of being
    // reset: scale 0 becomes 1 and 9 becomes 4, refresh 99 becomes 18 and 0 becomes 1.
    b[12] = 0, b[40] = 99;
    ConnectionDefinition back = decode_definition(b);
    EXPECT_EQ(back.name.size(), 63u);
    EXPECT_EQ(back.scale, 1u);
    EXPECT_EQ(back.refresh, 18u);
    b[12] = 9, b[40] = 0;
    back = decode_definition(b);
    EXPECT_EQ(back.scale, 4u);
    EXPECT_EQ(back.refresh, 1u);
}

// With no values at all, each setting must fall back by itself. The script folder is derived from
// the directory passed in, which already ends in a backslash here.
TEST(Settings, EmptyRegistryGivesTheDefaults) {
    MapSource none;
    Settings s = load_settings(none, "C:\\orv\\");
    EXPECT_TRUE(s.definitions.empty());
    EXPECT_EQ(s.refresh, 10u);
    EXPECT_EQ(s.scale, 1u);
    EXPECT_EQ(s.show_mouse, 1u);
    EXPECT_EQ(s.inbound_port, 1901u);
    EXPECT_EQ(s.accept_inbound, 1u);
    EXPECT_EQ(s.com_port, 1u);
    EXPECT_EQ(s.script_dir, "C:\\orv\\RECORDED_DATA");
}

// Goes through stored_values() and load_settings() with the largest set exercised here: 256
// records of 136 bytes, 34816 in all.
TEST(Settings, SaveAndLoadGiveTheSameSetWith256Definitions) {
    Settings s = default_settings("C:\\orv\\");
    for (int i = 0; i < 256; ++i)
        s.definitions.push_back(sample(i));
    // These differ from the values an empty registry gives for refresh and scale, so a value lost
    // on the way is noticed, and they stay in range, so loading leaves them alone.
    s.refresh = 17, s.scale = 3, s.capture = 1, s.click_format = 2, s.current_skin = 5, s.skin = 1;
    s.queue_events = 1, s.hide_password = 1, s.script_dir = "D:\\scripts";
    MapSource reg;
    reg.store(s);
    EXPECT_EQ(reg.words["ConnTypes"], 256u);
    EXPECT_EQ(reg.blobs["ConnData"].size(), 256u * 136u);
    EXPECT_EQ(load_settings(reg, "C:\\orv\\"), s);
}

// Comparing whole vectors catches a missing, an extra and a reordered value alike. A new setting
// has to be added to this list at its place in the save order.
TEST(Settings, SaveWritesEveryValueInOrder) {
    std::vector<std::string> names;
    for (const StoredValue& v : stored_values(default_settings("C:\\")))
        names.push_back(v.name);
    const std::vector<std::string> want = {
        "ConnTypes", "ConnData",     "ComPort",          "InboundPort", "AcceptInbound",
        "ShowMouse", "HidePassword", "Recording_Method", "IPAddress",   "Refresh",
        "Scale",     "Skin",         "CurrentSkin",      "Capture",     "ClickFormat",
        "ColorMode", "QueueEvents",  "ScriptDir"};
    EXPECT_EQ(names, want);
}

// Out-of-range stored values: each replaced or held as the load rules say.
TEST(Settings, OutOfRangeValuesAreReplacedAtLoad) {
    // The member pointer lets one loop check different fields. Two rules appear: Refresh and Scale
    // move to the nearest limit (40 to 18, 7 to 4), while the others are replaced outright, such
    // as port 70000 by 1901. The last row shows that an in-range Capture of 2 is kept.
    struct Case {
        const char* name;
        uint32_t stored;
        uint32_t Settings::*field;
        uint32_t loaded;
    } cases[] = {
        {"Capture", 5, &Settings::capture, 0},
        {"ClickFormat", 4, &Settings::click_format, 0},
        {"CurrentSkin", 100, &Settings::current_skin, 0},
        {"Refresh", 0, &Settings::refresh, 1},
        {"Refresh", 40, &Settings::refresh, 18},
        {"Scale", 0, &Settings::scale, 1},
        {"Scale", 7, &Settings::scale, 4},
        {"InboundPort", 70000, &Settings::inbound_port, 1901},
        {"Recording_Method", 3, &Settings::recording_method, 0},
        {"Capture", 2, &Settings::capture, 2},
    };
    for (const Case& c : cases) {
        // A fresh source for each case leaves the other settings absent, so one bad value cannot
        // influence the next case.
        MapSource reg;
        reg.words[c.name] = c.stored;
        // Set to 1 so that the CurrentSkin case can tell a reset Skin from one that was never
        // stored.
        reg.words["Skin"] = 1;
        Settings s = load_settings(reg, "C:\\");
        EXPECT_EQ(s.*c.field, c.loaded) << c.name << " = " << c.stored;
        if (std::string(c.name) == "CurrentSkin") {
            EXPECT_EQ(s.skin, 0u) << "Skin goes with it";
        }
    }
}

// The count and the blob are separate values, so they can disagree. Loading then drops all
// definitions instead of keeping the records that fit: with two stored, a count of 1 gives none,
// not one.
TEST(Settings, DefinitionCountAndDataThatDisagreeLoadNoDefinitions) {
    Settings s = default_settings("C:\\");
    s.definitions = {sample(1), sample(2)};
    MapSource reg;
    reg.store(s);
    for (uint32_t count : {0u, 1u, 3u, 257u, 0xFFFFFFFFu}) {
        reg.words["ConnTypes"] = count;
        EXPECT_TRUE(load_settings(reg, "C:\\").definitions.empty()) << "ConnTypes " << count;
    }
    // Restores the matching count first, so the failure below comes from the blob alone: 271 bytes
    // instead of 2 * 136 = 272.
    reg.words["ConnTypes"] = 2;
    reg.blobs["ConnData"].pop_back();
    EXPECT_TRUE(load_settings(reg, "C:\\").definitions.empty()) << "a short ConnData";
    reg.blobs.erase("ConnData");
    EXPECT_TRUE(load_settings(reg, "C:\\").definitions.empty()) << "no ConnData";
}
