// The console's settings file (JSON) and the files it names.
//
//   {"listen": "0.0.0.0", "port": 8443, "tls": true, "certificate": "", "key": "",
//    "state_dir": "/var/lib/orv_web", "devices_file": "devices.json", "page_dir": "",
//    "allowed_origins": [], "relays": []}
// Relative file names are taken from the state folder. The state folder holds the users file
// ("users"), the API tokens ("tokens"), the audit log ("audit.log") and, when no certificate is
// given, the self-signed one made at first start ("console.crt", "console.key").
// The devices file lists {"name", "address", "port", "password"} objects under "devices"; it holds
// passwords, so the console refuses one that others than its owner may read. Its "relays" list
// names relays whose devices join the fleet, with their secrets; its "lan" asks LAN discovery
// for more, with the password kept for the devices it finds. Pure parsing here;
// the checks of the files on disk are in main.
#pragma once
#include "web/fleet.h"
#include "web/lan_source.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orv::web {

struct Settings {
    std::string listen = "0.0.0.0";
    uint16_t port = 8443;
    bool tls = true;
    std::string certificate, key;
    std::string state_dir = ".";
    std::string devices_file = "devices.json";
    std::string page_dir;
    std::vector<std::string> allowed_origins;

    std::string in_state(const std::string& name) const;
};

// Nothing, with the reason in `why`, for a file that is not a settings object or has a field
// of the wrong type or range. Unknown fields are refused too: a misspelt "tls" must not pass.
std::optional<Settings> parse_settings(const std::string& text, std::string& why);
std::optional<std::vector<DeviceConfig>> parse_devices(const std::string& text, std::string& why);
// The devices file's "relays": {"name", "address", "port" (1900), "secret"} objects.
std::optional<std::vector<RelayConfig>> parse_relays(const std::string& text, std::string& why);
// The devices file's "lan": {"broadcast", "password", "wait_ms", "interval_ms"}: where discovery
// asks and the password kept for the devices it finds; none or one.
std::optional<std::vector<LanConfig>> parse_lan(const std::string& text, std::string& why);

} // namespace orv::web
