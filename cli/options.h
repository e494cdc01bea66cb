// The command line of orv: global options, one command and its arguments, parsed into a plain
// record; the help texts of every command. Portable and pure (the environment comes in as a
// lookup), so the whole grammar is tested on a table of command lines.
//
//   orv [-d TARGET] [--json] [--quiet] [--timeout SECONDS] [--password-file FILE] COMMAND ARGS...
//
// TARGET is host[:port] (TCP, port 1899 by default), or a serial device: serial:PATH, a path
// starting with /dev/, or COMn. ORV_DEVICE gives the target when -d is absent. The password
// comes from ORV_PASSWORD, from the file named by --password-file or ORV_PASSWORD_FILE, never
// from the command line. Options may stand before or after the command.
#pragma once

#include "link/link_facts.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orv::cli {

struct Target {
    bool serial = false;
    std::string host; // TCP
    uint16_t port = link::kDevicePort;
    std::string path; // serial device
};

struct Options {
    std::string command;
    std::vector<std::string> args;
    std::string device;
    bool json = false;
    bool quiet = false;
    bool help = false;
    bool version = false;
    int timeout_ms = 10000;
    std::string password_file;
    // screenshot
    std::string format;
    // push, pull
    bool no_compress = false;
    // devices
    int discover_ms = 2000;
    std::string broadcast = "255.255.255.255";
    // tap, drag
    bool right = false;
    bool double_click = false;
    int steps = 10;
    int duration_ms = 300;
    // wait
    std::string match;
    int still_ms = 0;
    int limit_ms = 30000;
    int tolerance = 0;
};

struct CommandInfo {
    const char* name;
    int min_args, max_args; // max -1: any number
    const char* synopsis;
    const char* summary;
};

const std::vector<CommandInfo>& commands();
const CommandInfo* find_command(const std::string& name);

using EnvLookup = std::function<std::optional<std::string>(const char*)>;

// Parses argv (without the program name). On failure `error` holds the one line to print and
// the exit code is usage.
bool parse_options(const std::vector<std::string>& argv, const EnvLookup& env, Options& out,
                   std::string& error);

// host[:port], serial:PATH, /dev/..., COMn or \\.\COMn.
bool parse_target(const std::string& text, Target& out, std::string& error);

// Key names (enter, tab, esc, left, f1, a, 7, ...) or a number 0-255, to a virtual-key code.
std::optional<uint8_t> parse_key(const std::string& text);
// A key or a chord of keys joined by '+' (ctrl+c, ctrl+shift+esc), in the order they go down;
// nullopt when any part is not a key.
std::optional<std::vector<uint8_t>> parse_chord(const std::string& text);
// A decimal number within [lo, hi], or with 0x a hexadecimal one.
std::optional<int64_t> parse_number(const std::string& text, int64_t lo, int64_t hi);

std::string usage_text();
// What --version prints: "orv VERSION".
std::string version_text();
std::string command_help(const CommandInfo& c);

} // namespace orv::cli
