// Command-line grammar and help texts of orv (see options.h).
#include "cli/options.h"

#include <algorithm>
#include <cctype>

namespace orv::cli {
namespace {

const std::vector<CommandInfo> kCommands = {
    {"devices", 0, 0, "devices [--wait SECONDS] [--broadcast ADDRESS]",
     "List the devices that answer LAN discovery: name, address, whether a password is needed."},
    {"info", 0, 0, "info", "Show the device's name, screen, memory and system version."},
    {"screenshot", 1, 1, "screenshot FILE [--format png|bmp|gif|jpeg]",
     "Save the device screen; the format follows the file's extension unless --format names it."},
    {"ls", 0, 1, "ls [FOLDER]", "List a device folder (the root folder by default)."},
    {"push", 2, 2, "push LOCAL_FILE DEVICE_PATH [--no-compress]",
     "Copy a file to the device. A DEVICE_PATH ending in \\ keeps the file's name."},
    {"pull", 2, 2, "pull DEVICE_PATH LOCAL_PATH [--no-compress]",
     "Copy a device file here. A LOCAL_PATH that is a folder keeps the file's name."},
    {"rm", 1, 1, "rm DEVICE_PATH", "Delete a device file, or a folder with everything in it."},
    {"mv", 2, 2, "mv OLD_PATH NEW_PATH", "Rename or move a device file or folder."},
    {"mkdir", 1, 1, "mkdir DEVICE_FOLDER",
     "Make a device folder whose parent exists. A device that cannot make folders (one that "
     "follows the original command set alone) fails with a device error."},
    {"ps", 0, 0, "ps", "List the device's processes with their main windows."},
    {"activate", 1, 1, "activate PID|NAME|WINDOW",
     "Bring a process's window (or a window handle 0x...) to the front."},
    {"kill", 1, 1, "kill PID|NAME",
     "Terminate a process (by id, or every process of that executable name)."},
    {"launch", 1, 1, "launch PROGRAM", "Start a program on the device."},
    {"tap", 2, 2, "tap X Y [--right] [--double]", "Click at a screen point."},
    {"drag", 4, 4, "drag X1 Y1 X2 Y2 [--steps N] [--duration MS]",
     "Press at one point, move to another, release."},
    {"key", 1, -1, "key KEY...",
     "Press and release keys: names (enter, tab, esc, left, f1, a, 7), codes 0-255, or chords "
     "held together (ctrl+c, ctrl+shift+esc)."},
    {"text", 1, 1, "text TEXT|-",
     "Type text through the device clipboard ('-' reads standard input)."},
    {"run", 1, 1, "run SCRIPT", "Play a script file of recorded input, with its pauses."},
    {"wait", 0, 0, "wait (--match PICTURE [--tolerance N] | --still MS) [--limit SECONDS]",
     "Wait until the screen matches a picture or stops changing; time-out after --limit (30 s)."},
    {"help", 0, 1, "help [COMMAND]", "Show the commands, or one command's help."},
};

// What `orv COMMAND --help` adds below the synopsis: the options with their defaults, and an
// example.
struct OptionHelp {
    const char* name;
    const char* commands; // as in OptionSpec
    const char* text;
};

const OptionHelp kOptionHelp[] = {
    {"-d TARGET", nullptr, "HOST[:PORT] (port 1899), serial:PATH or COMn; default ORV_DEVICE"},
    {"--timeout SECONDS", nullptr, "give up after this long without a byte from the device (10)"},
    {"--json", nullptr, "print the result, and any error, as JSON"},
    {"--quiet", nullptr, "no summary line or progress bar"},
    {"--password-file FILE", nullptr, "the password's first line; default ORV_PASSWORD"},
    {"--format NAME", "screenshot", "png, bmp, gif or jpeg (default: the file's extension)"},
    {"--no-compress", "push pull", "send chunks raw (default: deflated when that is shorter)"},
    {"--wait SECONDS", "devices", "how long to collect answers (2)"},
    {"--broadcast ADDRESS", "devices", "where discovery asks (255.255.255.255)"},
    {"--right", "tap", "the right button"},
    {"--double", "tap", "a double click"},
    {"--steps N", "drag", "moves between press and release (10)"},
    {"--duration MS", "drag", "time from press to release (300)"},
    {"--match PICTURE", "wait", "until the screen equals this picture"},
    {"--tolerance N", "wait", "per channel difference still counted as equal (0)"},
    {"--still MS", "wait", "until the screen has not changed for this long"},
    {"--limit SECONDS", "wait", "give up after this long, with exit 6 (30)"},
};

const std::pair<const char*, const char*> kExamples[] = {
    {"devices", "orv devices --wait 3"},
    {"info", "orv -d 192.168.1.40 info --json"},
    {"screenshot", "orv screenshot before.png"},
    {"ls", "orv ls '\\Program Files'"},
    {"push", "orv push build/app.exe '\\Program Files\\App\\'"},
    {"pull", "orv pull '\\Temp\\app.log' logs/"},
    {"rm", "orv rm '\\Temp\\app.log'"},
    {"mv", "orv mv '\\Temp\\a.txt' '\\Temp\\b.txt'"},
    {"mkdir", "orv mkdir '\\Temp\\logs'"},
    {"ps", "orv ps --json"},
    {"activate", "orv activate app.exe"},
    {"kill", "orv kill app.exe"},
    {"launch", "orv launch '\\Program Files\\App\\app.exe'"},
    {"tap", "orv tap 120 200"},
    {"drag", "orv drag 10 200 300 200 --duration 500"},
    {"key", "orv key enter ctrl+a"},
    {"text", "orv text 'batch 42'"},
    {"run", "orv run smoke.txt"},
    {"wait", "orv wait --still 500 --limit 20"},
    {"help", "orv help push"},
};

struct OptionSpec {
    const char* name;
    bool takes_value;
    const char* commands; // space-separated commands that take it; nullptr: every command
};

const OptionSpec kOptions[] = {
    {"--device", true, nullptr},
    {"-d", true, nullptr},
    {"--json", false, nullptr},
    {"--quiet", false, nullptr},
    {"-q", false, nullptr},
    {"--timeout", true, nullptr},
    {"--password-file", true, nullptr},
    {"--help", false, nullptr},
    {"-h", false, nullptr},
    {"--version", false, nullptr},
    {"--format", true, "screenshot"},
    {"--no-compress", false, "push pull"},
    {"--wait", true, "devices"},
    {"--broadcast", true, "devices"},
    {"--right", false, "tap"},
    {"--double", false, "tap"},
    {"--steps", true, "drag"},
    {"--duration", true, "drag"},
    {"--match", true, "wait"},
    {"--tolerance", true, "wait"},
    {"--still", true, "wait"},
    {"--limit", true, "wait"},
};

bool listed(const char* list, const std::string& command) {
    if (!list) return true;
    const std::string l = std::string(" ") + list + " ";
    return l.find(" " + command + " ") != std::string::npos;
}

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

bool apply_option(Options& o, const std::string& name, const std::string& v, std::string& error) {
    auto number = [&](int64_t lo, int64_t hi, int64_t& out) {
        const auto n = parse_number(v, lo, hi);
        if (!n)
            return error = name + " takes a number from " + std::to_string(lo) + " to " +
                           std::to_string(hi),
                   false;
        out = *n;
        return true;
    };
    int64_t n = 0;
    if (name == "--device" || name == "-d")
        o.device = v;
    else if (name == "--json")
        o.json = true;
    else if (name == "--quiet" || name == "-q")
        o.quiet = true;
    else if (name == "--help" || name == "-h")
        o.help = true;
    else if (name == "--version")
        o.version = true;
    else if (name == "--password-file")
        o.password_file = v;
    else if (name == "--format")
        o.format = v;
    else if (name == "--no-compress")
        o.no_compress = true;
    else if (name == "--broadcast")
        o.broadcast = v;
    else if (name == "--right")
        o.right = true;
    else if (name == "--double")
        o.double_click = true;
    else if (name == "--match")
        o.match = v;
    else if (name == "--timeout") {
        if (!number(1, 3600, n)) return false;
        o.timeout_ms = int(n * 1000);
    } else if (name == "--wait") {
        if (!number(1, 600, n)) return false;
        o.discover_ms = int(n * 1000);
    } else if (name == "--limit") {
        if (!number(1, 86400, n)) return false;
        o.limit_ms = int(n * 1000);
    } else if (name == "--steps") {
        if (!number(1, 1000, n)) return false;
        o.steps = int(n);
    } else if (name == "--duration") {
        if (!number(0, 60000, n)) return false;
        o.duration_ms = int(n);
    } else if (name == "--still") {
        if (!number(1, 3600000, n)) return false;
        o.still_ms = int(n);
    } else if (name == "--tolerance") {
        if (!number(0, 255, n)) return false;
        o.tolerance = int(n);
    }
    return true;
}

} // namespace

const std::vector<CommandInfo>& commands() {
    return kCommands;
}

const CommandInfo* find_command(const std::string& name) {
    for (const auto& c : kCommands)
        if (name == c.name) return &c;
    return nullptr;
}

std::optional<int64_t> parse_number(const std::string& t, int64_t lo, int64_t hi) {
    if (t.empty() || t.size() > 20) return std::nullopt;
    int base = 10;
    size_t i = 0;
    bool negative = false;
    if (t[0] == '-') negative = true, i = 1;
    if (t.size() > i + 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) base = 16, i += 2;
    if (i >= t.size()) return std::nullopt;
    int64_t v = 0;
    for (; i < t.size(); ++i) {
        const int c = std::tolower(static_cast<unsigned char>(t[i]));
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0) return std::nullopt;
        v = v * base + d;
        if (v > (int64_t(1) << 40)) return std::nullopt;
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

bool parse_target(const std::string& text, Target& out, std::string& error) {
    out = Target{};
    const std::string l = lower(text);
    if (text.empty()) return error = "no device given: use -d HOST[:PORT] or set ORV_DEVICE", false;
    if (l.rfind("serial:", 0) == 0) {
        out.serial = true;
        out.path = text.substr(7);
    } else if (text[0] == '/' || l.rfind("\\\\.\\", 0) == 0) {
        out.serial = true;
        out.path = text;
    } else if (l.size() > 3 && l.rfind("com", 0) == 0 && parse_number(l.substr(3), 1, 255)) {
        out.serial = true;
        out.path = text;
    }
    if (out.serial) {
        if (out.path.empty()) return error = "no serial device named in " + text, false;
        return true;
    }
    const size_t colon = text.rfind(':');
    out.host = text.substr(0, colon);
    if (colon != std::string::npos) {
        const auto port = parse_number(text.substr(colon + 1), 1, 65535);
        if (!port) return error = "bad port in " + text, false;
        out.port = uint16_t(*port);
    }
    if (out.host.empty()) return error = "no host in " + text, false;
    return true;
}

std::optional<uint8_t> parse_key(const std::string& text) {
    static const std::pair<const char*, uint8_t> kNames[] = {
        {"back", 0x08},   {"backspace", 0x08}, {"tab", 0x09},    {"enter", 0x0D},
        {"return", 0x0D}, {"shift", 0x10},     {"ctrl", 0x11},   {"control", 0x11},
        {"alt", 0x12},    {"esc", 0x1B},       {"escape", 0x1B}, {"space", 0x20},
        {"pageup", 0x21}, {"pagedown", 0x22},  {"end", 0x23},    {"home", 0x24},
        {"left", 0x25},   {"up", 0x26},        {"right", 0x27},  {"down", 0x28},
        {"insert", 0x2D}, {"delete", 0x2E},    {"del", 0x2E},    {"win", 0x5B},
    };
    const std::string l = lower(text);
    for (const auto& [name, vk] : kNames)
        if (l == name) return vk;
    if (l.size() == 1 && ((l[0] >= 'a' && l[0] <= 'z') || (l[0] >= '0' && l[0] <= '9')))
        return uint8_t(std::toupper(static_cast<unsigned char>(l[0])));
    if (l.size() >= 2 && l[0] == 'f') {
        if (const auto n = parse_number(l.substr(1), 1, 24)) return uint8_t(0x70 + *n - 1);
    }
    if (const auto n = parse_number(text, 0, 255)) return uint8_t(*n);
    return std::nullopt;
}

std::optional<std::vector<uint8_t>> parse_chord(const std::string& text) {
    std::vector<uint8_t> keys;
    if (text.size() < 2 || text.find('+') == std::string::npos) {
        const auto k = parse_key(text);
        if (!k) return std::nullopt;
        return std::vector<uint8_t>{*k};
    }
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find('+', at);
        if (end == std::string::npos) end = text.size();
        const auto k = parse_key(text.substr(at, end - at));
        if (!k) return std::nullopt;
        keys.push_back(*k);
        at = end + 1;
    }
    return keys;
}

bool parse_options(const std::vector<std::string>& argv, const EnvLookup& env, Options& o,
                   std::string& error) {
    o = Options{};
    std::vector<std::pair<const OptionSpec*, std::string>> given;
    bool only_args = false;
    for (size_t i = 0; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (!only_args && a == "--") {
            only_args = true;
            continue;
        }
        if (!only_args && a.size() > 1 && a[0] == '-') {
            std::string name = a, value;
            bool inline_value = false;
            if (const size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos)
                name = a.substr(0, eq), value = a.substr(eq + 1), inline_value = true;
            if (name == "--password")
                return error = "the password is never taken from the command line: set "
                               "ORV_PASSWORD or use --password-file",
                       false;
            const OptionSpec* spec = nullptr;
            for (const auto& s : kOptions)
                if (name == s.name) spec = &s;
            if (!spec) {
                // A negative number is an argument (tap -1 5 is refused later, not here).
                if (parse_number(a, -(int64_t(1) << 40), 0)) {
                    if (o.command.empty())
                        o.command = a;
                    else
                        o.args.push_back(a);
                    continue;
                }
                return error = "unknown option " + name, false;
            }
            if (spec->takes_value && !inline_value) {
                if (i + 1 >= argv.size()) return error = name + " needs a value", false;
                value = argv[++i];
            } else if (!spec->takes_value && inline_value) {
                return error = name + " takes no value", false;
            }
            given.emplace_back(spec, value);
            continue;
        }
        if (o.command.empty())
            o.command = a;
        else
            o.args.push_back(a);
    }
    for (const auto& [spec, value] : given) {
        if (!o.command.empty() && !listed(spec->commands, o.command))
            return error = std::string(spec->name) + " does not apply to " + o.command, false;
        if (!apply_option(o, spec->name, value, error)) return false;
    }
    if (o.version) return true;
    if (o.command.empty()) {
        if (o.help) return true;
        return error = "no command given (orv help lists them)", false;
    }
    const CommandInfo* c = find_command(o.command);
    if (!c) return error = "unknown command " + o.command + " (orv help lists them)", false;
    if (o.help) return true;
    const int n = int(o.args.size());
    if (n < c->min_args || (c->max_args >= 0 && n > c->max_args))
        return error = "usage: orv " + std::string(c->synopsis), false;
    if (o.command == "wait" && o.match.empty() == (o.still_ms == 0))
        return error = "wait needs either --match PICTURE or --still MS", false;
    if (o.device.empty())
        if (auto d = env("ORV_DEVICE")) o.device = *d;
    if (o.password_file.empty())
        if (auto p = env("ORV_PASSWORD_FILE")) o.password_file = *p;
    return true;
}

std::string usage_text() {
    std::string s = "usage: orv [-d HOST[:PORT]|serial:PATH] [--json] [--quiet] [--timeout "
                    "SECONDS] COMMAND [ARGS]\n"
                    "       orv --version\n"
                    "\n"
                    "The device comes from -d or ORV_DEVICE; a password from ORV_PASSWORD or the "
                    "file named by\n"
                    "--password-file (or ORV_PASSWORD_FILE).\n\nCommands:\n";
    for (const auto& c : kCommands) {
        std::string line = "  " + std::string(c.name);
        line.resize(13, ' ');
        s += line + c.summary + "\n";
    }
    s += "\nExit codes: 0 success, 1 local file error, 2 usage, 3 connection failure, 4 password "
         "refused,\n"
         "5 device error, 6 time-out. 'orv COMMAND --help' shows a command's options.\n";
    return s;
}

std::string version_text() {
    return std::string("orv ") + ORV_CLI_VERSION + "\n";
}

std::string command_help(const CommandInfo& c) {
    std::string s = "usage: orv " + std::string(c.synopsis) + "\n\n" + c.summary + "\n\nOptions:\n";
    for (const auto& h : kOptionHelp) {
        if (!listed(h.commands, c.name)) continue;
        std::string line = "  " + std::string(h.name);
        line.resize(std::max<size_t>(line.size() + 2, 25), ' ');
        s += line + h.text + "\n";
    }
    for (const auto& [name, example] : kExamples)
        if (c.name == std::string(name)) s += "\nExample:\n  " + std::string(example) + "\n";
    return s;
}

} // namespace orv::cli
