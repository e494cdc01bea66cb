// Reads the live view's messages (see client_message.h).
#include "web/client_message.h"

#include "client/view_rules.h"
#include "link/commands.h"

#include <nlohmann/json.hpp>

#include <array>
#include <utility>

namespace orv::web {

namespace {

using nlohmann::json;

constexpr std::array<std::pair<std::string_view, uint8_t>, 6> kPointerCodes = {{
    {"down", link::kMouseDown},
    {"up", link::kMouseUp},
    {"move", link::kMouseMove},
    {"dbl", link::kDoubleClick},
    {"rdown", link::kRMouseDown},
    {"rup", link::kRMouseUp},
}};

// An integer field within [lo, hi], or nothing.
std::optional<int> int_field(const json& j, const char* name, int lo, int hi) {
    const auto it = j.find(name);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    const int64_t v = it->get<int64_t>();
    if (v < lo || v > hi) return std::nullopt;
    return int(v);
}

std::optional<ClientMessage> pointer(const json& j, uint8_t code, int width, int height) {
    const auto x = int_field(j, "x", -65536, 65536), y = int_field(j, "y", -65536, 65536);
    const auto scale = int_field(j, "scale", 1, 4), rot = int_field(j, "rot", 0, 270);
    if (!x || !y || !scale || !rot || *rot % 90 != 0) return std::nullopt;
    client::ViewGeometry g;
    g.width = width;
    g.height = height;
    g.scale = *scale;
    g.rotation = uint32_t(*rot);
    const client::DevicePoint p = client::map_to_device(g, *x, *y);
    // A point beside the picture is not sent: the page has no skin around the screen.
    if (p.x < 0 || p.y < 0 || p.x >= width || p.y >= height) return std::nullopt;
    ClientMessage m;
    m.event = link::InputEvent::mouse(code, p.x, p.y);
    return m;
}

} // namespace

std::optional<ClientMessage> read_client_message(std::string_view text, int width, int height) {
    if (text.size() > kMaxClientMessage || width <= 0 || height <= 0) return std::nullopt;
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) return std::nullopt;
    const auto t = j.find("t");
    if (t == j.end() || !t->is_string()) return std::nullopt;
    const std::string& kind = t->get_ref<const std::string&>();
    for (const auto& [name, code] : kPointerCodes)
        if (kind == name) return pointer(j, code, width, height);
    if (kind == "key" || kind == "keyup") {
        const auto vk = int_field(j, "vk", 1, 254);
        if (!vk) return std::nullopt;
        ClientMessage m;
        m.event = link::InputEvent::key(kind == "key" ? link::kKeyDown : link::kKeyUp,
                                        client::translate_key(uint32_t(*vk)));
        return m;
    }
    if (kind == "paste") {
        const auto it = j.find("text");
        if (it == j.end() || !it->is_string()) return std::nullopt;
        ClientMessage m;
        m.kind = ClientMessage::Kind::paste;
        m.text = it->get<std::string>();
        if (m.text.empty() || m.text.size() > kMaxPasteText) return std::nullopt;
        return m;
    }
    if (kind == "refresh") {
        ClientMessage m;
        m.kind = ClientMessage::Kind::refresh;
        return m;
    }
    return std::nullopt;
}

} // namespace orv::web
