// Settings and devices files (see settings.h).
#include "web/settings.h"

#include <nlohmann/json.hpp>

#include <tuple>

namespace orv::web {

using nlohmann::json;

std::string Settings::in_state(const std::string& name) const {
    if (name.empty() || name.front() == '/') return name;
    return state_dir + "/" + name;
}

namespace {

bool get_string(const json& j, const char* key, std::string& out, std::string& why) {
    const auto it = j.find(key);
    if (it == j.end()) return true;
    if (!it->is_string()) {
        why = std::string("\"") + key + "\" must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

} // namespace

std::optional<Settings> parse_settings(const std::string& text, std::string& why) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object()) {
        why = "the settings are not a JSON object";
        return std::nullopt;
    }
    static const char* known[] = {"listen",    "port",         "tls",      "certificate",    "key",
                                  "state_dir", "devices_file", "page_dir", "allowed_origins"};
    for (auto it = j.begin(); it != j.end(); ++it) {
        bool ok = false;
        for (const char* k : known)
            ok = ok || it.key() == k;
        if (!ok) {
            why = "unknown setting \"" + it.key() + "\"";
            return std::nullopt;
        }
    }
    Settings s;
    if (!get_string(j, "listen", s.listen, why) ||
        !get_string(j, "certificate", s.certificate, why) || !get_string(j, "key", s.key, why) ||
        !get_string(j, "state_dir", s.state_dir, why) ||
        !get_string(j, "devices_file", s.devices_file, why) ||
        !get_string(j, "page_dir", s.page_dir, why))
        return std::nullopt;
    if (j.contains("port")) {
        const json& p = j["port"];
        if (!p.is_number_integer() || p.get<int64_t>() < 1 || p.get<int64_t>() > 65535) {
            why = "\"port\" must be 1 to 65535";
            return std::nullopt;
        }
        s.port = uint16_t(p.get<int64_t>());
    }
    if (j.contains("tls")) {
        if (!j["tls"].is_boolean()) {
            why = "\"tls\" must be true or false";
            return std::nullopt;
        }
        s.tls = j["tls"].get<bool>();
    }
    if (j.contains("allowed_origins")) {
        const json& a = j["allowed_origins"];
        if (!a.is_array()) {
            why = "\"allowed_origins\" must be a list of texts";
            return std::nullopt;
        }
        for (const json& o : a) {
            if (!o.is_string()) {
                why = "\"allowed_origins\" must be a list of texts";
                return std::nullopt;
            }
            s.allowed_origins.push_back(o.get<std::string>());
        }
    }
    if (s.certificate.empty() != s.key.empty()) {
        why = "\"certificate\" and \"key\" go together";
        return std::nullopt;
    }
    return s;
}

std::optional<std::vector<DeviceConfig>> parse_devices(const std::string& text, std::string& why) {
    const json j = json::parse(text, nullptr, false);
    if (!j.is_object() || (j.contains("devices") && !j["devices"].is_array())) {
        why = "the devices file's \"devices\" is not a list";
        return std::nullopt;
    }
    std::vector<DeviceConfig> out;
    if (!j.contains("devices")) return out;
    for (const json& d : j["devices"]) {
        DeviceConfig c;
        if (!d.is_object() || !get_string(d, "name", c.name, why) ||
            !get_string(d, "address", c.address, why) ||
            !get_string(d, "password", c.password, why)) {
            if (why.empty()) why = "a device is not an object";
            return std::nullopt;
        }
        if (c.name.empty() || c.address.empty()) {
            why = "a device needs a \"name\" and an \"address\"";
            return std::nullopt;
        }
        if (d.contains("port")) {
            if (!d["port"].is_number_integer() || d["port"].get<int64_t>() < 1 ||
                d["port"].get<int64_t>() > 65535) {
                why = "device \"" + c.name + "\": \"port\" must be 1 to 65535";
                return std::nullopt;
            }
            c.port = uint16_t(d["port"].get<int64_t>());
        }
        if (c.password.size() > 31) {
            why = "device \"" + c.name + "\": a device password has at most 31 characters";
            return std::nullopt;
        }
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::vector<RelayConfig>> parse_relays(const std::string& text, std::string& why) {
    const json j = json::parse(text, nullptr, false);
    std::vector<RelayConfig> out;
    if (!j.is_object() || !j.contains("relays")) return out;
    if (!j["relays"].is_array()) {
        why = "\"relays\" is not a list";
        return std::nullopt;
    }
    for (const json& r : j["relays"]) {
        RelayConfig c;
        if (!r.is_object() || !get_string(r, "name", c.name, why) ||
            !get_string(r, "address", c.address, why) || !get_string(r, "secret", c.secret, why)) {
            if (why.empty()) why = "a relay is not an object";
            return std::nullopt;
        }
        if (c.address.empty() || c.secret.size() > 64) {
            why = "a relay needs an \"address\" and a secret of at most 64 bytes";
            return std::nullopt;
        }
        if (r.contains("port")) {
            if (!r["port"].is_number_integer() || r["port"].get<int64_t>() < 1 ||
                r["port"].get<int64_t>() > 65535) {
                why = "relay \"" + c.name + "\": \"port\" must be 1 to 65535";
                return std::nullopt;
            }
            c.port = uint16_t(r["port"].get<int64_t>());
        }
        if (c.name.empty()) c.name = c.address;
        out.push_back(std::move(c));
    }
    return out;
}

std::optional<std::vector<LanConfig>> parse_lan(const std::string& text, std::string& why) {
    const json j = json::parse(text, nullptr, false);
    std::vector<LanConfig> out;
    if (!j.is_object() || !j.contains("lan")) return out;
    const json& l = j["lan"];
    LanConfig c;
    if (!l.is_object() || !get_string(l, "broadcast", c.broadcast, why) ||
        !get_string(l, "password", c.password, why)) {
        if (why.empty()) why = "\"lan\" is not an object";
        return std::nullopt;
    }
    if (!parse_ipv4(c.broadcast)) {
        why = "\"lan\": \"broadcast\" must be a dotted IPv4 address";
        return std::nullopt;
    }
    if (c.password.size() > 31) {
        why = "\"lan\": a device password has at most 31 characters";
        return std::nullopt;
    }
    for (auto [key, field, low, high] :
         {std::tuple{"wait_ms", &c.wait_ms, 100, 10000},
          std::tuple{"interval_ms", &c.interval_ms, 1000, 3600000}}) {
        if (!l.contains(key)) continue;
        const json& v = l[key];
        if (!v.is_number_integer() || v.get<int64_t>() < low || v.get<int64_t>() > high) {
            why = std::string("\"lan\": \"") + key + "\" must be " + std::to_string(low) + " to " +
                  std::to_string(high);
            return std::nullopt;
        }
        *field = int(v.get<int64_t>());
    }
    out.push_back(std::move(c));
    return out;
}

} // namespace orv::web
