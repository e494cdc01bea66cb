// orv_web: the web console. Reads its settings, keeps every device of the devices file connected
// and serves the page and the JSON API over HTTPS.
//
//   orv_web [--config FILE]                  serve (FILE defaults to orv_web.json)
//   orv_web [--config FILE] --add-user NAME  add or replace a user; the password is asked twice
//                                            on the terminal (or read as two lines from a pipe)
//   orv_web [--config FILE] --add-token NAME print a new API token for the user NAME
#include "web/console.h"
#include "web/private_file.h"
#include "web/tls.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#ifndef ORV_WEB_PAGE_DIR
#define ORV_WEB_PAGE_DIR "page"
#endif

namespace {

using namespace orv::web;

bool read_text(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

// Appends a line to a file that only its owner may read.
bool append_private(const std::string& path, const std::string& line) {
    std::FILE* f = open_private(path, "ab");
    if (!f) return false;
    const bool written = std::fputs((line + "\n").c_str(), f) >= 0;
    return std::fclose(f) == 0 && written;
}

int add_user(const Settings& s, const std::string& name) {
    if (!valid_user_name(name)) {
        std::cerr << "orv_web: a user name is 1 to 64 letters, digits, '.', '-' or '_'\n";
        return 2;
    }
    const std::string first = ask_hidden("Password: ");
    const std::string second = ask_hidden("Password again: ");
    if (first != second) {
        std::cerr << "orv_web: the two passwords differ; nothing was changed\n";
        return 1;
    }
    if (first.size() < 8 || first.size() > kMaxPasswordLength) {
        std::cerr << "orv_web: a password has 8 to 256 characters\n";
        return 1;
    }
    const UserRecord u{name, hash_password(first)};
    if (u.password.hash.empty() || !append_private(s.in_state("users"), format_user_line(u))) {
        std::cerr << "orv_web: cannot write " << s.in_state("users") << "\n";
        return 1;
    }
    std::cout << "user " << name << " saved in " << s.in_state("users") << "\n";
    return 0;
}

int add_token(const Settings& s, const std::string& name) {
    const std::string token = random_hex(24);
    if (!valid_user_name(name) || token.empty() ||
        !append_private(s.in_state("tokens"), format_token_line(name, token))) {
        std::cerr << "orv_web: cannot make a token\n";
        return 1;
    }
    std::cout << token << "\n";
    return 0;
}

// The devices file holds passwords: it must be readable by its owner alone.
bool load_devices(const Settings& s, Fleet& fleet, std::vector<RelayConfig>& relays,
                  std::vector<LanConfig>& lan, std::string& why) {
    const std::string path = s.in_state(s.devices_file);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        why = "no devices file " + path;
        return false;
    }
    if (!owner_only(path, why)) {
        why += "; it holds device passwords";
        return false;
    }
    std::string text;
    if (!read_text(path, text)) {
        why = "cannot read " + path;
        return false;
    }
    const auto devices = parse_devices(text, why);
    if (!devices) {
        why = path + ": " + why;
        return false;
    }
    for (const auto& d : *devices)
        fleet.add(d);
    const auto found = parse_relays(text, why);
    if (!found) {
        why = path + ": " + why;
        return false;
    }
    relays = *found;
    const auto asked = parse_lan(text, why);
    if (!asked) {
        why = path + ": " + why;
        return false;
    }
    lan = *asked;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string config = "orv_web.json", add_user_name, add_token_name;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--config" && i + 1 < argc)
            config = argv[++i];
        else if (a == "--add-user" && i + 1 < argc)
            add_user_name = argv[++i];
        else if (a == "--add-token" && i + 1 < argc)
            add_token_name = argv[++i];
        else {
            std::cerr << "usage: orv_web [--config FILE] [--add-user NAME | --add-token NAME]\n";
            return 2;
        }
    }
    std::string text, why;
    if (!read_text(config, text)) text = "{}";
    auto settings = parse_settings(text, why);
    if (!settings) {
        std::cerr << "orv_web: " << config << ": " << why << "\n";
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(settings->state_dir, ec);
    if (!add_user_name.empty()) return add_user(*settings, add_user_name);
    if (!add_token_name.empty()) return add_token(*settings, add_token_name);

    Console c;
    c.settings = *settings;
    if (c.settings.tls && c.settings.certificate.empty()) {
        c.settings.certificate = "console.crt";
        c.settings.key = "console.key";
        if (!ensure_self_signed(c.settings.in_state("console.crt"),
                                c.settings.in_state("console.key"), why)) {
            std::cerr << "orv_web: " << why << "\n";
            return 1;
        }
    }
    if (c.settings.tls)
        std::cout << "orv_web: certificate " << c.settings.in_state(c.settings.certificate) << " "
                  << certificate_fingerprint(c.settings.in_state(c.settings.certificate)) << "\n";
    if (c.credentials().users.empty())
        std::cerr << "orv_web: no users yet; add one with orv_web --add-user NAME\n";
    AuditLog audit(c.settings.in_state("audit.log"));
    if (!audit.ok()) {
        std::cerr << "orv_web: cannot open the audit log\n";
        return 1;
    }
    Fleet fleet;
    std::vector<RelayConfig> relays;
    std::vector<LanConfig> lan;
    if (!load_devices(c.settings, fleet, relays, lan, why)) {
        std::cerr << "orv_web: " << why << "\n";
        return 1;
    }
    c.audit = &audit;
    c.fleet = &fleet;
    c.page_dir = c.settings.page_dir.empty() ? ORV_WEB_PAGE_DIR : c.settings.page_dir;
    c.temp_dir = c.settings.in_state("transfers");
    std::filesystem::create_directories(c.temp_dir, ec);
    fleet.start();
    // A relay's devices join the fleet as the relay lists them.
    fleet.watch_relays(relays);
    // So do the devices LAN discovery finds.
    if (!lan.empty()) fleet.watch_lan(lan.front());
    std::cout << "orv_web: serving " << (c.settings.tls ? "https://" : "http://")
              << c.settings.listen << ":" << c.settings.port << "/" << std::endl;
    audit.write("", "", "console started");
    const bool ok = serve(c, 4, why);
    // A login still being checked uses the audit log and the fleet: it ends before they do.
    c.login_workers.stop();
    c.login_workers.join();
    fleet.stop();
    if (!ok) {
        std::cerr << "orv_web: " << why << "\n";
        return 1;
    }
    return 0;
}
