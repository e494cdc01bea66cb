// Settings defaults, load checks and the stored form of connection definitions.
#include "viewer/shell/settings.h"

#include <algorithm>
#include <cstring>

#include "link/bytes.h"

namespace orv::shell {

uint32_t clamp_refresh(uint32_t fps) {
    return std::clamp<uint32_t>(fps, 1, 18);
}
uint32_t clamp_scale(uint32_t scale) {
    return std::clamp<uint32_t>(scale, 1, 4);
}

void encode(const ConnectionDefinition& d, std::span<uint8_t, kDefinitionSize> out) {
    std::fill(out.begin(), out.end(), uint8_t(0));
    orv::link::ByteWriter w(out);
    for (uint32_t v : {d.kind, d.port, d.skin, d.scale, d.address, d.low_colour, d.queue_events,
                       d.show_cursor, d.auto_connect, d.open_maximized, d.refresh,
                       d.recording_method, d.capture_target, d.image_format, d.background})
        w.u32(v);
    if (d.placed) {
        w.u32(uint32_t(d.place_x));
        w.u32(uint32_t(d.place_y));
        w.u32(1);
    }
    const size_t n = std::min(d.name.size(), kDefinitionNameCapacity - 1);
    const size_t end = d.name.find('\0');
    std::memcpy(out.data() + 72, d.name.data(), std::min(n, end));
}

ConnectionDefinition decode_definition(std::span<const uint8_t, kDefinitionSize> in) {
    orv::link::ByteReader r(in);
    ConnectionDefinition d;
    for (uint32_t* f :
         {&d.kind, &d.port, &d.skin, &d.scale, &d.address, &d.low_colour, &d.queue_events,
          &d.show_cursor, &d.auto_connect, &d.open_maximized, &d.refresh, &d.recording_method,
          &d.capture_target, &d.image_format, &d.background})
        *f = r.u32();
    const uint32_t x = r.u32(), y = r.u32();
    if (r.u32() == 1) {
        d.placed = true;
        d.place_x = int32_t(x);
        d.place_y = int32_t(y);
    }
    d.scale = clamp_scale(d.scale);
    d.refresh = clamp_refresh(d.refresh);
    const char* name = reinterpret_cast<const char*>(in.data() + 72);
    d.name.assign(name, strnlen(name, kDefinitionNameCapacity - 1));
    return d;
}

Settings default_settings(std::string_view program_dir) {
    Settings s;
    s.script_dir = std::string(program_dir) + "RECORDED_DATA";
    if (s.script_dir.size() >= kScriptDirCapacity) s.script_dir.resize(kScriptDirCapacity - 1);
    return s;
}

namespace {

// Reads `ConnTypes` definitions from `ConnData`; a blob of any other size is refused whole.
std::vector<ConnectionDefinition> read_definitions(const SettingsSource& src, uint32_t count) {
    std::vector<ConnectionDefinition> out;
    if (count < 1 || count > kMaxDefinitions) return out;
    const auto blob = src.binary("ConnData");
    if (!blob || blob->size() != size_t(count) * kDefinitionSize) return out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i)
        out.push_back(decode_definition(std::span<const uint8_t, kDefinitionSize>(
            blob->data() + i * kDefinitionSize, kDefinitionSize)));
    return out;
}

void read_word(const SettingsSource& src, const char* name, uint32_t& into) {
    if (auto v = src.dword(name)) into = *v;
}

} // namespace

Settings load_settings(const SettingsSource& src, std::string_view program_dir) {
    Settings s = default_settings(program_dir);
    uint32_t count = 0;
    read_word(src, "ConnTypes", count);
    if (count > kMaxDefinitions) count = 0;
    s.definitions = read_definitions(src, count);
    read_word(src, "InboundPort", s.inbound_port);
    if (s.inbound_port < 1 || s.inbound_port > 65535) s.inbound_port = 1901;
    read_word(src, "ComPort", s.com_port);
    read_word(src, "AcceptInbound", s.accept_inbound);
    read_word(src, "ShowMouse", s.show_mouse);
    read_word(src, "HidePassword", s.hide_password);
    read_word(src, "Recording_Method", s.recording_method);
    if (s.recording_method > 1) s.recording_method = 0;
    read_word(src, "Refresh", s.refresh);
    s.refresh = clamp_refresh(s.refresh);
    read_word(src, "Scale", s.scale);
    s.scale = clamp_scale(s.scale);
    read_word(src, "IPAddress", s.ip_address);
    read_word(src, "Skin", s.skin);
    read_word(src, "CurrentSkin", s.current_skin);
    if (s.current_skin > kMaxSkinNumber) s.current_skin = 0, s.skin = 0;
    read_word(src, "Capture", s.capture);
    if (s.capture > 2) s.capture = 0;
    read_word(src, "ClickFormat", s.click_format);
    if (s.click_format > 3) s.click_format = 0;
    read_word(src, "ColorMode", s.colour_mode);
    read_word(src, "QueueEvents", s.queue_events);
    if (auto dir = src.text("ScriptDir")) {
        std::string d = dir->substr(0, std::min(dir->find('\0'), kScriptDirCapacity - 1));
        if (!d.empty()) s.script_dir = d;
    }
    return s;
}

std::vector<StoredValue> stored_values(const Settings& s) {
    using T = StoredValue::Type;
    std::vector<StoredValue> v;
    const size_t count = std::min(s.definitions.size(), kMaxDefinitions);
    v.push_back({T::dword, "ConnTypes", uint32_t(count), {}});
    StoredValue data{T::binary, "ConnData", 0, std::vector<uint8_t>(count * kDefinitionSize)};
    for (size_t i = 0; i < count; ++i)
        encode(s.definitions[i], std::span<uint8_t, kDefinitionSize>(
                                     data.bytes.data() + i * kDefinitionSize, kDefinitionSize));
    v.push_back(std::move(data));
    const std::pair<const char*, uint32_t> words[] = {{"ComPort", s.com_port},
                                                      {"InboundPort", s.inbound_port},
                                                      {"AcceptInbound", s.accept_inbound},
                                                      {"ShowMouse", s.show_mouse},
                                                      {"HidePassword", s.hide_password},
                                                      {"Recording_Method", s.recording_method},
                                                      {"IPAddress", s.ip_address},
                                                      {"Refresh", s.refresh},
                                                      {"Scale", s.scale},
                                                      {"Skin", s.skin},
                                                      {"CurrentSkin", s.current_skin},
                                                      {"Capture", s.capture},
                                                      {"ClickFormat", s.click_format},
                                                      {"ColorMode", s.colour_mode},
                                                      {"QueueEvents", s.queue_events}};
    for (auto [name, value] : words)
        v.push_back({T::dword, name, value, {}});
    StoredValue dir{T::text, "ScriptDir", 0, {}};
    const std::string d = s.script_dir.substr(0, kScriptDirCapacity - 1);
    dir.bytes.assign(d.begin(), d.end());
    dir.bytes.push_back(0);
    v.push_back(std::move(dir));
    return v;
}

} // namespace orv::shell
