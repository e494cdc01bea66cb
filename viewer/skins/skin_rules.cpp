// Skin list, skin settings, hotspot table, screen placement and hotspot tests.
#include "viewer/skins/skin_rules.h"

#include "link/commands.h"

#include <algorithm>
#include <cstring>

namespace orv::skins {
namespace {

std::string numbered(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

int floor_div(int a, int b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

uint32_t normal_rotation(uint32_t r) {
    return (r == 90 || r == 180 || r == 270) ? r : 0;
}

bool contains(const Hotspot& h, Point p) {
    // 64-bit sums: offsets and sizes come from a text file and may be anything.
    return h.x <= p.x && int64_t(p.x) < int64_t(h.x) + h.width && h.y <= p.y &&
           int64_t(p.y) < int64_t(h.y) + h.height;
}

int read_offset(const IniSource& ini, const std::string& section, const char* key) {
    return std::clamp(ini.get_int(section, key, 0), -kMaxSkinOffset, kMaxSkinOffset);
}

} // namespace

std::vector<std::string> list_skins(const IniSource& ini) {
    std::vector<std::string> names;
    for (int n = 0; n < kMaxSkins; ++n) {
        std::string name = ini.get_string("SKINS", numbered("skin", n), "", kNameChars);
        if (name.empty()) break;
        names.push_back(std::move(name));
    }
    return names;
}

SkinSettings read_skin_settings(const IniSource& ini, int index) {
    const std::string section = numbered("skin", index);
    SkinSettings s;
    s.image = ini.get_string(section, "Image", "", kPictureChars);
    s.alt_image = ini.get_string(section, "AltImage", "", kPictureChars);
    s.x_offset = read_offset(ini, section, "XOffset");
    s.y_offset = read_offset(ini, section, "YOffset");
    s.alt_x_offset = read_offset(ini, section, "AltXOffset");
    s.alt_y_offset = read_offset(ini, section, "AltYOffset");
    return s;
}

void read_hotspots(const IniSource& ini, int index, HotspotTable& table) {
    table.clear();
    const std::string section = numbered("hotspots", index);
    for (int i = 0; i < kMaxHotspots; ++i) {
        Hotspot h;
        h.x = ini.get_int(section, numbered("X", i), 0);
        h.y = ini.get_int(section, numbered("Y", i), 0);
        h.width = ini.get_int(section, numbered("CX", i), 0);
        h.height = ini.get_int(section, numbered("CY", i), 0);
        const std::string tip = ini.get_string(section, numbered("TIP", i), "", kNameChars);
        h.key = uint8_t(ini.get_int(section, numbered("KEY", i), 0));
        if (h.key == 0) continue;
        auto& slot = table.tips[size_t(table.count)];
        slot.fill('\0');
        std::memcpy(slot.data(), tip.data(), std::min(tip.size(), slot.size() - 1));
        table.spots[size_t(table.count++)] = h;
    }
}

Point place_screen(Point o, Size pic, Size scr, uint32_t rotation) {
    switch (normal_rotation(rotation)) {
    case 90:
        return {pic.height - scr.height - o.y, o.x};
    case 180:
        return {pic.width - scr.width - o.x, pic.height - scr.height - o.y};
    case 270:
        return {o.y, pic.width - scr.width - o.x};
    default:
        return o;
    }
}

Size shown_picture(const SkinGeometry& skin, bool flip) {
    const bool alt = flip && skin.alt_picture.width > 0 && skin.alt_picture.height > 0;
    return alt ? skin.alt_picture : skin.main_picture;
}

Point place_skin_screen(const SkinGeometry& skin, Size screen, uint32_t rotation, bool flip) {
    const bool alt = flip && skin.alt_picture.width > 0 && skin.alt_picture.height > 0;
    const SkinSettings& s = skin.settings;
    const Point offset =
        alt ? Point{s.alt_x_offset, s.alt_y_offset} : Point{s.x_offset, s.y_offset};
    return place_screen(offset, alt ? skin.alt_picture : skin.main_picture, screen, rotation);
}

Size fit_with_skin(const SkinGeometry& skin, bool flip, int scale, uint32_t rotation,
                   int toolbar_height) {
    const int s = std::clamp(scale, 1, 4);
    Size p = shown_picture(skin, flip);
    const uint32_t r = normal_rotation(rotation);
    if (r == 90 || r == 270) std::swap(p.width, p.height);
    return {p.width * s, p.height * s + toolbar_height};
}

Point picture_point(const ClientView& view, Size pic, int x, int y) {
    const int s = std::max(1, view.scale);
    // Floor division and the -1 terms make this the exact inverse of the clockwise view turn, so
    // a hotspot's edge pixels hit the same as its middle at every rotation.
    const int u = floor_div(x, s);
    const int v = floor_div(y - view.toolbar_height, s);
    switch (normal_rotation(view.rotation)) {
    case 90:
        return {v, pic.height - 1 - u};
    case 180:
        return {pic.width - 1 - u, pic.height - 1 - v};
    case 270:
        return {pic.width - 1 - v, u};
    default:
        return {u, v};
    }
}

int hotspot_at(const HotspotTable& table, const ClientView& view, Size pic, int x, int y) {
    if (y < view.toolbar_height) return -1;
    const Point p = picture_point(view, pic, x, y);
    for (int i = 0; i < table.count; ++i)
        if (contains(table.spots[size_t(i)], p)) return i;
    return -1;
}

HotspotPress press_hotspots(const HotspotTable& table, const ClientView& view, Size pic, int x,
                            int y) {
    HotspotPress press;
    if (y < view.toolbar_height) return press;
    const Point p = picture_point(view, pic, x, y);
    for (int i = 0; i < table.count; ++i) {
        const Hotspot& h = table.spots[size_t(i)];
        if (!contains(h, p)) continue;
        press.keys[size_t(press.count++)] = h.key;
        if (h.key >= 128) ++press.windows_key_posts;
    }
    return press;
}

std::vector<link::InputEvent> press_events(const HotspotPress& press) {
    std::vector<link::InputEvent> events;
    for (int i = 0; i < press.count; ++i)
        for (uint8_t code : {link::kKeyDown, link::kKeyUp})
            events.push_back(link::InputEvent::key(code, press.keys[size_t(i)], 0));
    return events;
}

} // namespace orv::skins
